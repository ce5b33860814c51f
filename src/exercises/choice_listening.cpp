/*
 * Runs the choice, listening, typing and table exercises of a course page. Page commands arrive in
 * HandleCommand: InitFile loads the exercise file, InitPage picks the page's record, and Restart
 * shows the outcomes already recorded. Each answer is then judged, shown through a page script by
 * ShowResult and saved in Stat together with a kind from 0 to 4 that tells which sort of command
 * gave it. Sounds are delayed: a play command only sets the item and a countdown, and Tick plays
 * it later.
 */
#include "exercises/choice_listening.h"

#include "course/command_protocol.h"
#include "exercises/exercise_common.h"
#include "exercises/text_entry.h"
#include "platform/code_page.h"
#include "platform/js_string.h"
#include "platform/message_box.h"
#include "platform/page_pane.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "shell/colors.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"
#include "workbench/sound_base.h"

#include <strings.h>

#include <algorithm>

namespace qrv {

namespace {

constexpr const char* kCommon = "Common";
constexpr const char* kTest = "Test";

// The record joins its fields with "|", ";" and "#": texts that hold one
// would corrupt every item after them.
std::string RecordText(std::string text) {
    // Each separator becomes one blank, so "a|b" is kept as "a b".
    for (char& c : text)
        if (c == '|' || c == ';' || c == '#') c = ' ';
    return text;
}

// "\r\n", "\r" and "\n" each end one line, and empty lines count: "a\r\n\r\nb" gives "a", "" and
// "b", while "a\n" gives "a" and "". TypedLines compares the number of lines, so a trailing line
// break matters. Empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
            continue;
        }
        lines.back() += text[i];
    }
    return lines;
}

// A typed line is right when it equals one of the variants, say of "colour|color", after both
// sides went through ComparisonForm.
bool MatchesVariant(const std::string& line, const std::string& variants) {
    const std::string typed = ComparisonForm(line);
    for (const std::string& variant : SplitText(variants, "|"))
        if (ComparisonForm(variant) == typed) return true;
    return false;
}

}  // namespace

// popup may be null and the functions in sounds may be empty; Report and Tick test them before
// use.
TPhonAudi_1::TPhonAudi_1(TPhonVar& store, PagePane& browser, PagePane* popup, ExerciseSounds sounds)
    : Stat(store), store_(store), browser_(browser), popup_(popup), sounds_(std::move(sounds)) {}

bool TPhonAudi_1::HandleCommand(const std::string& address) {
    const Pieces pieces = CommandPieces(address);
    const std::string first = pieces[0];
    std::string argument;
    auto matched = [&](const char* command) { return MatchCommand(first, command, argument); };
    // Tested before "#_initAEx1", with which it also begins. The comma form drops the void result:
    // a matched command counts as handled even when its method found nothing to do.
    if (matched("#_initAEx1F=")) return InitFile(argument, pieces), true;
    if (matched("#_initAEx1")) return InitPage(first, pieces), true;
    // The init commands set page_ themselves; for the others it is set here, so that log messages
    // name the page that sent the command.
    page_ = TPhonVar::PageFileFromAddress(first);
    if (matched("#_playAEx1=")) {
        CurrentItem = argument;
        // A running countdown is not started again. With DelayPlay 5, a click on one item and, two
        // ticks later, on another plays the second item three ticks after its click.
        if (PlayCountdown == 0) PlayCountdown = DelayPlay;
        return true;
    }
    if (matched("#_clickAEx1=")) return ChooseKind0(argument), true;
    if (matched("#_clickBEx1=")) return ChooseKind12(argument, 1), true;
    if (matched("#_clickCEx1=")) return ChooseKind12(argument, 2), true;
    if (matched("#_clickDEx1=")) return TypedLines(argument), true;
    // "#_testtbl=" is not a prefix of "#_testtblnew=".
    if (matched("#_testtbl=")) return Table(argument), true;
    if (matched("#_testtblnew=")) return CheckBoxes(argument, pieces), true;
    if (matched("#_clearAEx1=")) return Reset(argument), true;
    if (matched("#_getstatAudiEx1")) return Report(), true;
    return false;
}

