/*
 * Runs the text-entry exercises of a course page: commands from the page start an exercise, insert
 * text, check a block, reset the results or report them. Start builds the record key, loads the
 * stored results into Stat and replays them onto the page. Check reads a block's fields together,
 * compares them with the right variants, shows each outcome and saves the record. The number of
 * checks, kept in tryCounts_ under the block's first field, is set against MaxTries to decide when
 * wrong fields close; it is not stored, so each start begins again from zero.
 */
#include "exercises/text_entry.h"

#include "course/command_protocol.h"
#include "exercises/exercise_common.h"
#include "platform/code_page.h"
#include "platform/js_string.h"
#include "platform/message_box.h"
#include "shell/colors.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"

#include <strings.h>
#include <algorithm>
#include <set>

namespace qrv {

namespace {

std::string Lower(std::string text) {
    // Only ASCII letters change; the bytes of a multi-byte UTF-8 character are all above 127 and
    // pass through.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Right answers: line feeds dropped, "~" a line break.
std::string RightAnswers(const std::string& attribute) {
    std::string text;
    for (char c : attribute) {
        if (c == '\n') continue;
        if (c == '~')
            text += "\r\n";
        else
            text += c;
    }
    return text;
}

// The number after the state's first letter.
int StateNumber(const std::string& state) {
    // "Y2" gives 2 and "N1" gives 1; a bare "S" or a tail that is no number gives 0.
    return state.size() > 1 ? IntegerFromText(state.substr(1)).value_or(0) : 0;
}

// Every field's right answers as a check reads them, by id: what the
// exercise asks, so that its record is known by it.
std::string RightAnswersOf(PagePane& page) {
    if (!page.HasDocument()) return {};
    std::vector<std::pair<std::string, std::string>> fields = page.AttributeValues("right");
    // Sorted, so that the order in which the page lists its fields does not alter the hash and
    // with it the record's key.
    std::sort(fields.begin(), fields.end());
    std::string text;
    for (const auto& [id, right] : fields) text += id + "\t" + NormalizeSpaces(RightAnswers(right)) + "\n";
    return text;
}

}  // namespace

bool TruthValue(const std::string& text) {
    std::string t = Trim(text);
    // "1", "-1" and "TRUE" are true; "0", "yes" and an empty text are false.
    if (std::optional<int32_t> number = IntegerFromText(t)) return *number != 0;
    return strcasecmp(t.c_str(), "true") == 0;
}

std::string ExercisePageFile(const std::string& address) {
    return TPhonVar::PageFileFromAddress(address);
}

std::string TInputFieldTextArea::GetValue() const {
    std::string text;
    for (size_t i = 0; i < info_.value.size(); ++i) {
        const char c = info_.value[i];
        // Carriage returns are dropped and one is put before each line feed, so both LF and CR LF
        // input end up as CR LF, the form RightAnswers gives to "~".
        if (c == '\r') continue;
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

std::string TInputFieldElement::GetValue() const {
    return Trim(info_.innerText);
}

TPhonEx1::TPhonEx1(TPhonVar& store, PagePane& browser, PagePane* popup)
    : Stat(store), store_(store), browser_(browser), popup_(popup) {}

bool TPhonEx1::HandleCommand(const std::string& address) {
    std::vector<std::string> pieces = CommandPieces(address);
    const std::string first = pieces[0];
    std::string argument;
    if (MatchCommand(first, "#_initEx1new")) {
        Start(first, pieces);
        return true;
    }
    if (MatchCommand(first, "#_ins=", argument)) {
        Insert(argument);
        return true;
    }
    if (MatchCommand(first, "#_clicknew=", argument)) {
        Check(argument, pieces);
        return true;
    }
    if (MatchCommand(first, "#_clear=", argument)) {
        Reset(argument);
        return true;
    }
    if (MatchCommand(first, "#_getstatEx1")) {
        Report();
        return true;
    }
    return false;
}

std::string TPhonEx1::CurrentUserName() const {
    return store_.StatisticsUserName();
}

void TPhonEx1::Start(const std::string& first, const Attributes& pieces) {
    PagePath = ExercisePageFile(first);
    const std::string count = ExerciseAttribute(pieces, "Count");
    if (count.empty())
        ShowMessage("В упражнении нет аттрибута count");
    else
        Count = IntegerFromText(Trim(count)).value_or(0);
    const std::string page = ExerciseAttribute(pieces, "Page");
    if (page.empty()) ShowMessage("В упражнении нет аттрибута page");
    ResetOnStart = TruthValue(ExerciseAttribute(pieces, "ResetStat"));
    // Kept relative to the course folder (a moved course keeps its records)
    // and by the answers asked: an edition with other answers has its own.
    const std::string key = store_.PageRecordKey(first) + page;
    // With no document or no "right" attributes the answers are empty and the key stays plain.
    // Stat.Key must be set before the reset below, which saves under it.
    Stat.Key = FittedKey(key, RightAnswersOf(browser_));
    TakeOverEarlierRecord(store_, "Grammatics", key, Stat.Key);
    // "_" is not "ALL", so this just empties the stored record, and the Load further down finds
    // nothing. It has to follow the takeover: an earlier record left under the plain key would
    // otherwise be brought in at the next start.
    if (ResetOnStart) Reset("_");
    Total = RightBlocks = WrongBlocks = 0;
    tryCounts_.clear();
    UserName = CurrentUserName();
    // MaxTries and the cleared counts must be ready before Replay, which decides by them whether a
    // field is open. With MaxTries 3 a stored wrong field opens again, as 0 < 2.
    MaxTries = store_.options.TryCount;
    Stat.Load(Stat.Key);
    Replay();
}

std::vector<std::unique_ptr<TPhonEx1::Field>> TPhonEx1::FindFields(const std::vector<std::string>& ids) {
    // One slot for each id, in the same order; a slot stays null when the page has no such
    // element, and callers must test for that.
    std::vector<std::unique_ptr<Field>> fields(ids.size());
    if (!browser_.HasDocument()) return fields;
    std::vector<ElementInfo> infos = browser_.ReadElements(ids, {"right", "def"});
    for (size_t i = 0; i < ids.size() && i < infos.size(); ++i) {
        ElementInfo& info = infos[i];
        if (info.kind == ElementKind::None) continue;
        auto field = std::make_unique<Field>();
        field->right = NormalizeSpaces(RightAnswers(info.attributes["right"]));
        field->def = NormalizeSpaces(info.attributes["def"]);
        switch (info.kind) {
            case ElementKind::TextInput:
                field->input = std::make_unique<TInputFieldText>(browser_, ids[i], info);
                break;
            case ElementKind::TextArea:
                field->input = std::make_unique<TInputFieldTextArea>(browser_, ids[i], info);
                break;
            // Any other kind of element is read through its inner text.
            default: field->input = std::make_unique<TInputFieldElement>(browser_, ids[i], info); break;
        }
        field->answer = NormalizeSpaces(field->input->GetValue());
        fields[i] = std::move(field);
    }
    return fields;
}

int TPhonEx1::TriesOf(const std::string& id) const {
    // Lower-cased here and in Check, so that spellings of an id that differ in case share one
    // count.
    auto it = tryCounts_.find(Lower(id));
    return it == tryCounts_.end() ? 0 : it->second;
}

void TPhonEx1::RunScript(PagePane& pane, const std::string& script, const std::string& arguments) {
    if (!pane.HasDocument()) return;
    pane.RunScript(InsertScriptArgs(script, arguments));
}

void TPhonEx1::ShowFieldState(const std::string& id, const std::string& state, int tries, Field* known) {
    const bool right = !state.empty() && state[0] == 'Y';
    bool open = true;
    // A right field closes at once. A wrong one closes on the last allowed check: with MaxTries 3
    // it stays open at tries 0 and 1 and closes at 2. "S" or an empty state leaves it open.
    if (right)
        open = false;
    else if (!state.empty() && state[0] == 'N')
        open = tries < MaxTries - 1;
    std::unique_ptr<Field> found;
    Field* field = known;
    // Check passes the field it has already read; Replay passes none, so each of its fields costs
    // a read of the page.
    if (!field) {
        std::vector<std::unique_ptr<Field>> fields = FindFields({id});
        found = std::move(fields[0]);
        field = found.get();
    }
    if (!field) return;
    std::string display = field->def;
    // A closed field shows the variant its state names: with "a|b" as right answers, "Y2" shows
    // "b", and a closed "N1" shows "a".
    if (!open) display = ExtractWord(StateNumber(state), field->right, CharSet("|"));
    // A wrong field that is still open is not written to, so the user can correct what he typed.
    if ((!state.empty() && state[0] == 'S') || !open) field->input->SetValue(display);
    RunScript(browser_, "SetFieldState();",
              "\"" + JsStringContent(id) + "\"," + (right ? "-1" : "0") + "," + (open ? "-1" : "0"));
}

void TPhonEx1::ShowBlockResult(const std::string& block, const std::string& result) {
    // Anything but "Y" and "N", such as the "S" of a reset block, gives 0.
    const char* lamp = result == "Y" ? "1" : result == "N" ? "-1" : "0";
    RunScript(browser_, "SetLampa();", "\"" + JsStringContent(block) + "\"," + lamp);
}

void TPhonEx1::Check(const std::string& block, const Attributes& pieces) {
    const std::string edits = ExerciseAttribute(pieces, "Edits");
    if (edits.empty()) ShowMessage("com_clicknew >>> Edits");
    NoRepeat = TruthValue(ExerciseAttribute(pieces, "norepeat"));
    std::vector<std::string> ids = SplitText(Trim(edits), ",");
    if (ids.empty()) return;
    // Once the checks are used up, a further click changes neither the page nor the record.
    if (TriesOf(ids[0]) >= MaxTries) return;

    // The block's count (kept under its first field) decides for every field,
    // so the last allowed check fills and closes each wrong field.
    const int tries = TriesOf(ids[0]);
    bool allRight = true;
    std::set<std::string> used;
    // Every field of the block in one read.
    std::vector<std::unique_ptr<Field>> fields = FindFields(ids);
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        Field* field = fields[i].get();
        if (!field) {
            allRight = false;
            continue;
        }
        if (field->answer.empty()) {
            allRight = false;
            ShowFieldState(id, "N1", tries, field);
            Stat.PutFieldState(block, id, "N1");
            continue;
        }
        // The number of the matching variant, from 1; 0 when none matches, -1 for a repeated
        // answer. Both of the latter end as "N1".
        int n = 0;
        std::vector<std::string> variants = SplitText(field->right, "|");
        for (size_t v = 0; v < variants.size(); ++v)
            if (Trim(variants[v]) == Trim(field->answer)) n = static_cast<int>(v) + 1;
        if (NoRepeat) {
            // Repeats are found without regard to case and only within this check. If two fields
            // both hold "cat" and it is right for both, the first gets its "Y" state and the
            // second "N1". A wrong answer is remembered as well.
            std::string folded = UpperCaseUtf8(field->answer);
            if (used.count(folded))
                n = -1;
            else
                used.insert(folded);
        }
        std::string state = "N1";
        if (n < 1)
            allRight = false;
        else
            state = "Y" + std::to_string(n);
        ShowFieldState(id, state, tries, field);
        Stat.PutFieldState(block, id, state);
    }
    const std::string result = allRight ? "Y" : "N";
    // Raised only after every field has been shown with the old count. With MaxTries 3 the third
    // check runs with tries 2 and closes the wrong fields; the count then becomes 3 and the test
    // at the top refuses a fourth.
    ++tryCounts_[Lower(ids[0])];
    Stat.PutBlockResult(block, result);
    ShowBlockResult(block, result);
    Stat.Save();
}

void TPhonEx1::Replay() {
    // Start and Reset clear tryCounts_ before calling this, so TriesOf gives 0 for every field
    // here.
    for (std::string block = Stat.FirstBlock(); !block.empty(); block = Stat.NextBlock()) {
        if (const auto* fields = Stat.BlockFields(block))
            for (const auto& [id, state] : *fields) ShowFieldState(id, state, TriesOf(id));
        ShowBlockResult(block, Stat.GetBlockResult(block));
    }
}

void TPhonEx1::Reset(const std::string& argument) {
    if (strcasecmp(Trim(argument).c_str(), "ALL") == 0) {
        tryCounts_.clear();
        // The blocks are kept with state "S", so that Replay puts each field's default text back
        // and sets each lamp to 0. With any other argument the record is emptied, while the page
        // and the counts stay as they are.
        Stat.ResetAll();
        Stat.Save();
        Replay();
        return;
    }
    Stat.Clear();
    Stat.Save();
}

void TPhonEx1::Insert(const std::string& argument) {
    const CharSet bar("|");
    // The argument is "id|text"; spaces are decoded in the text alone.
    const std::string id = Trim(ExtractWord(1, argument, bar));
    const std::string text = TPhonVar::DecodeSpaces(ExtractWord(2, argument, bar));
    if (!browser_.HasDocument()) return;
    std::vector<ElementInfo> infos = browser_.ReadElements({id}, {});
    // Only a writable single-line input takes the text, which goes at the end of its value.
    if (infos.empty() || infos[0].kind != ElementKind::TextInput || infos[0].readOnly) return;
    browser_.SetElementValue(id, infos[0].value + text);
}

void TPhonEx1::Report() {
    UserName = CurrentUserName();
    // Taken from the page's Count attribute, because Stat knows only blocks that were checked or
    // loaded. Blocks in state "S" fall in neither counter below.
    Total = Count;
    RightBlocks = WrongBlocks = 0;
    for (const BlockRec& block : Stat.Blocks) {
        if (block.Result == "Y") ++RightBlocks;
        if (block.Result == "N") ++WrongBlocks;
    }
    const std::string& script = store_.options.ShowStatEx1Script;
    // The counters are already up to date here, even when there is no script or pop-up to show
    // them.
    if (script.empty() || !popup_) return;
    RunScript(*popup_, script,
              "\"" + JsStringContent(UserName) + "\"," + std::to_string(Total) + "," +
                  std::to_string(RightBlocks) + "," + std::to_string(WrongBlocks));
}

}  // namespace qrv
