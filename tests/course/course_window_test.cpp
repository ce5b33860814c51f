#include "course/course_window.h"

#include "fake_pane.h"
#include "platform/message_box.h"
#include "platform/write_queue.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

using test::FakePane;

// Turns the calls it logs into one line of text each, in order, with the arguments in the line, so
// a test can compare order and values as plain strings. The queries (SoundLengthMs, IsRecording,
// MarksReady, IsValuationNeeded) are not logged: they answer from fields the test sets.
// AttachBrowser and SetPopupScripts leave no line either; what they are given is kept for the test
// to look at or use.
class LoggingView : public PhoneticView {
public:
    std::vector<std::string> calls;
    int lengthMs = 0;
    // These flags change when a test sets them and not through the calls: StartRecord does not
    // raise recording, and StopRecord does not drop it. A test can therefore hold the view in a
    // state such as "still recording after the stop".
    bool marksReady = false, recording = false, userSound = false;
    PagePane* attached = nullptr;
    void AttachBrowser(PagePane* pane) override { attached = pane; }
    bool ShowModel(const std::string& name, int number) override {
        calls.push_back("ShowModel " + name + " " + std::to_string(number));
        return true;
    }
    int SoundLengthMs() const override { return lengthMs; }
    void ClearUserSound() override { calls.push_back("ClearUserSound"); }
    void RePlayUser() override { calls.push_back("RePlayUser"); }
    bool RePlayModel() override {
        calls.push_back("RePlayModel");
        return true;
    }
    void PlayModelPartAt(int ms) override { calls.push_back("PlayModelPartAt " + std::to_string(ms)); }
    void Redraw() override { calls.push_back("Redraw"); }
    void ShiftUserLeft() override { calls.push_back("ShiftUserLeft"); }
    void ShiftUserRight() override { calls.push_back("ShiftUserRight"); }
    void WidthUserExpand() override { calls.push_back("WidthUserExpand"); }
    void WidthUserCramp() override { calls.push_back("WidthUserCramp"); }
    void ShowStatPhon() override { calls.push_back("ShowStatPhon"); }
    void StartRecord() override { calls.push_back("StartRecord"); }
    void StartSimpleRecord() override { calls.push_back("StartSimpleRecord"); }
    // The line is logged whichever answer is given, so a test can tell "asked, and there was no
    // sound" from "not asked".
    bool ShowUserSound() override {
        calls.push_back("ShowUserSound");
        return userSound;
    }
    void StopPlay() override { calls.push_back("StopPlay"); }
    void StopRecord() override { calls.push_back("StopRecord"); }
    bool IsRecording() const override { return recording; }
    bool MarksReady() const override { return marksReady; }
    void SetNeedValuation() override { calls.push_back("SetNeedValuation"); }
    bool SelectMarkVowel(int i) override {
        calls.push_back("SelectMarkVowel " + std::to_string(i));
        return true;
    }
    void Valuation() override { calls.push_back("Valuation"); }
    bool needValuation = false;
    bool IsValuationNeeded() const override { return needValuation; }
    // Answers false in every case, so what the window does after this call is tested for a view
    // that did not show the user's sound.
    bool ShowPhonUser(bool play) override {
        calls.push_back(std::string("ShowPhonUser ") + (play ? "play" : "quiet"));
        return false;
    }
    void FillMark() override { calls.push_back("FillMark"); }
    // Kept so that a test can call it in the view's place and see which script reaches the
    // pop-up's pane.
    PopupScripts popupScripts;
    void SetPopupScripts(PopupScripts run) override { popupScripts = std::move(run); }
    void FillMarkCommon() override { calls.push_back("FillMarkCommon"); }
    void LoadStat(const std::string& key) override { calls.push_back("LoadStat " + key); }
    void SetTotalCount(int n) override { calls.push_back("SetTotalCount " + std::to_string(n)); }
    // std::to_string writes six decimals, and the first four characters are kept: 0.5 becomes
    // "0.500000" and then "0.50", 1 becomes "1.00". The expected strings in the tables below rely
    // on this form.
    bool ReplaySlow(bool user, double speed, int x) override {
        calls.push_back(std::string("ReplaySlow ") + (user ? "user " : "model ") +
                        std::to_string(speed).substr(0, 4) + " " + std::to_string(x));
        return true;
    }
    void ShowHistory() override { calls.push_back("ShowHistory"); }
    bool PlayAttempt(int number, double speed) override {
        calls.push_back("PlayAttempt " + std::to_string(number) + " " + std::to_string(speed).substr(0, 4));
        return true;
    }
    void ShowProgress(bool popup, const std::string& name) override {
        calls.push_back(std::string("ShowProgress ") + (popup ? "popup" : "page") + " " + name);
    }
    void ShowVowelChart(bool popup, int vowel) override {
        calls.push_back(std::string("ShowVowelChart ") + (popup ? "popup " : "page ") +
                        std::to_string(vowel));
    }
    void ShowVowelAdvice(bool popup) override {
        calls.push_back(std::string("ShowVowelAdvice ") + (popup ? "popup" : "page"));
    }
    void SetPopupChartSize(int width, int height) override {
        calls.push_back("SetPopupChartSize " + std::to_string(width) + "x" + std::to_string(height));
    }
};