void TPhonAudi_1::ReadStartAttributes(const Pieces& pieces, const char* countMessage) {
    std::optional<int32_t> tries = IntegerFromText(Trim(ExerciseAttribute(pieces, "TryCount")));
    // The page's TryCount wins; without a readable number the program option applies.
    MaxTries = tries ? *tries : store_.options.TryCount;
    // A missing Count brings a message and keeps the old value, while a Count that is not a number
    // becomes 0.
    const std::string count = ExerciseAttribute(pieces, "Count");
    if (count.empty())
        ShowMessage(countMessage);
    else
        Count = IntegerOr(count, 0);
    const std::string script = ExerciseAttribute(pieces, "ScriptResultTest");
    if (script.empty())
        ShowMessage("com_initAEx1F >>> ScriptResultTest");
    else
        ResultScript = script;
}

void TPhonAudi_1::InitFile(const std::string& argument, const Pieces& pieces) {
    page_ = TPhonVar::PageFileFromAddress(pieces[0]);
    // Remembers which page the exercise file belongs to; RecordKey compares it with StatKey before
    // it uses the file's answers.
    filePage_ = store_.PageRecordKey(pieces[0]);
    ReadStartAttributes(pieces, "com_initAEx1F >>> Count");
    const std::string path = ExerciseFilePath(argument, ".ini");
    // The old file goes first, so that after a missing one the answer commands find no exercise
    // rather than judge by another page's items.
    ExerciseFile.reset();
    if (!FileExists(path)) {
        ShowMessage(_("Ini file not found\r") + path);
        return;
    }
    ExerciseFile = std::make_unique<IniFile>();
    if (!LoadExerciseFile(*ExerciseFile, path)) Console().Log("Choice: cannot read " + path, clRed);
    DelayPlay = IntegerOr(ExerciseFile->Read(kCommon, "DelayPlay", ""), 5);
    // Replaces the Count just read from the page's attributes, with 0 when the file names none.
    Count = IntegerOr(ExerciseFile->Read(kCommon, "Count", ""), 0);
    PlayCountdown = 0;
    Restart();
}

void TPhonAudi_1::InitPage(const std::string& first, const Pieces& pieces) {
    page_ = ExercisePageFile(first);
    StatKey = store_.PageRecordKey(first);
    ReadStartAttributes(pieces, "com_initAEx1F");
    ResetOnStart = TruthValue(ExerciseAttribute(pieces, "ResetStat"));
    // The reset is this page's: the record still held may be another page's.
    Stat.Key = RecordKey();
    // Has to come before Restart, which loads the record and shows its outcomes; the other way
    // round the old results would appear on the page.
    if (ResetOnStart) Reset("ALL");
    Restart();
}

// StatKey, and, when the exercise file loaded is this page's own, the
// answers it asks: an edition with other answers keeps a record of its own.
std::string TPhonAudi_1::RecordKey() {
    // Without a file, without a page key, or with a file loaded by another page, the plain page
    // key is used.
    if (!ExerciseFile || StatKey.empty() || filePage_ != StatKey) return StatKey;
    std::vector<std::string> items;
    for (const std::string& section : ExerciseFile->Sections()) {
        if (strcasecmp(section.c_str(), kCommon) == 0) continue;
        std::vector<std::string> keys;
        // "Play" is left out, so exchanging a sound keeps the learner's record. Names are put in
        // upper case: a section "3" with Id=b and a Play entry contributes "3", a tab, "ID=b" and
        // a line end.
        for (const std::string& key : ExerciseFile->Keys(section))
            if (strcasecmp(key.c_str(), "Play") != 0)
                keys.push_back(TPhonVar::UpperText(key) + "=" + ExerciseFile->Read(section, key, ""));
        std::sort(keys.begin(), keys.end());
        std::string item = TPhonVar::UpperText(section);
        for (const std::string& key : keys) item += "\t" + key;
        items.push_back(item);
    }
    // Keys were sorted within their section and the sections are sorted here, so the order in the
    // file does not change the record key.
    std::sort(items.begin(), items.end());
    std::string answers;
    for (const std::string& item : items) answers += item + "\n";
    const std::string key = FittedKey(StatKey, answers);
    // Done before the key is returned, and so before Restart loads the record under it.
    TakeOverEarlierRecord(store_, "AudiEx1", StatKey, key);
    return key;
}

