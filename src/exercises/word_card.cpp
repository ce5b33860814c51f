/*
 * Plays words and marks what is typed, driven by commands from page addresses, which HandleCommand
 * takes, and by Tick, which runs two countdowns. A start command loads the exercise file and its
 * word list; Start then clears the counters and arms the countdown that ends in NextWord. Check,
 * Prompt and Pass share Attempts: while it is 0 the current word can still be counted, and the
 * first answer or prompt closes it to further counting. CurrentWord stays empty from Start until
 * the first word is drawn.
 */
#include "exercises/word_card.h"

#include "course/command_protocol.h"
#include "exercises/exercise_common.h"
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

#include <optional>

namespace qrv {

namespace {
constexpr const char* kSection = "Common";
}

TPhonDict::TPhonDict(TPhonVar& store, PagePane& browser, PagePane* popup, ExerciseSounds sounds)
    : store_(store), browser_(browser), popup_(popup), sounds_(std::move(sounds)) {}

// Gives an empty string both without an exercise file and for an absent key, so callers treat an
// empty setting as not given.
std::string TPhonDict::Common(const char* key) const {
    return ExerciseFile ? ExerciseFile->Read(kSection, key, "") : std::string();
}

bool TPhonDict::HandleCommand(const std::string& address) {
    std::string argument;
    auto init = [this](const std::string& path, bool random) {
        // A failed load still counts as a handled command; Start is skipped, so the counters keep
        // their values.
        if (!Load(path)) return true;
        RandomOrder = random;
        Start();
        return true;
    };
    const std::string page = TPhonVar::PageFileFromAddress(address);
    // Longer commands stand before the shorter ones they begin with, so that a match by prefix
    // could not take #_initDictF= for #_initDict, or #_clickdict1 for #_clickdict.
    if (MatchCommand(address, "#_initDictF=", argument)) return init(ExerciseFilePath(argument, ".ini"), true);
    // Starts again with the list already in memory, in random order even if the last drill ran in
    // list order.
    if (MatchCommand(address, "#_initDictnew")) {
        RandomOrder = true;
        Start();
        return true;
    }
    if (MatchCommand(address, "#_initDict")) return init(WithExtension(page, ".ini"), true);
    if (MatchCommand(address, "#_initSDictF=", argument)) return init(ExerciseFilePath(argument, ".ini"), false);
    if (MatchCommand(address, "#_initSDict")) return init(WithExtension(page, ".ini"), false);
    if (MatchCommand(address, "#_clickdict1")) return Check(false), true;
    if (MatchCommand(address, "#_clickdict")) return Check(true), true;
    if (MatchCommand(address, "#_playdict")) return Replay(), true;
    if (MatchCommand(address, "#_nextdict")) return Pass(), true;
    if (MatchCommand(address, "#_insdict=", argument)) return Append(argument), true;
    if (MatchCommand(address, "#_promptdict")) return Prompt(), true;
    if (MatchCommand(address, "#_getstatDict")) return Report(), true;
    return false;
}

bool TPhonDict::Load(const std::string& path) {
    Words.Clear();
    ExerciseFile.reset();
    if (!FileExists(path)) {
        ShowMessage(_("Ini file not found\r") + path);
        return false;
    }
    ExerciseFile = std::make_unique<IniFile>();
    if (!LoadExerciseFile(*ExerciseFile, path)) Console().Log("Word card: cannot read " + path, clRed);
    // Without a number in the file the delay keeps its earlier value, which is 5 at first.
    if (std::optional<int32_t> delay = IntegerFromText(Trim(Common("DurPlayNext")))) DurPlayNext = *delay;
    const std::string listPath = FolderOfPath(path) + "/" + Common("List");
    if (!FileExists(listPath)) {
        ShowMessage(_("List file not found\r") + listPath);
        return false;
    }
    // A read failure is only logged here; the count below decides whether there is anything to
    // drill.
    if (!Words.LoadListFile(listPath, SectionLines::Bracketed))
        Console().Log("Word card: cannot read " + listPath, clRed);
    DropMissingWords(listPath);
    if (Words.Count() == 0) {
        Console().Log("Word card: no word to play in " + listPath, clRed);
        return false;
    }
    return true;
}

// A word the sound base lacks would play nothing and could never be
// answered: it is left out of the drill, once, with a line naming it.
void TPhonDict::DropMissingWords(const std::string& listPath) {
    if (!sounds_.lookup) return;
    // Runs from the end so that a deletion moves only words already looked up: with three words,
    // deleting index 1 shifts the former index 2, which is done.
    for (int i = Words.Count() - 1; i >= 0; --i) {
        TSoundRec record;
        if (sounds_.lookup(Words.Name(i), 0, record) >= 0) continue;
        Console().Log("Word card: the sound base lacks \"" + Words.Name(i) + "\" (" + listPath + ")", clRed);
        Words.Delete(i);
    }
}

void TPhonDict::Start() {
    UserName = StatisticsUserName(store_);
    Answers = RightAnswers = WrongAnswers = Passes = 0;
    WordCount = Words.Count();
    CurrentWord.clear();
    LastAnswer.clear();
    Attempts = 0;
    if (Words.Count() == 0) return;
    Words.ResetPlayed();
    // A countdown already running is left as it is, so a second start does not put off the first
    // word.
    if (NextWordCountdown == 0) NextWordCountdown = DurPlayNext;
}

// A countdown of 0 is idle. One set to 5 reaches 0 on the fifth tick and acts then, once.
void TPhonDict::Tick() {
    if (NextWordCountdown > 0 && --NextWordCountdown == 0) NextWord();
    if (ReplayCountdown > 0 && --ReplayCountdown == 0) Replay();
}

void TPhonDict::NextWord() {
    const std::string promptId = Common("PromptID"), textId = Common("TextID");
    std::optional<PageElements> page;
    if (ExerciseFile) page.emplace(browser_, std::vector<std::string>{promptId, textId});
    // The prompt is cleared before a word is drawn, so it goes even when the list has no next
    // word.
    if (page && page->Is(promptId, ElementKind::TextInput)) browser_.SetElementValue(promptId, "");
    std::string name;
    int32_t number = 0;
    const int index = RandomOrder ? Words.NextRandomItem(name, number) : Words.NextItemInOrder(name, number);
    // With no next word, the current one stays with its attempts and the typed text, and can still
    // be replayed or answered.
    if (index < 0) return;
    CurrentWord = name;
    LastAnswer.clear();
    Attempts = 0;
    if (sounds_.play) sounds_.play(CurrentWord, 0);
    // LastAnswer is already empty here, so the page's script gets the neutral mark with no answer
    // from the word before.
    ShowMark(0);
    if (page && page->Is(textId, ElementKind::TextInput)) browser_.SetElementValue(textId, "");
}

void TPhonDict::Replay() {
    if (!CurrentWord.empty() && sounds_.replay) sounds_.replay();
}

void TPhonDict::Check(bool next) {
    if (!ExerciseFile) return;
    const std::string textId = Common("TextID");
    PageElements page(browser_, {textId});
    LastAnswer = page.Is(textId, ElementKind::TextInput) ? page.Find(textId).value : std::string();
    const std::string answer = ComparisonForm(LastAnswer);
    // The word is converted from the sound base's text to UTF-8 first, so both sides are compared
    // in the same form.
    const std::string word = ComparisonForm(BaseTextToUtf8(store_, CurrentWord));
    if (answer.empty() || word.empty()) return;
    // Only the first attempt counts, which keeps Answers equal to RightAnswers plus WrongAnswers.
    // Wrong, then right gives Answers 1, WrongAnswers 1 and RightAnswers 0, though the second try
    // is marked as right.
    if (Attempts == 0) ++Answers;
    if (answer != word) {
        if (Attempts == 0) ++WrongAnswers;
        ShowMark(-1);
        // Further wrong answers during the countdown do not push the replay back.
        if (ReplayCountdown == 0) ReplayCountdown = DurPlayNext;
    } else {
        if (Attempts == 0) ++RightAnswers;
        ShowMark(1);
        if (next && NextWordCountdown == 0) NextWordCountdown = DurPlayNext;
    }
    ++Attempts;
    ShowCounters();
}

// The answer travels as a string literal: whatever was typed stays text.
void TPhonDict::ShowMark(int mark) {
    if (!ExerciseFile) return;
    const std::string script = Common("ScriptResultTest");
    // A configured script replaces the image altogether, even when the pane has no document to run
    // it in.
    if (!script.empty()) {
        if (browser_.HasDocument())
            browser_.RunScript(InsertScriptArgs(
                script, "'DictID'," + std::to_string(mark) + "," + JsStringLiteral(LastAnswer)));
        return;
    }
    const std::string imageId = Common("ImageID");
    const std::string source = Common(mark == 1 ? "ImageY" : mark == -1 ? "ImageN" : "ImageS");
    if (source.empty()) return;
    PageElements page(browser_, {imageId});
    if (page.IsImage(imageId)) browser_.SetAttribute(imageId, "src", source);
}

void TPhonDict::ShowCounters() {
    if (!ExerciseFile) return;
    const std::pair<const char*, int> counters[] = {
        {"StatAnsw", Answers}, {"StatYes", RightAnswers}, {"StatNo", WrongAnswers}, {"StatPass", Passes}};
    std::vector<std::string> ids;
    // The ids keep the order of the counters, because the loop below pairs them by index.
    for (const auto& [key, value] : counters) ids.push_back(Common(key));
    PageElements page(browser_, ids);
    for (size_t i = 0; i < ids.size(); ++i)
        if (page.Exists(ids[i])) browser_.SetElementValue(ids[i], std::to_string(counters[i].second));
}

void TPhonDict::Pass() {
    // A word already answered or prompted is not a pass: after a wrong answer it stays counted as
    // wrong.
    if (!CurrentWord.empty() && Attempts == 0) ++Passes;
    ShowCounters();
    NextWord();
}

// Showing the word counts as a pass and sets Attempts to 1, so a right answer typed afterwards is
// marked but leaves Answers unchanged.
void TPhonDict::Prompt() {
    if (Attempts == 0) {
        Attempts = 1;
        ++Passes;
        ShowCounters();
    }
    if (!ExerciseFile) return;
    const std::string promptId = Common("PromptID");
    PageElements page(browser_, {promptId});
    if (page.Is(promptId, ElementKind::TextInput))
        browser_.SetElementValue(promptId, BaseTextToUtf8(store_, CurrentWord));
}

void TPhonDict::Append(const std::string& text) {
    if (!ExerciseFile) return;
    const std::string textId = Common("TextID");
    PageElements page(browser_, {textId});
    if (!page.Is(textId, ElementKind::TextInput)) return;
    // The field is written back whole, so the new text lands at its end.
    browser_.SetElementValue(textId, page.Find(textId).value + TPhonVar::DecodeSpaces(text));
}

void TPhonDict::Report() {
    const std::string& script = store_.options.ShowStatDictScript;
    if (script.empty() || !popup_ || !popup_->HasDocument()) return;
    // The argument order is fixed for the page's script: user, answers, right, wrong, passes,
    // words in the list.
    popup_->RunScript(InsertScriptArgs(
        script, JsStringLiteral(UserName) + "," + std::to_string(Answers) + "," + std::to_string(RightAnswers) +
                    "," + std::to_string(WrongAnswers) + "," + std::to_string(Passes) + "," +
                    std::to_string(WordCount)));
}

}  // namespace qrv