// Logs the calls as LoggingView does, but also follows the state they bring about: ShowPopup and
// HidePopup set popup, and the two timer calls set timer. The window asks for both states through
// PopupShowing and ExamTimerRunning, so without this a second "#_timerStart" could not be told
// from the first.
class LoggingServices : public WindowServices {
public:
    std::vector<std::string> calls;
    bool popup = false, timer = false;
    void Minimize() override { calls.push_back("Minimize"); }
    void ToggleMaximized() override { calls.push_back("ToggleMaximized"); }
    void CloseWindow() override { calls.push_back("CloseWindow"); }
    // The numbers are logged as left, top, width, height, which is also their order in a
    // "#FormBlank=" address.
    void ShowPopup(const std::string& file, const std::string& caption, int l, int t, int w, int h) override {
        popup = true;
        calls.push_back("ShowPopup " + file + " " + caption + " " + std::to_string(l) + "," +
                        std::to_string(t) + "," + std::to_string(w) + "," + std::to_string(h));
    }
    void HidePopup() override {
        popup = false;
        calls.push_back("HidePopup");
    }
    bool PopupShowing() const override { return popup; }
    void StartExamTimer() override {
        timer = true;
        calls.push_back("StartExamTimer");
    }
    void StopExamTimer() override {
        timer = false;
        calls.push_back("StopExamTimer");
    }
    bool ExamTimerRunning() const override { return timer; }
    void StartVolumeControl() override { calls.push_back("StartVolumeControl"); }
};

// The window is declared last because members are built in the order of their declaration and
// destroyed in reverse: the store, services and view handed to its constructor exist before it and
// outlive it, as do the panes whose addresses SetUp gives it. The temporary folder comes first and
// so goes last.
class CourseWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.SetInstallation(folder.Path(), "quorvane");
        store.options.TextDir = folder.File("Text");
        store.options.NavigateDir = folder.File("Navigate");
        store.options.TopDir = folder.File("Top");
        store.options.MarkDir = folder.File("Mark");
        store.options.TempDir = folder.File("state");
        // The pane numbers are the first argument of ExecuteCommand in the tests: 1 for the
        // content, 2 for the structure, 3 for the top bar.
        window.SetPane(1, &content);
        window.SetPane(2, &structure);
        window.SetPane(3, &top);
        // Tabs give the depth, and the tests refer to these lines by index from 0: index 2 is
        // "Lesson 1/Part A/Page 3", index 3 is "Lesson 2". The name with a dot at index 4 is there
        // for the page file test. Adding or moving a line shifts the indices that the tests
        // expect.
        window.Structure.SetLines({"Lesson 1", "\tPart A", "\t\tPage 3", "Lesson 2", "\tPage.v2"});
    }
    // An empty log gives "", which is why the tables can write "" for "nothing was called". It
    // looks at the last entry alone; where earlier calls or their order matter, the tests compare
    // the whole list.
    std::string Last(const std::vector<std::string>& v) { return v.empty() ? "" : v.back(); }

    // The statistics a test queued are written before its folder goes.
    void TearDown() override { FileWriter().Drain(); }
    test::TempFolder folder;
    TPhonVar store;
    LoggingView view;
    LoggingServices services;
    RecordingBoxes boxes;
    ScopedBoxes installed{boxes};
    FakePane content, structure, top;
    TCourseWindow window{store, services, view};
};

// A structure file without line breaks is refused at its first long line.
TEST_F(CourseWindowTest, StructureLineTooLong) {
    std::string path = folder.Write("struct.kvt", "Lesson 1\n" + std::string(3 << 20, 'x'));
    CourseStructure structure;
    EXPECT_FALSE(structure.Load(path));
    EXPECT_EQ(structure.Error(), path + ": line 2 is longer than 1048576 bytes");
    // Exactly 1 << 20 bytes, the longest line still accepted. The same object loads again after
    // its failure and must hold just the three new lines. The first line ends in "\r\n" and the
    // second in "\n"; the path checked below shows that no "\r" stays in the name.
    folder.Write("struct.kvt", "Lesson 1\r\n\tPart A\n" + std::string(1 << 20, 'y'));
    ASSERT_TRUE(structure.Load(path));
    EXPECT_EQ(structure.Lines().size(), 3u);
    EXPECT_EQ(structure.StructurePath(1), "Lesson 1/Part A");
}

