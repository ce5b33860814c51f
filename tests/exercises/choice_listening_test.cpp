#include "exercises/choice_listening.h"

#include "../course/fake_pane.h"
#include "platform/message_box.h"
#include "platform/write_queue.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "test_support.h"
#include "workbench/sound_base.h"

#include <gtest/gtest.h>

#include <set>

namespace qrv {
namespace {

using test::FakePane;

// The script here is ShowChoice while the page's attribute says ShowTyped, so the expected texts
// show which source was used. Item q3 names a sound the stub base lacks and has no Value. In t1
// each ValueN is a line, its variants parted by "|"; in Test each ValueN is a row of cells.
constexpr const char* kIni =
    "[Common]\nDelayPlay=3\nCount=4\nScriptResultTest=ShowChoice()\n"
    "[q1]\nPlay=house\nId=b\nValue=дом\n"
    "[q2]\nPlay=mouse\nId=a\nValue=мышь\n"
    "[q3]\nPlay=nosuch\nId=c\n"
    "[t1]\nCount=2\nValue1=Hello world|Hi world\nValue2=good bye\n"
    "[Test]\nValue1=b,a\nValue2=c\n";

class ChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.SetInstallation(folder.Path(), "quorvane");
        store.options.TempDir = folder.File("state");
        store.options.TryCount = 3;
        folder.Write("Text/choice.ini", kIni);
        sounds.play = [this](const std::string& name, int number) {
            played.push_back(name + " " + std::to_string(number));
        };
        sounds.lookup = [](const std::string& name, int, TSoundRec&) {
            return name == "house" || name == "mouse" ? 0 : -1;
        };
        Open();
    }
    // The page opens: the record's key, then the exercise file.
    void Open(const std::string& attributes = "~Count=4~ScriptResultTest=ShowTyped()") {
        exercise = std::make_unique<TPhonAudi_1>(store, content, &popup, sounds);
        content.scripts.clear();
        Send("#_initAEx1" + attributes);
        Send("#_initAEx1F=" + folder.File("Text/choice.htm") + attributes);
    }
    void Send(const std::string& command) { EXPECT_TRUE(exercise->HandleCommand(page + command)); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) exercise->Tick();
    }
    std::vector<std::string> Scripts() {
        std::vector<std::string> out = content.scripts;
        content.scripts.clear();
        return out;
    }
    // The page's record, kept under its key and the answers of its file.
    std::string Stored() { return store.ReadExerciseStat("AudiEx1", exercise->Stat.Key); }

    // The statistics a test queued are written before its folder goes.
    void TearDown() override { FileWriter().Drain(); }
    test::TempFolder folder;
    TPhonVar store;
    RecordingBoxes boxes;
    // Installed after boxes exists and removed before it goes, since members are destroyed in
    // reverse order.
    ScopedBoxes installed{boxes};
    FakePane content, popup;
    std::vector<std::string> played;
    ExerciseSounds sounds;
    // Declared after the store, the panes and the sounds it is built from, so it is destroyed
    // before them.
    std::unique_ptr<TPhonAudi_1> exercise;
    std::string page = "file://" + folder.File("Text/choice.htm");
};

TEST_F(ChoiceTest, KindZeroPlaysTheItemAfterTheDelay) {
    // DelayPlay=3 starts a countdown of three ticks. Two pass, q2 replaces q1, and the third tick
    // plays q2's sound, mouse.
    Send("#_playAEx1=q1");
    Ticks(2);
    Send("#_playAEx1=q2");  // the countdown runs on, for the item current at its end
    Ticks(1);
    EXPECT_EQ(played, std::vector<std::string>{"mouse -1"});
    Send("#_playAEx1=q1");
    Ticks(1);
    Send("#_clickAEx1=B|anything");  // checked against q1 at once, letter case aside
    EXPECT_TRUE(exercise->CurrentItem.empty());
    Ticks(5);
    EXPECT_EQ(played.size(), 1u);  // q1 is no longer current: nothing plays
    EXPECT_EQ(Scripts(), std::vector<std::string>{"ShowChoice(\"q1\",1)"});
    // Kind 0, q1 right; the two empty fields are the texts, which this kind of answer does not
    // have.
    EXPECT_EQ(Stored(), "0|q1#Y##");
    Send("#_clickAEx1=b");  // no current item: nothing checked
    EXPECT_TRUE(Scripts().empty());
}