void TPhonAudi_1::Restart() {
    TryCounts.clear();
    // -1 means the page has given no count of right answers, since 0 is a possible count; Summary
    // then counts for itself.
    GivenRightCount = -1;
    UserName.clear();
    Total = RightItems = WrongItems = 0;
    UserName = StatisticsUserName(store_);
    LastResult = 0;
    CurrentItem.clear();
    LastArgument.clear();
    Stat.Kind = 0;
    Stat.Load(RecordKey());
    // Every outcome as it was recorded, by the kind the record holds.
    for (std::string item = Stat.First(); !item.empty(); item = Stat.Next())
        ShowResult(Stat.Kind, item, TPhonVar::ResultFromYNS(std::string(1, Stat.GetResult(item))),
                   Stat.GetChosenText(item), Stat.GetRightText(item));
}

void TPhonAudi_1::Tick() {
    // Goes on only in the call that takes the countdown from 1 to 0: with DelayPlay 5 that is the
    // fifth. At 0 it stays idle until the next play command.
    if (PlayCountdown <= 0 || --PlayCountdown > 0) return;
    if (!ExerciseFile || CurrentItem.empty() || !HasItem(CurrentItem)) return;
    const std::string sound = Item(CurrentItem, "Play");
    if (sound.empty()) return;
    TSoundRec record;
    // Looked up first, so that a sound the base lacks is logged instead of just staying silent.
    // Without a lookup function the sound goes straight to play.
    if (sounds_.lookup && sounds_.lookup(sound, -1, record) < 0) {
        Console().Log("Choice: " + page_ + ": the sound base lacks \"" + sound + "\" (item " + CurrentItem + ")",
                      clRed);
        return;
    }
    if (sounds_.play) sounds_.play(sound, -1);
}

// Logs the missing item itself, so callers simply return.
bool TPhonAudi_1::HasItem(const std::string& item) {
    if (ExerciseFile && ExerciseFile->HasSection(item)) return true;
    Console().Log("Choice: " + page_ + ": the exercise file has no item \"" + item + "\"", clRed);
    return false;
}

std::string TPhonAudi_1::Item(const std::string& item, const std::string& key) const {
    return ExerciseFile ? ExerciseFile->Read(item, key, "") : std::string();
}

// Texts travel as string literals; the right answer of kind 1 with its
// characters outside 32 ... 160 as references, as the pages expect it.
void TPhonAudi_1::ShowResult(uint8_t kind, const std::string& item, int result, const std::string& chosen,
                             const std::string& right) {
    // On a restart the kind comes from the stored record, not from a command, so it is checked
    // before it chooses a script.
    if (kind > kHighestKind) {
        Console().Log("Choice: " + page_ + ": item \"" + item + "\" was recorded by an unknown kind " +
                          std::to_string(kind) + " and is not shown",
                      clRed);
        return;
    }
    std::string script;
    // Kinds 0 to 2 use the script named in the exercise file, kinds 3 and 4 the one the page gave
    // in its start command.
    if (kind <= 2) {
        if (ExerciseFile) script = ExerciseFile->Read(kCommon, "ScriptResultTest", "");
    } else {
        script = ResultScript;
    }
    // Only the display is skipped here; callers record the result all the same.
    if (script.empty() || !browser_.HasDocument()) return;
    // The result is 1 for right, -1 for wrong and 0 for a reset item. Kind 1 alone adds the chosen
    // and the right text.
    std::string arguments = JsStringLiteral(item) + "," + std::to_string(result);
    if (kind == 1)
        arguments += "," + JsStringLiteral(chosen) + "," + JsStringLiteral(TPhonVar::HtmlRefsFromUtf8(right));
    browser_.RunScript(InsertScriptArgs(script, arguments));
}