TEST_F(CourseWindowTest, StructurePathsAndPageFiles) {
    EXPECT_EQ(window.Structure.StructurePath(2), "Lesson 1/Part A/Page 3");
    EXPECT_EQ(window.Structure.StructurePath(9), "");
    // An indented first line has no parent above it, so its path is its own name without the tab.
    CourseStructure indented;
    indented.SetLines({"\tFirst", "Second"});
    EXPECT_EQ(indented.StructurePath(0), "First");
    // The search ignores case and the blanks around the name; a name that is not there gives -1,
    // as the next check shows.
    EXPECT_EQ(window.Structure.FindStructureLine("  lesson 2 "), 3);
    EXPECT_EQ(window.Structure.FindStructureLine("Nope"), -1);

    std::string base = folder.File("Text/Lesson 1/Part A/Page 3");
    // With no file on disk the answer is still a path, the one ending in .xml. Once both files
    // exist, the .htm file is preferred, so the order in which this test writes them matters.
    EXPECT_EQ(FindPageFile(store, "Lesson 1/Part A/Page 3", PaneKind::Content).path,
              base + ".xml");  // none exists
    folder.Write("Text/Lesson 1/Part A/Page 3.xml", "<page/>");
    PageFile xml = FindPageFile(store, "Lesson 1/Part A/Page 3", PaneKind::Content);
    EXPECT_TRUE(xml.found);
    EXPECT_EQ(xml.path, base + ".xml");
    folder.Write("Text/Lesson 1/Part A/Page 3.htm", "<p>");
    EXPECT_EQ(FindPageFile(store, "Lesson 1/Part A/Page 3", PaneKind::Content).path, base + ".htm");
    // a name with "." loses what follows its last "."
    EXPECT_EQ(FindPageFile(store, window.Structure.StructurePath(4), PaneKind::Structure).path,
              folder.File("Navigate/Lesson 2/Page.xml"));
}

TEST_F(CourseWindowTest, CommandsInTheirOrderAndTestKind) {
    // The names are matched without regard to case, as "_USERLEFT" and "_UserExpand" show. The
    // result tells whether the address was taken as a command, not whether something was done:
    // "_showvolumecontrol" starts the control and still returns false. In "_replaymodel_250_2" the
    // 250 reaches the view as the time in milliseconds.
    struct {
        const char* address;
        const char* expected;  // the last call on the view, or on the services when prefixed "services:"
        bool handled;
    } cases[] = {
        {"p.htm#_replayuser", "RePlayUser", true},
        {"p.htm#_USERLEFT", "ShiftUserLeft", true},
        {"p.htm#_userright", "ShiftUserRight", true},
        {"p.htm#_UserExpand", "WidthUserExpand", true},
        {"p.htm#_usercramp", "WidthUserCramp", true},
        {"p.htm#_getstatPhon", "ShowStatPhon", true},
        {"p.htm#_showSoundBorders", "Redraw", true},
        {"p.htm#_phonredraw", "Redraw", true},
        {"p.htm#_minimize", "services:Minimize", true},
        {"p.htm#_maximize", "services:ToggleMaximized", true},
        {"p.htm#_close", "services:CloseWindow", true},
        {"p.htm#_stopPlay", "StopPlay", true},
        {"p.htm#_startsimplerecord", "StartSimpleRecord", true},
        {"p.htm#_replaymodel", "RePlayModel", true},
        {"p.htm#_replaymodel_250_2", "PlayModelPartAt 250", true},
        {"p.htm#_stoprecord", "ShowUserSound", true},
        {"p.htm#_showvolumecontrol", "services:StartVolumeControl", false},
        {"p.htm#_nosuchcommand", "", false},
        {"file:///home/page.htm", "", false},
    };
    for (const auto& c : cases) {
        // Both logs are emptied for each case; otherwise a command that does nothing would be
        // checked against the call of the case before it.
        view.calls.clear();
        services.calls.clear();
        bool handled = window.ExecuteCommand(1, c.address);
        EXPECT_EQ(handled, c.handled) << c.address;
        std::string expected = c.expected;
        // rfind with position 0 matches at the start alone, so this is a test for the prefix;
        // "services:" has nine characters, hence substr(9).
        if (expected.rfind("services:", 0) == 0)
            EXPECT_EQ(Last(services.calls), expected.substr(9)) << c.address;
        else
            EXPECT_EQ(Last(view.calls), expected) << c.address;
    }
    EXPECT_TRUE(store.options.DrawBorders);  // flipped once
}

// "#_stoprecord" tells the page the recording is over once none runs: after
// it ended now, or when it ended before without the page knowing.
TEST_F(CourseWindowTest, StopTellsThePageWhenNoRecordingRuns) {
    struct {
        bool recording, userSound;
        const char* script;  // the page's last script, "" for none
    } cases[] = {
        {true, false, ""},  // the deadline holds it on: the page hears later
        {false, true, "SetMicState(0)"},
        {false, false, "SetMicState(0)"},
    };
    for (const auto& c : cases) {
        content.scripts.clear();
        view.recording = c.recording;
        view.userSound = c.userSound;
        window.ExecuteCommand(1, "p.htm#_stoprecord");
        EXPECT_EQ(Last(content.scripts), c.script) << c.recording << c.userSound;
    }
}

