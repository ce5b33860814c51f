/*
 * Runs a listening drill from page commands and a timer tick. "#_initAudi" loads the exercise and
 * list files and starts; a series is drawn, its translations are put on the page and a countdown
 * is set. When Tick brings the countdown to zero, a random entry of the series is played. A click,
 * a pass or a prompt ends in AfterAnswer, which uses up one answer and opens a new series after
 * the last. CurrentIndex is -1 until a sound of the series is picked, and clicks, prompts and
 * replays do nothing until then.
 */
#include "exercises/listening.h"

#include "course/command_protocol.h"
#include "exercises/exercise_common.h"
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

#include <optional>
#include <set>

namespace qrv {

namespace {
constexpr const char* kCommon = "Common";
constexpr const char* kPlayList = "PlayList";
}  // namespace

TPhonAudi::TPhonAudi(TPhonVar& store, PagePane& browser, PagePane* popup, ExerciseSounds sounds)
    : store_(store), browser_(browser), popup_(popup), sounds_(std::move(sounds)) {}

// Gives an empty string before an exercise file is loaded as well as for a missing key, so callers
// need only one test for "not set".
std::string TPhonAudi::Read(const char* section, const std::string& key) const {
    return ExerciseFile ? ExerciseFile->Read(section, key, "") : std::string();
}

bool TPhonAudi::HandleCommand(const std::string& address) {
    std::string argument;
    if (MatchCommand(address, "#_initAudi")) {
        // The command counts as handled even when the load fails; only Start is skipped.
        if (Load(WithExtension(TPhonVar::PageFileFromAddress(address), ".ini"))) Start();
        return true;
    }
    if (MatchCommand(address, "#_playaudi")) return Replay(), true;
    if (MatchCommand(address, "#_nextlist")) return NewSeries(), true;
    if (MatchCommand(address, "#_nextaudi")) return Pass(), true;
    if (MatchCommand(address, "#_idaudi=", argument)) return Check(argument), true;
    if (MatchCommand(address, "#_auditransl")) return Prompt(true), true;
    if (MatchCommand(address, "#_auditext")) return Prompt(false), true;
    if (MatchCommand(address, "#_getstatPhAudi")) return Report(), true;
    return false;
}

bool TPhonAudi::Load(const std::string& path) {
    // LoadListFile appends, so the entries of the exercise loaded before must go first.
    AllItems.Clear();
    ExerciseFile.reset();
    if (!FileExists(path)) {
        ShowMessage(_("Ini file not found\r") + path);
        return false;
    }
    ExerciseFile = std::make_unique<IniFile>();
    if (!LoadExerciseFile(*ExerciseFile, path)) Console().Log("Listening: cannot read " + path, clRed);
    // Counted in calls of Tick.
    DurPlayNext = IntegerOr(Read(kCommon, "DurPlayNext"), 5);
    SeriesSize = IntegerOr(Read(kPlayList, "Count"), 0);
    // Stops a countdown left from the exercise before. NewSeries sets a new one only when this is
    // 0.
    NextPlayCountdown = 0;
    const std::string listPath = FolderOfPath(path) + "/" + Read(kCommon, "List");
    if (!FileExists(listPath)) {
        ShowMessage(_("List file not found\r") + listPath);
        return false;
    }
    if (!AllItems.LoadListFile(listPath, SectionLines::OpenBracket))
        Console().Log("Listening: cannot read " + listPath, clRed);
    // This also catches a failed read just above: the list was cleared, so it is still empty.
    if (AllItems.Count() == 0) {
        Console().Log("Listening: no sound to play in " + listPath, clRed);
        return false;
    }
    return true;
}

void TPhonAudi::Start() {
    UserName = StatisticsUserName(store_);
    Answers = RightAnswers = WrongAnswers = Passes = 0;
    PerfectSeries = 0;
    // The full list gets a new pass only here. Later series go on in the same pass, so sounds not
    // yet drawn come before those already heard.
    AllItems.ResetPlayed();
    NewSeries();
}

void TPhonAudi::NewSeries() {
    // Closes clicks and prompts until the first sound of the new series is picked.
    CurrentIndex = -1;
    AnswersLeft = SeriesSize;
    SeriesRight = 0;
    FillSeries();
    Series.ResetPlayed();
    FillEntries();
    ShowCounters();
    ShowSeriesCounters();
    // A countdown already running is kept, so asking for new series again and again does not put
    // off the next sound.
    if (NextPlayCountdown == 0) NextPlayCountdown = DurPlayNext;
}

// Distinct names (letter case aside) drawn at random. A list with fewer
// different names than a series needs could never fill one: the series
// stays empty, as for a list that is too short, and a console line says so.
void TPhonAudi::FillSeries() {
    Series.Clear();
    if (SeriesSize <= 0 || AllItems.Count() < SeriesSize) {
        if (SeriesSize > 0)
            Console().Log("Listening: the list has " + std::to_string(AllItems.Count()) +
                              " sounds, a series needs " + std::to_string(SeriesSize),
                          clRed);
        return;
    }
    std::set<std::string> names;
    // Folded to upper case because Series.IndexOf, which rejects repeats below, ignores case too:
    // "Cat" and "cat" fill one place, not two.
    for (int i = 0; i < AllItems.Count(); ++i) names.insert(UpperCaseUtf8(AllItems.Name(i)));
    if (static_cast<int>(names.size()) < SeriesSize) {
        Console().Log("Listening: the list has " + std::to_string(names.size()) +
                          " different sounds, a series needs " + std::to_string(SeriesSize),
                      clRed);
        return;
    }
    // Each pass of the list offers every name, so two passes always suffice.
    for (int draws = 0; Series.Count() < SeriesSize && draws < 2 * AllItems.Count() + 1; ++draws) {
        // The draws may begin in mid-pass. With 4 entries, 3 of them already played, the first
        // draw ends the old pass and the next 4 offer every entry: 5 draws, within the limit of 2
        // * 4 + 1 = 9.
        std::string name;
        int32_t number = 0;
        AllItems.NextRandomItem(name, number);
        if (Series.IndexOf(name) < 0) Series.AddItem(name, number);
    }
}

void TPhonAudi::FillEntries() {
    if (!ExerciseFile) return;
    std::vector<std::string> ids, images;
    for (int i = 1; i <= SeriesSize; ++i) {
        // The keys count from 1 and the series from 0: "ID1" shows Series.Name(0).
        ids.push_back(Read(kPlayList, "ID" + std::to_string(i)));
        images.push_back(Read(kPlayList, "ImID" + std::to_string(i)));
    }
    std::vector<std::string> all = ids;
    all.insert(all.end(), images.begin(), images.end());
    PageElements page(browser_, all);
    for (int i = 1; i <= SeriesSize; ++i) {
        const std::string& id = ids[static_cast<size_t>(i - 1)];
        if (!page.Exists(id)) continue;
        // When FillSeries left the series empty the name is empty too, and the entry shows the
        // bare kNoSound text.
        const std::string name = i - 1 < Series.Count() ? Series.Name(i - 1) : std::string();
        TSoundRec record;
        const bool found = !name.empty() && sounds_.lookup && sounds_.lookup(name, -1, record) >= 0;
        // Set as text: a translation never becomes markup of the page.
        browser_.SetElementValue(id, BaseTextToUtf8(store_, found ? record.Translation : name + kNoSound));
    }
    // Takes away the right and wrong pictures that Check left on the last series; without an
    // "ImageS" they stay.
    const std::string blank = Read(kCommon, "ImageS");
    if (blank.empty()) return;
    for (const std::string& image : images)
        if (page.IsImage(image)) browser_.SetAttribute(image, "src", blank);
}

void TPhonAudi::Tick() {
    // Zero means idle. From 5, the fifth tick plays the sound and the ticks after it do nothing
    // until the countdown is set again.
    if (NextPlayCountdown > 0 && --NextPlayCountdown == 0) PlayNext();
}

void TPhonAudi::PlayNext() {
    const std::string promptId = Read(kCommon, "PromptID");
    if (ExerciseFile) {
        PageElements page(browser_, {promptId});
        // Wipes the prompt given for the sound before, which would mislead for the next one.
        if (page.Is(promptId, ElementKind::TextInput)) browser_.SetElementValue(promptId, "");
    }
    // Series keeps its own played marks, so each entry is picked once before any comes again. An
    // empty series gives -1, and clicks stay ignored.
    CurrentIndex = Series.NextRandom();
    if (CurrentIndex < 0 || !sounds_.play) return;
    sounds_.play(Series.Name(CurrentIndex), -1);
}

void TPhonAudi::Check(const std::string& id) {
    // The test of CurrentIndex is needed for the comparison below: an id that is not found leaves
    // position at -1, which would equal an unset CurrentIndex and count as right.
    if (!ExerciseFile || CurrentIndex < 0) return;
    int position = -1;
    const std::string wanted = UpperCaseUtf8(id);
    for (int i = 0; i < SeriesSize && position < 0; ++i) {
        const std::string entry = Read(kPlayList, "ID" + std::to_string(i + 1));
        if (!entry.empty() && UpperCaseUtf8(entry) == wanted) position = i;
    }
    // An id the exercise does not name is still an answer, and a wrong one.
    ++Answers;
    int mark = -1;
    if (position == CurrentIndex) {
        ++RightAnswers;
        ++SeriesRight;
        mark = 1;
    } else {
        ++WrongAnswers;
    }
    const std::string image = Read(kPlayList, "ImID" + std::to_string(position + 1));
    const std::string source = Read(kCommon, mark == 1 ? "ImageY" : "ImageN");
    if (!source.empty()) {
        PageElements page(browser_, {image});
        if (page.IsImage(image)) browser_.SetAttribute(image, "src", source);
    }
    ShowCounters();
    AfterAnswer(mark);
}

// A mark of 1 moves on to the next sound; -1 leaves the same sound to be answered, though an
// answer is spent. In a series of 3, one wrong click and two right ones use up all three answers:
// SeriesRight is 2, so the series is not perfect.
void TPhonAudi::AfterAnswer(int mark) {
    const int before = AnswersLeft--;
    if (before == 1) {
        // Must come before NewSeries, which sets SeriesRight back to 0.
        if (SeriesRight == SeriesSize) ++PerfectSeries;
        NewSeries();
    } else if (mark == 1 && NextPlayCountdown == 0) {
        NextPlayCountdown = DurPlayNext;
    }
    ShowSeriesCounters();
}

void TPhonAudi::Pass() {
    ++Passes;
    ShowCounters();
    // Goes on as after a right answer, but without raising SeriesRight, so a series with a pass in
    // it cannot be perfect.
    AfterAnswer(1);
}

void TPhonAudi::Prompt(bool translation) {
    if (CurrentIndex < 0) return;
    TSoundRec record;
    const std::string promptId = Read(kCommon, "PromptID");
    if (sounds_.lookup && sounds_.lookup(Series.Name(CurrentIndex), -1, record) >= 0 && ExerciseFile) {
        PageElements page(browser_, {promptId});
        if (page.Is(promptId, ElementKind::TextInput))
            browser_.SetElementValue(promptId,
                                     BaseTextToUtf8(store_, translation ? record.Translation : record.Name));
    }
    // A prompt counts as a pass and costs an answer even when no text could be shown. The -1 keeps
    // the current sound, so the user can still click its entry.
    ++Passes;
    ShowCounters();
    AfterAnswer(-1);
}

void TPhonAudi::Replay() {
    if (CurrentIndex >= 0 && sounds_.replay) sounds_.replay();
}

void TPhonAudi::ShowCounters() {
    if (!ExerciseFile) return;
    const std::pair<const char*, int> counters[] = {
        {"StatAnsw", Answers}, {"StatYes", RightAnswers}, {"StatNo", WrongAnswers}, {"StatPass", Passes}};
    std::vector<std::string> ids;
    // Filled in the order of counters, since the loop below pairs the two by index.
    for (const auto& [key, value] : counters) ids.push_back(Read(kCommon, key));
    PageElements page(browser_, ids);
    for (size_t i = 0; i < ids.size(); ++i)
        if (page.Exists(ids[i])) browser_.SetElementValue(ids[i], std::to_string(counters[i].second));
}

void TPhonAudi::ShowSeriesCounters() {
    if (!ExerciseFile) return;
    const std::string left = Read(kCommon, "CWordID"), perfect = Read(kCommon, "YListID");
    PageElements page(browser_, {left, perfect});
    if (page.Exists(left)) browser_.SetElementValue(left, std::to_string(AnswersLeft));
    if (page.Exists(perfect)) browser_.SetElementValue(perfect, std::to_string(PerfectSeries));
}

void TPhonAudi::Report() {
    const std::string script = Read(kCommon, "ShowStatPhAudiScript");
    if (script.empty() || !popup_ || !popup_->HasDocument()) return;
    // The arguments go by position: user name, answers, right, wrong, passes. Only the name is
    // text and needs quoting as a script literal.
    popup_->RunScript(InsertScriptArgs(script, JsStringLiteral(UserName) + "," + std::to_string(Answers) + "," +
                                                   std::to_string(RightAnswers) + "," +
                                                   std::to_string(WrongAnswers) + "," + std::to_string(Passes)));
}

}  // namespace qrv