TEST_F(ChoiceTest, KindsOneAndTwoCompareTheAnswerWithTheId) {
    struct {
        const char* command;
        const char* script;
    } cases[] = {
        {"#_clickCEx1=q1|B", "ShowChoice(\"q1\",1)"},
        {"#_clickCEx1=q1|b ", "ShowChoice(\"q1\",-1)"},  // a trailing space counts
        {"#_clickBEx1=q2|a|мышка", "ShowChoice(\"q2\",1,\"мышка\",\"&#1084;&#1099;&#1096;&#1100;\")"},
        {"#_clickBEx1=q1|a|it's", "ShowChoice(\"q1\",-1,\"it\\'s\",\"&#1076;&#1086;&#1084;\")"},
    };
    // The cases build on each other: q1 is answered three times and keeps one entry, in its first
    // place, with the last result. That is why q1 stands before q2 in the record below.
    for (const auto& c : cases) {
        Send(c.command);
        EXPECT_EQ(Scripts(), std::vector<std::string>{c.script}) << c.command;
    }
    // The kind is that of the last answer, 1 for "#_clickBEx1". The record keeps the right answer
    // as plain text; the character references are made only for the script.
    EXPECT_EQ(Stored(), "1|q1#N#it's#дом;q2#Y#мышка#мышь");
}

TEST_F(ChoiceTest, ReopenedPageReplaysByTheStoredKind) {
    Send("#_clickBEx1=q2|a|мышка");
    Send("#_clickBEx1=q1|x|дым");
    Open();
    EXPECT_EQ(Scripts(), (std::vector<std::string>{
                             "ShowChoice(\"q2\",1,\"мышка\",\"&#1084;&#1099;&#1096;&#1100;\")",
                             "ShowChoice(\"q1\",-1,\"дым\",\"&#1076;&#1086;&#1084;\")"}));
    // A kind 4 answer: the whole record is replayed as kind 4 from now on.
    Send("#_testtblnew=true");
    Open();
    // Both start commands restart, but the record is known by the answers of
    // the page's exercise file: only the start that has the file replays it
    // (the script of kind 4 needs no exercise file).
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"ShowTyped(\"q2\",1)", "ShowTyped(\"q1\",-1)",
                                                   "ShowTyped(\"Test\",1)"}));
}

TEST_F(ChoiceTest, TypedLinesAgainstTheirVariants) {
    struct {
        const char* text;
        int result;
    } cases[] = {
        {"Hello, world!", -1},                 // one line where two are wanted
        {"hello world\r\nGood-bye.", 1},       // the first variant, punctuation aside
        {"Hi world\nGood bye", 1},             // the second variant
        {"Hi world\rgood buy", -1},            // the second line wrong
        {"", -1},                              // nothing typed
        {"hello world\ngood bye\nextra", -1},  // one line too many
    };
    // The command names the element, not the text, so the typed lines have to be in the pane
    // first. As the cases show, "\r\n", "\n" and "\r" each end a line, and a hyphen may stand for
    // the space in "good bye".
    for (const auto& c : cases) {
        content.elements["typed"] = {ElementKind::TextArea, {}, c.text};
        Send("#_clickDEx1=t1|typed");
        EXPECT_EQ(Scripts(), std::vector<std::string>{"ShowTyped(\"t1\"," + std::to_string(c.result) + ")"})
            << c.text;
    }
    Send("#_clickDEx1=t1|nosuch");  // no element: wrong
    EXPECT_EQ(Scripts(), std::vector<std::string>{"ShowTyped(\"t1\",-1)"});
}

TEST_F(ChoiceTest, TableRowsHoldTheirCellsInAnyOrder) {
    struct {
        const char* rows;
        int result;
    } cases[] = {
        {"a,b;c", 1}, {" b , a ;c;", 1}, {"a,a;c", 1},  // membership only
        {"a;c", -1},                                    // too few cells
        {"a,B;c", -1},                                  // letter case counts
        {"a,b;d", -1},  {"", -1},
    };
    // The wanted rows are {b,a} and {c}. "a,a;c" passes because the row has two cells and each is
    // among the wanted ones; "a;c" fails on the number of cells. Spaces around a cell and a ";" at
    // the end do not matter.
    for (const auto& c : cases) {
        Send(std::string("#_testtbl=") + c.rows);
        EXPECT_EQ(Scripts(), std::vector<std::string>{"ShowTyped(\"Test\"," + std::to_string(c.result) + ")"})
            << c.rows;
    }
}