TEST_F(CourseWindowTest, SlowReplayHistoryProgressAndVowelChartCommands) {
    // Every address here counts as handled, even when its argument is refused: a bad speed, number
    // or size leaves the view uncalled, yet ExecuteCommand returns true. A position left out of a
    // slow replay arrives as -1, and an attempt without a speed is played at 1.00.
    struct {
        const char* address;
        const char* expected;  // the last call on the view; "" for none
    } cases[] = {
        {"p.htm#_slowmodel=0.5", "ReplaySlow model 0.50 -1"},
        {"p.htm#_slowmodel=0.75_120", "ReplaySlow model 0.75 120"},
        {"p.htm#_slowuser=1", "ReplaySlow user 1.00 -1"},
        {"p.htm#_slowuser=0.5_33", "ReplaySlow user 0.50 33"},
        {"p.htm#_slowmodel=0.6", ""},  // not a replay speed
        {"p.htm#_slowmodel=half", ""},
        {"p.htm#_slowuser=0.5_-4", ""},
        {"p.htm#_slowuser=0.5_x", ""},
        {"p.htm#_history", "ShowHistory"},
        {"p.htm#_playattempt=3", "PlayAttempt 3 1.00"},
        {"p.htm#_playattempt=2_0.5", "PlayAttempt 2 0.50"},
        {"p.htm#_playattempt=two", ""},
        {"p.htm#_playattempt=2_3", ""},
        {"p.htm#_progressPage", "ShowProgress page "},
        {"p.htm#_progressPage=sheep", "ShowProgress page sheep"},
        {"Progress.xml#_loadProgress", "ShowProgress popup "},
        {"p.htm#_vowelChart", "ShowVowelChart page 0"},
        {"p.htm#_vowelChart=2", "ShowVowelChart page 2"},
        {"p.htm#_vowelChart=0", ""},  // vowels count from 1
        {"p.htm#_vowelChart=two", ""},
        {"p.htm#_vowelAdvice", "ShowVowelAdvice page"},
        {"Mark.xml#_loadVowelChart=230_180", "ShowVowelAdvice popup"},
        {"Mark.xml#_loadVowelChart=230", ""},  // no height
        {"Mark.xml#_loadVowelChart=2300_180", ""},
        {"Mark.xml#_loadVowelChart=20_180", ""},
    };
    for (const auto& c : cases) {
        view.calls.clear();
        EXPECT_TRUE(window.ExecuteCommand(1, c.address)) << c.address;
        EXPECT_EQ(Last(view.calls), c.expected) << c.address;
    }
    // The table sees the last call alone, so the whole sequence is checked here: the size has to
    // be known before the chart is drawn for it, and the advice follows. The vowel number 0 stands
    // for an address that names no vowel.
    view.calls.clear();
    window.ExecuteCommand(1, "Mark.xml#_loadVowelChart=230_180");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"SetPopupChartSize 230x180", "ShowVowelChart popup 0",
                                                    "ShowVowelAdvice popup"}));
    // The progress page draws into the content page even when no model was
    // shown in it before.
    view.attached = nullptr;
    window.ExecuteCommand(1, "p.htm#_progressPage=sheep");
    EXPECT_EQ(view.attached, &content);
    // The progress pop-up opens from the mark folder; its page asks for the picture.
    services.calls.clear();
    EXPECT_TRUE(window.ExecuteCommand(1, "p.htm#_progress"));
    EXPECT_EQ(Last(services.calls),
              "ShowPopup " + folder.File("Mark/Progress.xml") + " Progress 160,80,480,330");
    view.calls.clear();
    // HistoryCommand takes the same addresses as ExecuteCommand but is given no pane number.
    EXPECT_TRUE(window.HistoryCommand("Progress.xml#_loadProgress"));
    EXPECT_EQ(Last(view.calls), "ShowProgress popup ");
    // The mark window of a vowel asks for its chart and its line.
    view.calls.clear();
    // Without a size in the address SetPopupChartSize is not called, so the list starts with the
    // chart itself.
    EXPECT_TRUE(window.HistoryCommand("Mark.xml#_loadVowelChart"));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"ShowVowelChart popup 0", "ShowVowelAdvice popup"}));
    view.recording = true;  // not while recording
    services.calls.clear();
    window.ExecuteCommand(1, "p.htm#_progress");
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(CourseWindowTest, PagesLoadAndReload) {
    // The command comes from pane 2 but loads into the content pane. "Part A" is found at index 1,
    // and since no such page exists on disk the path ends in .xml.
    window.ExecuteCommand(2, "top.htm#_text=Part A");
    EXPECT_EQ(window.CurrentTextIndex, 1);
    EXPECT_EQ(Last(content.loads), folder.File("Text/Lesson 1/Part A.xml"));
    window.ExecuteCommand(2, "top.htm#_text=Part A");  // "#_text=" always reloads
    EXPECT_EQ(content.loads.size(), 2u);
    window.ShowTextPage(1);  // the same page again: nothing
    EXPECT_EQ(content.loads.size(), 2u);
    // A name that is not in the structure still loads, with index -1 and an empty path; it does
    // not leave the old page standing.
    window.ExecuteCommand(3, "top.htm#_text=Unknown");
    EXPECT_EQ(window.CurrentTextIndex, -1);
    EXPECT_EQ(Last(content.loads), folder.File("Text/.xml"));  // index -1: the empty path
    // Home takes the first structure line, and the navigation and top panes each load that line's
    // page from their own folder.
    window.ExecuteCommand(3, "top.htm#_clickhome");
    EXPECT_EQ(Last(structure.loads), folder.File("Navigate/Lesson 1.xml"));
    EXPECT_EQ(Last(top.loads), folder.File("Top/Lesson 1.xml"));
    // The pane's own answer decides: back is possible and is logged, while forward is not and
    // leaves the history log at one entry.
    content.canGoBack = true;
    window.ExecuteCommand(1, "p.htm#_clickback");
    EXPECT_EQ(Last(content.history), "back");
    window.ExecuteCommand(1, "p.htm#_clickfw");  // cannot go forward: nothing
    EXPECT_EQ(content.history.size(), 1u);
}