void TPhonAudi_1::Record(const std::string& item, int result) {
    Stat.PutResult(RecordText(item), TPhonVar::YNSFromResult(result));
    // Saved after each answer, so nothing has to be stored when the page is left.
    Stat.Save();
}

void TPhonAudi_1::ChooseKind0(const std::string& argument) {
    LastArgument = argument;
    const std::string item = CurrentItem;
    // The argument holds only the answer; the item is the one played last. Clearing it means that
    // a second click without a new play command is not judged, and that a sound still waiting for
    // its countdown is not played.
    CurrentItem.clear();
    if (!ExerciseFile) return;
    const std::string answer = ExtractWord(1, argument, CharSet("|"));
    // Stays 0 when the answer cannot be judged, as for an unknown item.
    LastResult = 0;
    if (item.empty() || !HasItem(item)) return;
    LastResult = UpperCaseUtf8(answer) == UpperCaseUtf8(Item(item, "Id")) ? 1 : -1;
    Stat.Kind = 0;
    ShowResult(0, item, LastResult);
    Record(item, LastResult);
}

void TPhonAudi_1::ChooseKind12(const std::string& argument, uint8_t kind) {
    CurrentItem.clear();
    if (!ExerciseFile) return;
    const CharSet bar("|");
    // The argument reads item, answer and, for kind 1, the chosen text: "2|b|dog" answers item 2
    // with b, and "dog" is kept for display.
    const std::string item = ExtractWord(1, argument, bar), answer = ExtractWord(2, argument, bar);
    LastResult = 0;
    if (item.empty() || !HasItem(item)) return;
    LastResult = UpperCaseUtf8(answer) == UpperCaseUtf8(Item(item, "Id")) ? 1 : -1;
    Stat.Kind = kind;
    if (kind == 2) {
        ShowResult(2, item, LastResult);
        Record(item, LastResult);
        return;
    }
    const std::string chosen = ExtractWord(3, argument, bar), value = Item(item, "Value");
    ShowResult(1, item, LastResult, chosen, value);
    // Written out instead of calling Record, because kind 1 stores two more texts before the
    // single save; Restart passes them back to the page.
    Stat.PutResult(RecordText(item), TPhonVar::YNSFromResult(LastResult));
    Stat.PutChosenText(RecordText(item), RecordText(chosen));
    Stat.PutRightText(RecordText(item), RecordText(value));
    Stat.Save();
}

void TPhonAudi_1::TypedLines(const std::string& argument) {
    CurrentItem.clear();
    if (!ExerciseFile) return;
    const CharSet bar("|");
    // The argument names the item and the page element that holds the typed text.
    const std::string item = ExtractWord(1, argument, bar), element = ExtractWord(2, argument, bar);
    LastResult = 0;
    if (item.empty() || !HasItem(item)) return;
    PageElements page(browser_, {element});
    const ElementInfo& info = page.Find(element);
    const bool field = info.kind == ElementKind::TextInput || info.kind == ElementKind::TextArea;
    // Form fields carry their text as a value, other elements as inner text.
    const std::string text = field ? info.value : info.innerText;
    // Wrong until proven right: empty text or another number of lines than Count leaves -1. A
    // missing Count reads as 0, which no text matches, as Lines gives at least one line.
    LastResult = -1;
    const int wanted = IntegerOr(Item(item, "Count"), 0);
    if (!text.empty()) {
        const std::vector<std::string> lines = Lines(text);
        if (static_cast<int>(lines.size()) == wanted) {
            // Line i is checked against the entry "Value" plus i. The loop ends at the first wrong
            // line, so LastResult is 1 only when all lines were right.
            for (int i = 1; i <= wanted; ++i) {
                LastResult = MatchesVariant(lines[static_cast<size_t>(i - 1)], Item(item, "Value" + std::to_string(i)))
                                 ? 1
                                 : -1;
                if (LastResult < 0) break;
            }
        }
    }
    Stat.Kind = 3;
    ShowResult(3, item, LastResult);
    Record(item, LastResult);
}