TEST_F(ChoiceTest, CheckBoxTestCountsItsTries) {
    // The page's TryCount=2 wins over the 3 set in the store's options.
    Open("~Count=4~ScriptResultTest=ShowTyped()~TryCount=2");
    Send("#_testtblnew=true");
    EXPECT_EQ(Scripts(), std::vector<std::string>{"ShowTyped(\"Test\",1)"});
    // The second and last try. The value is compared exactly, so "True" is wrong, and the boxes
    // are locked before the result is shown.
    Send("#_testtblnew=True");
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"LockCheckBox();", "ShowTyped(\"Test\",-1)"}));
    // A third try is accepted as a command but changes nothing: no script runs, and the N of the
    // second try stays.
    Send("#_testtblnew=true");
    EXPECT_TRUE(Scripts().empty());
    EXPECT_EQ(Stored(), "4|Test#N##");
}

TEST_F(ChoiceTest, ReportsTotals) {
    store.options.ShowStatAudiEx1Script = "ShowStat()";
    Send("#_clickCEx1=q1|b");
    // The Id of q2 is a, so this is the one wrong answer of the three.
    Send("#_clickCEx1=q2|b");
    Send("#_clickCEx1=q3|c");
    Send("#_getstatAudiEx1");
    ASSERT_EQ(popup.scripts.size(), 1u);
    const std::string user = "\"" + store.StatisticsUserName() + "\"";
    // Count=4 from the page, two right, one wrong; the item not answered is in neither number. The
    // report goes to the popup, not to the exercise's own page.
    EXPECT_EQ(popup.scripts[0], "ShowStat(" + user + ",4,2,1)");
    // Totals given with the command replace the counted ones: 10 in all and 7 right leave 3 wrong.
    Send("#_testtblnew=true~RightCount=7~Count=10");
    Send("#_getstatAudiEx1");
    EXPECT_EQ(popup.scripts[1], "ShowStat(" + user + ",10,7,3)");
}

TEST_F(ChoiceTest, ResetOfOneItemAndOfAll) {
    Send("#_clearAEx1=q2");  // an empty record: nothing
    EXPECT_TRUE(Scripts().empty());
    EXPECT_EQ(Stored(), "");
    Send("#_clickCEx1=q1|b");
    // Called only to discard the script of the answer above.
    Scripts();
    Send("#_clearAEx1= q2 ");
    EXPECT_EQ(Scripts(), std::vector<std::string>{"ShowChoice(\"q2\",0)"});
    // An item never answered still gets an entry, with S and no texts, and the page is told result
    // 0. The spaces around q2 in the command were trimmed.
    EXPECT_EQ(Stored(), "2|q1#Y##;q2#S##");
    Send("#_clearAEx1=all");
    // Clearing all removes the items but keeps the record with its kind.
    EXPECT_EQ(Stored(), "2|");
}

TEST_F(ChoiceTest, ResetOnStartClearsThisPagesRecordOnly) {
    Send("#_clickCEx1=q1|b");
    // The page in the address decides which record is used, so one exercise object serves both
    // pages here.
    const std::string other = "file://" + folder.File("Text/other.htm");
    exercise->HandleCommand(other + "#_initAEx1~Count=1~ScriptResultTest=S()");
    exercise->HandleCommand(other + "#_testtblnew=true");
    // Back on the first page, which asks for a fresh start.
    Send("#_initAEx1~Count=4~ScriptResultTest=ShowTyped()~ResetStat=1");
    // Emptied like "all", with the kind of the last answer given, 4, although that answer was on
    // the other page.
    EXPECT_EQ(Stored(), "4|");
    EXPECT_EQ(store.ReadExerciseStat("AudiEx1", "Text/other.htm"), "4|Test#Y##");
}