TEST_F(CourseWindowTest, ExaminationTimer) {
    store.options.SolveTime = 300;
    // "#_timerStart" is a switch: with no timer running it starts one from SolveTime, and with one
    // running it ends the examination. 300 seconds show as "0:05:00".
    window.ExecuteCommand(3, "top.htm#_timerStart");
    EXPECT_TRUE(services.timer);
    EXPECT_EQ(window.Remaining, 300);
    EXPECT_EQ(Last(top.scripts), "SetTimerText(\"0:05:00\")");
    window.ExamTick();
    EXPECT_EQ(Last(top.scripts), "SetTimerText(\"0:04:59\")");
    window.ExecuteCommand(3, "top.htm#_timerStart");  // the second ends the examination
    EXPECT_FALSE(services.timer);
    EXPECT_EQ(Last(content.loads), store.TextPath("results.xml"));
    EXPECT_EQ(Last(structure.scripts), "LockPage()");
    EXPECT_EQ(Last(top.scripts), "SetTimerText(\"\")");  // no time left standing in the top bar

    // With a limit of 0 the first tick takes Remaining from 0 to -1 and the timer keeps running. A
    // countdown ends on arriving at 0 from above, as the next test shows with a limit of 2.
    store.options.SolveTime = 0;
    window.ExecuteCommand(3, "top.htm#_timerStart");
    window.ExamTick();
    EXPECT_EQ(window.Remaining, -1);  // passes 0 and goes on
    EXPECT_TRUE(services.timer);
}

// Takes addresses that contain "#_clicknew=" and returns false for others, so a command that is no
// answer to an exercise goes unlogged here.
class LoggingExercise : public ExerciseHandler {
public:
    std::vector<std::string> commands;
    bool HandleCommand(const std::string& address) override {
        if (address.find("#_clicknew=") == std::string::npos) return false;
        commands.push_back(address);
        return true;
    }
};