void TPhonAudi_1::Table(const std::string& argument) {
    CurrentItem.clear();
    if (!ExerciseFile) return;
    const CharSet semicolon(";"), comma(",");
    // An argument without rows never enters the loop and so counts as wrong.
    bool right = false;
    const int rows = WordCount(argument, semicolon);
    for (int r = 1; r <= rows; ++r) {
        const std::string row = ExtractWord(r, argument, semicolon);
        const std::string expected = ExerciseFile->Read(kTest, "Value" + std::to_string(r), "");
        const int cells = WordCount(row, comma);
        // A row needs as many cells as its expected entry, and each cell must occur there in any
        // position: "1,3" is right for an expected "3, 1", since cells are trimmed.
        right = cells == WordCount(expected, comma);
        for (int c = 1; right && c <= cells; ++c) {
            const std::string cell = Trim(ExtractWord(c, row, comma));
            bool found = false;
            for (int e = 1; !found && e <= WordCount(expected, comma); ++e)
                found = Trim(ExtractWord(e, expected, comma)) == cell;
            right = found;
        }
        // Stops at the first wrong row, which would otherwise be overwritten by the verdict on the
        // next one.
        if (!right) break;
    }
    LastResult = right ? 1 : -1;
    Stat.Kind = 4;
    // The whole table counts as a single item, named "Test".
    ShowResult(4, kTest, LastResult);
    Record(kTest, LastResult);
}

void TPhonAudi_1::CheckBoxes(const std::string& argument, const Pieces& pieces) {
    LastArgument = argument;
    GivenRightCount = IntegerOr(ExerciseAttribute(pieces, "RightCount"), 0);
    Count = IntegerOr(ExerciseAttribute(pieces, "Count"), Count);
    CurrentItem.clear();
    const int tries = TryCounts.count(kTest) ? TryCounts[kTest] : 0;
    // With MaxTries 2 the first and second tries are judged, the second also locks the boxes, and
    // a third is not recorded.
    if (tries >= MaxTries) return;
    TryCounts[kTest] = tries + 1;
    if (tries + 1 == MaxTries && browser_.HasDocument()) browser_.RunScript(kLockCheckBox);
    // The page has judged the boxes itself and sends the verdict, so no exercise file is needed
    // here.
    LastResult = argument == "true" ? 1 : -1;
    Stat.Kind = 4;
    ShowResult(4, kTest, LastResult);
    Record(kTest, LastResult);
}

void TPhonAudi_1::Reset(const std::string& argument) {
    // The tries start again too, so that check boxes that used theirs up are judged once more.
    TryCounts.clear();
    GivenRightCount = -1;
    const std::string item = Trim(argument);
    if (strcasecmp(item.c_str(), "ALL") == 0) {
        Stat.Clear();
        Stat.Save();
        return;
    }
    // An empty record has no outcome to take back, and writing one would add an entry.
    if (Stat.Items.empty()) return;
    ShowResult(Stat.Kind, item, 0);
    // The entry is not removed but overwritten with the code for result 0.
    Record(item, 0);
}

void TPhonAudi_1::Summary() {
    UserName = StatisticsUserName(store_);
    Total = Count;
    // When the page gave the number itself, the rest counts as wrong: Count 10 with RightCount 7
    // gives 7 and 3. Otherwise only "Y" and "N" are counted, so right and wrong can add up to less
    // than Total.
    if (GivenRightCount != -1) {
        RightItems = GivenRightCount;
        WrongItems = Count - GivenRightCount;
        return;
    }
    RightItems = WrongItems = 0;
    for (const std::string& result : Stat.Results) {
        if (result == "Y") ++RightItems;
        if (result == "N") ++WrongItems;
    }
}

void TPhonAudi_1::Report() {
    Summary();
    const std::string& script = store_.options.ShowStatAudiEx1Script;
    // The figures go to the pop-up's page, not to the exercise page. Summary has already run, so
    // the fields are up to date even when there is no pop-up to show them.
    if (script.empty() || !popup_ || !popup_->HasDocument()) return;
    popup_->RunScript(InsertScriptArgs(script, JsStringLiteral(UserName) + "," + std::to_string(Total) + "," +
                                                   std::to_string(RightItems) + "," + std::to_string(WrongItems)));
}

}  // namespace qrv