// An edition whose exercise file asks other answers keeps its own record;
// the first edition's stays for it. A record an earlier version kept under
// the page alone is taken over by the edition that opens it.
TEST_F(ChoiceTest, RecordsAreKnownByTheAnswersOfTheirFile) {
    Send("#_clickCEx1=q1|b");
    const std::string first = exercise->Stat.Key;
    ASSERT_EQ(first.rfind("Text/choice.htm|", 0), 0u) << first;
    std::string changed = kIni;
    changed.replace(changed.find("Id=b"), 4, "Id=d");
    folder.Write("Text/choice.ini", changed);
    Open();
    EXPECT_NE(exercise->Stat.Key, first);
    EXPECT_TRUE(Scripts().empty());
    EXPECT_EQ(store.ReadExerciseStat("AudiEx1", first), "2|q1#Y##");
    // A new sound for an item asks nothing new.
    std::string resounded = kIni;
    resounded.replace(resounded.find("Play=house"), 10, "Play=home");
    folder.Write("Text/choice.ini", resounded);
    Open();
    EXPECT_EQ(exercise->Stat.Key, first);
    EXPECT_EQ(Scripts(), std::vector<std::string>{"ShowChoice(\"q1\",1)"});

    store.WriteExerciseStat("AudiEx1", "Text/choice.htm", "2|q2#N##");
    store.WriteExerciseStat("AudiEx1", first, "");
    Open();
    EXPECT_EQ(Scripts(), std::vector<std::string>{"ShowChoice(\"q2\",-1)"});
    EXPECT_EQ(Stored(), "2|q2#N##");
    EXPECT_EQ(store.ReadExerciseStat("AudiEx1", "Text/choice.htm"), "");
}

TEST_F(ChoiceTest, TheQueryOfThePageIsPartOfTheKey) {
    page = "file://" + folder.File("Text/choice.htm") + "?set=2";
    Open();
    Send("#_clickCEx1=q1|b");
    ASSERT_EQ(exercise->Stat.Key.rfind("Text/choice.htm?set=2|", 0), 0u) << exercise->Stat.Key;
    page = "file://" + folder.File("Text/choice.htm") + "?set=3";
    Open();
    EXPECT_TRUE(Scripts().empty());
    page = "file://" + folder.File("Text/choice.htm") + "?set=2";
    Open();
    EXPECT_EQ(Scripts(), std::vector<std::string>{"ShowChoice(\"q1\",1)"});
}

TEST_F(ChoiceTest, BadItemsAreNamedAndNothingRecordedIsLost) {
    Send("#_clickCEx1=q1|b");
    Send("#_clickCEx1=q9|b");  // the exercise file has no such item
    EXPECT_TRUE(Console().Contains("Choice: " + folder.File("Text/choice.htm") +
                                   ": the exercise file has no item \"q9\""));
    EXPECT_EQ(Stored(), "2|q1#Y##");
    Send("#_playAEx1=q3");  // a sound the base lacks
    Ticks(3);
    EXPECT_TRUE(played.empty());
    EXPECT_TRUE(Console().Contains("the sound base lacks \"nosuch\" (item q3)"));
    // Texts that would break the record's separators.
    Send("#_clickBEx1=q2|a|x#y;z|w");
    EXPECT_EQ(Stored(), "1|q1#Y##;q2#Y#x y z#мышь");

    // A record of a kind this program does not know is kept and not replayed.
    store.WriteExerciseStat("AudiEx1", exercise->Stat.Key, "7|q1#Y#a#b");
    Open();
    EXPECT_TRUE(Scripts().empty());
    EXPECT_TRUE(Console().Contains("item \"q1\" was recorded by an unknown kind 7"));
    EXPECT_EQ(Stored(), "7|q1#Y#a#b");
}

TEST_F(ChoiceTest, MissingFileAndAttributes) {
    // Starts without the attributes that Open would send, so each missing one is reported in a box
    // of its own, before the missing file.
    exercise = std::make_unique<TPhonAudi_1>(store, content, &popup, sounds);
    Send("#_initAEx1F=" + folder.File("Text/none.htm"));
    std::vector<std::string> texts;
    for (const auto& box : boxes.shown) texts.push_back(box.text);
    // The exercise file is looked for beside the page, under the same name with .ini for .htm.
    EXPECT_EQ(texts, (std::vector<std::string>{"com_initAEx1F >>> Count", "com_initAEx1F >>> ScriptResultTest",
                                                "Ini file not found\r" + folder.File("Text/none.ini")}));
    Send("#_clickCEx1=q1|b");  // no exercise file: nothing
    EXPECT_TRUE(content.scripts.empty());
    EXPECT_EQ(Stored(), "");
}

}  // namespace
}  // namespace qrv