// The time runs out: what the page says was typed and not checked is
// checked first, then the results page comes and hears that the time ran out.
TEST_F(CourseWindowTest, TheEndOfTheTimeHandsInTheTypedAnswers) {
    LoggingExercise exercise;
    window.AddExercise(&exercise, false);
    // The page answers with a JSON list of command addresses. The second entry is a real window
    // command, placed there to show that it is not carried out from this list.
    std::optional<std::string> pageAnswer = std::string(R"(["#_clicknew=x2~Edits=x2","#_close"])");
    size_t loads = 0;
    // Stands in for the page's script engine. Code other than the hand-in call gets an empty
    // string. The lambda captures pageAnswer and loads by reference, so later changes to them take
    // effect without installing it again.
    content.evaluate = [&](const std::string& code) -> std::optional<std::string> {
        if (code.find("HandInAnswers") == std::string::npos) return std::string();
        EXPECT_EQ(content.loads.size(), loads) << "asked before the results page loads";
        return pageAnswer;
    };
    // Two ticks: the first leaves one second and must not ask for the answers yet, the second
    // reaches 0, hands them in and stops the timer.
    store.options.SolveTime = 2;
    window.ExecuteCommand(3, "top.htm#_timerStart");
    window.ExamTick();
    EXPECT_TRUE(exercise.commands.empty());
    window.ExamTick();
    EXPECT_FALSE(services.timer);
    // Only what the exercises take: the page cannot close the window this way.
    EXPECT_EQ(exercise.commands, (std::vector<std::string>{"#_clicknew=x2~Edits=x2"}));
    // The last service call is the stop of the timer, so "#_close" from the page's list did not
    // reach CloseWindow afterwards.
    EXPECT_EQ(Last(services.calls), "StopExamTimer");
    EXPECT_EQ(Last(content.loads), store.TextPath("results.xml"));
    // 3 right of 3 tasks gives 100, and 2 seconds of 2 used give "0:00:02". The final true says
    // that the time ran out.
    store.TaskCount = 3;
    window.CountRightResults = [] { return 3; };
    window.ExecuteCommand(1, "results.xml#_loadResults");
    EXPECT_EQ(Last(content.scripts), "FillResults(3,3,100,\"0:00:02\",5,true)");

    // Ended by the page: no word of the time; a page that hands in nothing,
    // or something that is no list, checks nothing.
    for (const char* answer : {"[]", "{\"x\":1}", "not json"}) {
        exercise.commands.clear();
        pageAnswer = std::string(answer);
        // Each round loads the results page once more, so the count that the lambda compares with
        // has to be taken anew before the examination starts.
        loads = content.loads.size();
        window.ExecuteCommand(3, "top.htm#_timerStart");
        window.ExecuteCommand(1, "p.htm#_endExamine");
        EXPECT_TRUE(exercise.commands.empty()) << answer;
    }
    window.ExecuteCommand(1, "results.xml#_loadResults");
    // Just the last argument matters here; "false)" is six characters long.
    EXPECT_EQ(Last(content.scripts).substr(Last(content.scripts).size() - 6), "false)");
}

TEST_F(CourseWindowTest, TimerSelectionSavesAndResumes) {
    // The key under which a timer is kept joins page and timer number: page index 5 and timer 3
    // give 5 * 1000 + 3 = 5003. The index is set by hand, so no page has to be loaded.
    window.CurrentTextIndex = 5;
    window.ExecuteCommand(1, "p.htm#_solveTime=120,3");
    EXPECT_EQ(window.TimerKey, 5003);
    EXPECT_TRUE(services.timer);
    // 20 ticks take the 120 seconds down to 100. The "-1,0" that follows stops the timer and saves
    // this rest under 5003.
    for (int i = 0; i < 20; ++i) window.ExamTick();
    window.ExecuteCommand(1, "p.htm#_solveTime=-1,0");
    EXPECT_FALSE(services.timer);
    int32_t saved = 0;
    ASSERT_TRUE(window.SavedTimers.Get(5003, saved));
    EXPECT_EQ(saved, 100);
    // The address asks for 120 seconds again, but the saved 100 take precedence, so leaving a page
    // and coming back gives no fresh time.
    window.ExecuteCommand(1, "p.htm#_solveTime=120,3");
    EXPECT_EQ(window.Remaining, 100);
    window.ExecuteCommand(1, "p.htm#_solveTime=0,1");  // key 5001 has nothing saved: stops
    EXPECT_FALSE(services.timer);
    // Without the comma and the timer number the address is not ignored but throws.
    EXPECT_THROW(window.ExecuteCommand(1, "p.htm#_solveTime=10"), std::invalid_argument);
}

TEST_F(CourseWindowTest, ResultCall) {
    store.TaskCount = 4;
    store.options.SolveTime = 600;
    // The time used is SolveTime less what remains: 600 - 470 = 130 seconds, shown as "0:02:10". 3
    // right of 4 tasks give 75.
    window.Remaining = 470;
    window.CountRightResults = [] { return 3; };
    window.ExecuteCommand(1, "p.htm#_loadResults");
    EXPECT_EQ(Last(content.scripts), "FillResults(4,3,75,\"0:02:10\",4,false)");
    content.scripts.clear();
    // With no tasks there is nothing to take a percentage of, and the page gets no script at all.
    store.TaskCount = 0;
    window.ExecuteCommand(1, "p.htm#_loadResults");
    EXPECT_TRUE(content.scripts.empty());
}

TEST_F(CourseWindowTest, PopupsAndHiding) {
    // The file is taken relative to the folder of the page that asks: "stat/s.xml" from
    // /course/Blanks/a.htm becomes /course/Blanks/stat/s.xml. The blank before 10 does no harm,
    // and the caption passes through in UTF-8.
    window.ExecuteCommand(1, "file:///course/Blanks/a.htm#FormBlank=stat/s.xml, 10,20,300,200,Статистика");
    EXPECT_EQ(Last(services.calls), "ShowPopup /course/Blanks/stat/s.xml Статистика 10,20,300,200");
    window.ExecuteCommand(2, "file:///course/Navigate/menu.htm");  // any other navigation hides it
    EXPECT_EQ(Last(services.calls), "HidePopup");
    // The same command with a leading underscore and in capitals. "##TEMP##" at the front of the
    // file name selects the user's folder instead of the page's.
    window.ExecuteCommand(1, "x.htm#_FORMBLANK=##TEMP##about.htm,0,0,1,1,About");
    EXPECT_EQ(Last(services.calls), "ShowPopup " + store.UserPath("about.htm", false) + " About 0,0,1,1");
}

TEST_F(CourseWindowTest, MarkWindows) {
    store.options.UseMark = true;
    store.SoundType = 2;
    window.ExecuteCommand(1, "p.htm#_showMarkCommon");
    EXPECT_TRUE(services.calls.empty());  // no marks yet: nothing, but handled
    view.marksReady = true;
    EXPECT_TRUE(window.ExecuteCommand(1, "p.htm#_showMarkCommon"));
    EXPECT_TRUE(store.CommonMarkShown);
    EXPECT_EQ(Last(services.calls),
              "ShowPopup " + store.MarkPath("") + "MarkCommon.xml Word mark 200,100,400,320");
    // The vowel has to be selected in the view, and the pop-up opened for it. The selection is
    // searched for in the whole log because it need not be the view's last call.
    window.ExecuteCommand(1, "p.htm#_showMark_3");
    EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "SelectMarkVowel 3"), view.calls.end());
    EXPECT_EQ(Last(services.calls),
              "ShowPopup " + store.MarkPath("") + "Mark.xml Vowel mark 200,100,400,320");
    EXPECT_THROW(window.ExecuteCommand(1, "p.htm#_showMark_x"), std::invalid_argument);
}

TEST_F(CourseWindowTest, MarkPagesAskForTheirMarks) {
    struct Case {
        bool common, need;
        std::vector<std::string> calls;
    } const cases[] = {
        {true, false, {"FillMarkCommon"}},
        {true, true, {"Valuation", "ShowPhonUser quiet", "FillMarkCommon"}},
        {false, false, {"FillMark"}},
        {false, true, {"Valuation", "ShowPhonUser quiet", "FillMark"}},
    };
    for (const Case& c : cases) {
        view.calls.clear();
        view.needValuation = c.need;
        window.LoadMarks(c.common);
        EXPECT_EQ(view.calls, c.calls) << c.common << c.need;
    }

    // The view fills the pages through the pop-up window's scripts.
    test::FakePane popup;
    // Setting the pane also hands the view a function that runs scripts in it. The view gives name
    // and arguments apart, and "FillMarkCommon()" with "'ru',1" is joined to
    // "FillMarkCommon('ru',1)".
    window.SetPopupPane(&popup);
    ASSERT_TRUE(view.popupScripts);
    view.popupScripts("FillMarkCommon()", "'ru',1");
    EXPECT_EQ(Last(popup.scripts), "FillMarkCommon('ru',1)");
    popup.hasDocument = false;
    view.popupScripts("FillMark()", "x");
    EXPECT_EQ(popup.scripts.size(), 1u);
}

TEST_F(CourseWindowTest, SoundRequestComesFirstAndAutoPlayCounts) {
    // An image input with a source of its own: showing a model writes that same source to it
    // again, which the attribute log shows as "anim.src=anim.gif".
    content.elements["anim"] = {ElementKind::ImageInput, {{"src", "anim.gif"}}, "", false};
    view.lengthMs = 1234;
    // The address holds both a page and a sound. The sound wins: the model is shown with number 0,
    // as none is given, and no page is loaded.
    EXPECT_TRUE(window.DispatchContent("p.htm#_text=Lesson 2#_sb=house"));
    EXPECT_EQ(Last(view.calls), "ShowModel house 0");
    EXPECT_EQ(Last(content.attributeWrites), "anim.src=anim.gif");
    EXPECT_EQ(window.AutoCountdown, 14);
    EXPECT_TRUE(content.loads.empty());
    window.ExecuteCommand(1, "p.htm#_auto");
    EXPECT_TRUE(window.AutoPlay);
    EXPECT_EQ(Last(content.scripts), "AutoClick()");
    content.scripts.clear();
    // The countdown of 14 runs one per tick: 13 ticks do nothing, and the fourteenth moves the
    // page on with AutoNext() before AutoClick() starts the next item. The other order would click
    // on the item just finished.
    for (int i = 0; i < 13; ++i) window.Tick();
    EXPECT_TRUE(content.scripts.empty());
    window.Tick();
    ASSERT_EQ(content.scripts.size(), 2u);
    EXPECT_EQ(content.scripts[0], "AutoNext()");
    EXPECT_EQ(content.scripts[1], "AutoClick()");
}

TEST_F(CourseWindowTest, LanguageAndScriptCalls) {
    store.options.BaseName = "words";
    // The argument is kept with its quotes for later scripts, while the file name uses the bare
    // word: "words" and 'en' make words_en.sbf. That file does not exist here, hence the message
    // box.
    window.ExecuteCommand(1, "p.htm#_langdef='en'");
    EXPECT_EQ(store.LangArgument, "'en'");
    EXPECT_EQ(store.SoundBaseFile, "words_en.sbf");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Not found sound base file!\rwords_en.sbf");
    window.ExecuteCommand(1, "p.htm#_langdef='en'");  // the same name is not tried again
    EXPECT_EQ(boxes.shown.size(), 1u);
    // Pane 0 stands for no pane, so this must pass without a script to run. From pane 2 the same
    // command answers in the pane that sent it, the structure.
    window.ExecuteCommand(0, "#_dosetlang");  // the debug prompt has no pane
    window.ExecuteCommand(2, "m.htm#_dosetlang");
    EXPECT_EQ(Last(structure.scripts), "SetLang(\"en\")");
    // The page's arguments arrive as the literals it wrote, each written
    // anew; anything else is refused with a console line.
    struct {
        const char* address;
        FakePane* pane;
        const char* script;  // nullptr: refused
    } calls[] = {
        {"p.htm#_setnavig='Урок 1'", &structure, "SetNavigator(\"Урок 1\")"},
        {"p.htm#_setnavig='a', \"b\"", &structure, "SetNavigator(\"a\",\"b\")"},
        {"p.htm#_setnavig=5", &structure, "SetNavigator(5)"},
        {"p.htm#_setmenu='x',-1.5,true", &top, "SetMainMenu(\"x\",-1.5,true)"},
        {"p.htm#_setmenu=01", &top, "SetMainMenu(1)"},
        {"p.htm#_setnavig=null", &structure, "SetNavigator(null)"},
        {"p.htm#_setnavig='a',", &structure, "SetNavigator(\"a\")"},
        {"p.htm#_setnavig=curItem", &structure, "SetNavigator(curItem)"},
        {"p.htm#_setnavig=window.menu.current,0x1F", &structure, "SetNavigator(window.menu.current,0x1F)"},
        {"p.htm#_setnavig=Урок 1", &structure, nullptr},
        {"p.htm#_setnavig=new Image", &structure, nullptr},
        {"p.htm#_setmenu='x');alert(1);//", &top, nullptr},
        {"p.htm#_setmenu=alert(1)", &top, nullptr},
    };
    // Strings come out in double quotes, "01" as 1, and a trailing comma is dropped; plain and
    // dotted names and 0x1F pass as written. Two words in a row or a call in parentheses are
    // refused. A refused address still counts as handled.
    for (const auto& c : calls) {
        std::vector<std::string>& scripts = c.pane->scripts;
        scripts.clear();
        // The console is emptied for each case so that a "refused" found afterwards belongs to
        // this address and not to an earlier one.
        Console().Clear();
        EXPECT_TRUE(window.ExecuteCommand(1, c.address)) << c.address;
        if (c.script) {
            EXPECT_EQ(scripts, std::vector<std::string>{c.script}) << c.address;
        } else {
            EXPECT_TRUE(scripts.empty()) << c.address;
            EXPECT_TRUE(Console().Contains("refused")) << c.address;
        }
    }
    // Two steps: "_findword" stores the checked arguments and "_dofindword" runs them in the page
    // and clears them, so a word is searched for once. Refused arguments leave nothing stored, and
    // the second command then runs no script.
    window.ExecuteCommand(1, "p.htm#_findword='Дом',2");
    window.ExecuteCommand(1, "p.htm#_dofindword");
    EXPECT_EQ(Last(content.scripts), "DoFindWord(\"Дом\",2)");
    EXPECT_TRUE(window.FindWordText.empty());
    content.scripts.clear();
    window.ExecuteCommand(1, "p.htm#_findword=Дом\");alert(1);//");
    window.ExecuteCommand(1, "p.htm#_dofindword");
    EXPECT_TRUE(content.scripts.empty());
    EXPECT_TRUE(window.FindWordText.empty());
    top.hasDocument = false;
    window.ExecuteCommand(1, "p.htm#_setmenu='x'");
    EXPECT_TRUE(top.scripts.empty());  // no document: nothing runs
    window.RunPageScript(0, "F()");
}

TEST_F(CourseWindowTest, TaskCountingAndCurrentExercise) {
    // Three main elements, one of them nested deeper, count as three tasks. A page that is not
    // found adds nothing, and "_clearStat" takes the count back to 0.
    folder.Write("Text/Lesson 2.xml", "<x><main/><b><main/></b><main/></x>");
    window.ExecuteCommand(1, "p.htm#_addExss=Lesson 2");
    EXPECT_EQ(store.TaskCount, 3);
    window.ExecuteCommand(1, "p.htm#_addExss=Missing");
    EXPECT_EQ(store.TaskCount, 3);
    window.ExecuteCommand(1, "p.htm#_clearStat");
    EXPECT_EQ(store.TaskCount, 0);

    // The key is the page's path below the installation folder followed directly by the exercise
    // name: "Text/p1.htm" and "ex2" give "Text/p1.htmex2". The number after "~" is the total
    // passed to the view, and it is sent again only when the key changes.
    std::string page = "file://" + folder.File("Text/p1.htm") + "#_setCurrentEx=ex2~7";
    window.ExecuteCommand(1, page);
    EXPECT_EQ(store.CurrentExercise, "Text/p1.htmex2");
    EXPECT_EQ(Last(view.calls), "SetTotalCount 7");
    view.calls.clear();
    window.ExecuteCommand(1, page);  // the same key: nothing
    EXPECT_TRUE(view.calls.empty());
    // The page's query is part of its key: one file, two exercises.
    window.ExecuteCommand(1, "file://" + folder.File("Text/p1.htm") + "?lesson=2#_setCurrentEx=ex2~7");
    EXPECT_EQ(store.CurrentExercise, "Text/p1.htm?lesson=2ex2");
    EXPECT_EQ(Last(view.calls), "SetTotalCount 7");
}

}  // namespace
}  // namespace qrv
