/*
 * Each test sends TPhonEx1 commands written as page addresses, a "#_" command with "~" parameters,
 * and then looks at what they left behind: the scripts run on the fake pane, the values in its
 * elements, and the record in the statistics store. An _initEx1new command has to come before the
 * first _clicknew, because it settles the key under which results are kept and replays any record
 * found there. A _clicknew then judges one block of fields, shows the outcome and saves it. Fields
 * put on the pane before the start shape the key, so the order of AddInput and Start matters.
 */
#include "exercises/text_entry.h"

#include "../course/fake_pane.h"
#include "platform/message_box.h"
#include "platform/write_queue.h"
#include "shell/phon_var.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

using test::FakePane;

// Declaration order counts here: exercise is built from store, content and popup, installed from
// boxes, and page from folder, so each must follow what it uses. Destruction runs the other way
// round, which keeps those objects alive as long as their users.
class TextEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.SetInstallation(folder.Path(), "quorvane");
        store.options.TempDir = folder.File("state");
        // Three tries make the third check of a block the last one; the loops that run two checks
        // below depend on this number.
        store.options.TryCount = 3;
    }
    // The Page value ends up at the end of the key, so Page=1 on Text/p1.htm gives "Text/p1.htm1".
    // A failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
    void Start(const std::string& extra = "") {
        ASSERT_TRUE(exercise.HandleCommand(page + "#_initEx1new~Count=2~Page=1" + extra));
    }
    // Hands over the scripts gathered since the last call and empties the list, so a bare call is
    // how a test drops the output of earlier steps.
    std::vector<std::string> Scripts() {
        std::vector<std::string> out = content.scripts;
        content.scripts.clear();
        return out;
    }
    // The statistics a test queued are written before its folder goes.
    void TearDown() override { FileWriter().Drain(); }
    test::TempFolder folder;
    TPhonVar store;
    RecordingBoxes boxes;
    ScopedBoxes installed{boxes};
    FakePane content, popup;
    TPhonEx1 exercise{store, content, &popup};
    std::string page = "file://" + folder.File("Text/p1.htm");
};

TEST_F(TextEntryTest, AnswerNormalisationAndVariants) {
    // The digit after Y is the variant that matched, counted from 1, and the last match wins: "a"
    // against "a|b|a" gives Y3. A "~" in the right answer stands for a line break; blanks at the
    // ends and round breaks are dropped, and inner runs shrink to one.
    struct {
        const char* right;
        const char* answer;
        const char* state;
    } cases[] = {
        {"house|home", " home ", "Y2"},
        {"a|b|a", "a", "Y3"},
        {"home", "Home", "N1"},  // letter case counts
        {"one~two", "one\r\ntwo", "Y1"},
        {"one~two", "one \r\n  two", "Y1"},
        {"ice cream", "ice   cream", "Y1"},
        {"x", "", "N1"},
    };
    Start();
    int block = 0;
    for (const auto& c : cases) {
        // A field of its own each time: tries are counted per first field.
        std::string name = "b" + std::to_string(++block), id = "e" + std::to_string(block);
        content.AddInput(id, c.right, c.answer);
        exercise.HandleCommand(page + "#_clicknew=" + name + "~Edits=" + id);
        const auto* fields = exercise.Stat.BlockFields(name);
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ((*fields)[0].second, c.state) << c.right << " / " << c.answer;
    }
}

TEST_F(TextEntryTest, CheckShowsFieldsAndBlockThroughThePageScripts) {
    Start();
    content.AddInput("e1", "house|home", " home ");
    content.AddInput("e2", "cat", "dog");
    Scripts();
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1,e2");
    // In SetFieldState the second argument is -1 for a right field and the third is -1 while the
    // field stays open. So e1 is right and closed (-1,0), e2 wrong and open (0,-1). One wrong
    // field makes the whole block wrong, hence SetLampa with -1.
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"SetFieldState(\"e1\",-1,0);",
                                                   "SetFieldState(\"e2\",0,-1);", "SetLampa(\"b1\",-1);"}));
    EXPECT_EQ(content.elements["e1"].value, "home");  // a right field shows its variant
    EXPECT_EQ(content.elements["e2"].value, "dog");   // a wrong one with tries left stays as typed
    EXPECT_EQ(content.reads, 1);                      // one read for the whole block
    // No field was on the pane at the start, so the key is the bare page with its number and has
    // no "|" part.
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "Text/p1.htm1"), "name=b1,right=N,e1=Y2,e2=N1,;");
}

TEST_F(TextEntryTest, TriesRunOutOnTheLastCheck) {
    Start();
    content.AddInput("e1", "cat|kitten", "dog");
    for (int check = 1; check <= 2; ++check) {
        exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1");
        EXPECT_EQ(content.elements["e1"].value, "dog") << check;
    }
    // Clears what the first two checks ran, so that front() below belongs to the third.
    Scripts();
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1");
    EXPECT_EQ(content.elements["e1"].value, "cat");  // the third fills variant 1 and closes it
    EXPECT_EQ(Scripts().front(), "SetFieldState(\"e1\",0,0);");
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1");
    EXPECT_TRUE(Scripts().empty());  // a fourth does nothing at all

    store.options.TryCount = 0;
    Start();
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1");
    // The two scripts are the field and the lamp of b1, replayed from its saved record. With
    // TryCount 0 the check itself adds none.
    EXPECT_EQ(Scripts().size(), 0u + 2);  // only the replay of the start
}

TEST_F(TextEntryTest, TheLastCheckFillsAndClosesEveryWrongField) {
    Start();
    content.AddInput("e1", "cat", "dog");
    content.AddInput("e2", "ship", "shop");
    content.AddInput("e3", "goat", "goat");
    for (int check = 1; check <= 2; ++check) exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1,e2,e3");
    EXPECT_EQ(content.elements["e2"].value, "shop");
    Scripts();
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1,e2,e3");
    EXPECT_EQ(content.elements["e1"].value, "cat");
    EXPECT_EQ(content.elements["e2"].value, "ship");
    // Filling in the right answers does not earn the block: e1 and e2 are closed as wrong (0,0)
    // and the lamp stays at -1, although the pane now shows three correct words.
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"SetFieldState(\"e1\",0,0);", "SetFieldState(\"e2\",0,0);",
                                                   "SetFieldState(\"e3\",-1,0);", "SetLampa(\"b1\",-1);"}));
}

TEST_F(TextEntryTest, MultiLineAnswerInATextArea) {
    Start();
    // Both areas must match for the block to be Y, so "\n" and "\r\n" count as the same break and
    // the trailing one in t2 is ignored.
    content.elements["t1"] = {ElementKind::TextArea, {{"right", "one~two"}, {"def", ""}}, "one\ntwo"};
    content.elements["t2"] = {ElementKind::TextArea, {{"right", "one~two"}, {"def", ""}}, "one\r\ntwo\n"};
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=t1,t2");
    EXPECT_EQ(exercise.Stat.GetBlockResult("b1"), "Y");
}

TEST_F(TextEntryTest, NoRepeatRefusesTheSameAnswerTwice) {
    Start();
    content.AddInput("e1", "cat|dog", "cat");
    content.AddInput("e2", "cat|dog", "CAT");
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1,e2~norepeat=1");
    EXPECT_EQ((*exercise.Stat.BlockFields("b1"))[0].second, "Y1");
    EXPECT_EQ((*exercise.Stat.BlockFields("b1"))[1].second, "N1");
    EXPECT_EQ(exercise.Stat.GetBlockResult("b1"), "N");
}

TEST_F(TextEntryTest, ReplayOnReopening) {
    store.WriteExerciseStat("Grammatics", "Text/p1.htm1", "name=b1,right=Y,e1=Y1,;name=b2,right=N,e3=N1,;");
    content.AddInput("e1", "first|second", "", "?");
    content.AddInput("e3", "x", "typed", "?");
    Start();
    // Replay restores text only for right fields: Y1 picks variant 1, "first". The wrong e3 keeps
    // "typed" and stays open. The lamp is 1 for a right block and -1 for a wrong one.
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"SetFieldState(\"e1\",-1,0);", "SetLampa(\"b1\",1);",
                                                   "SetFieldState(\"e3\",0,-1);", "SetLampa(\"b2\",-1);"}));
    EXPECT_EQ(content.elements["e1"].value, "first");
    EXPECT_EQ(content.elements["e3"].value, "typed");
}

// Two editions of a page, the second with other right answers: each keeps
// its own record; the first's is not shown on the second, nor lost.
TEST_F(TextEntryTest, AnEditionWithOtherAnswersHasItsOwnRecord) {
    // The field is added before the start because its right answers supply the part of the key
    // after "|".
    content.AddInput("e1", "ship", "ship");
    Start();
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1");
    const std::string first = exercise.Stat.Key;
    ASSERT_EQ(first.rfind("Text/p1.htm1|", 0), 0u) << first;

    content.AddInput("e1", "boat", "");  // the second edition
    TPhonEx1 second{store, content, &popup};
    Scripts();
    ASSERT_TRUE(second.HandleCommand(page + "#_initEx1new~Count=1~Page=1"));
    EXPECT_NE(second.Stat.Key, first);
    EXPECT_TRUE(Scripts().empty());  // nothing shown as answered
    EXPECT_EQ(content.elements["e1"].value, "");
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", first), "name=b1,right=Y,e1=Y1,;");  // kept

    // Blanks around the answers change nothing.
    content.AddInput("e1", "  ship ", "");
    // A new object holds no results in memory, so the replay below can only come from the store.
    TPhonEx1 again{store, content, &popup};
    ASSERT_TRUE(again.HandleCommand(page + "#_initEx1new~Count=1~Page=1"));
    EXPECT_EQ(again.Stat.Key, first);
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"SetFieldState(\"e1\",-1,0);", "SetLampa(\"b1\",1);"}));
}

// A record an earlier version kept under the page alone is this edition's
// from now on; another edition does not take it too.
TEST_F(TextEntryTest, AnEarlierVersionsRecordIsTakenOver) {
    store.WriteExerciseStat("Grammatics", "Text/p1.htm1", "name=b1,right=Y,e1=Y1,;");
    content.AddInput("e1", "ship", "");
    Start();
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"SetFieldState(\"e1\",-1,0);", "SetLampa(\"b1\",1);"}));
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", exercise.Stat.Key), "name=b1,right=Y,e1=Y1,;");
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "Text/p1.htm1"), "");
    content.AddInput("e1", "boat", "");
    // The first start moved the record from the bare key to the edition's own, so nothing is left
    // there for "boat" to pick up.
    Start();
    EXPECT_TRUE(Scripts().empty());
}

// One page file, two exercises by its query ("?lesson=2", "?lesson=3").
TEST_F(TextEntryTest, TheQueryOfThePageIsPartOfTheKey) {
    content.AddInput("e1", "ship", "ship");
    const std::string lesson2 = "file://" + folder.File("Text/p1.htm") + "?lesson=2";
    const std::string lesson3 = "file://" + folder.File("Text/p1.htm") + "?lesson=3";
    ASSERT_TRUE(exercise.HandleCommand(lesson2 + "#_initEx1new~Count=1~Page=1"));
    // The "21" is lesson 2 followed by page number 1.
    EXPECT_EQ(exercise.Stat.Key.rfind("Text/p1.htm?lesson=21|", 0), 0u) << exercise.Stat.Key;
    exercise.HandleCommand(lesson2 + "#_clicknew=b1~Edits=e1");
    FileWriter().Drain();
    Scripts();
    ASSERT_TRUE(exercise.HandleCommand(lesson3 + "#_initEx1new~Count=1~Page=1"));
    EXPECT_TRUE(Scripts().empty());
    ASSERT_TRUE(exercise.HandleCommand(lesson2 + "#_initEx1new~Count=1~Page=1"));
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"SetFieldState(\"e1\",-1,0);", "SetLampa(\"b1\",1);"}));
}

TEST_F(TextEntryTest, ResetsAndMessages) {
    Start();
    content.AddInput("e1", "a", "a", "def");
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1");
    Scripts();
    // The value "all" resets fields to their default text and turns the lamp to 0 but keeps the
    // blocks; the value "x" below forgets the blocks and runs no script.
    exercise.HandleCommand(page + "#_clear=all");
    EXPECT_EQ(Scripts(), (std::vector<std::string>{"SetFieldState(\"e1\",0,-1);", "SetLampa(\"b1\",0);"}));
    EXPECT_EQ(content.elements["e1"].value, "def");
    exercise.HandleCommand(page + "#_clear=x");
    EXPECT_TRUE(Scripts().empty());
    EXPECT_EQ(exercise.Stat.BlockCount(), 0);

    exercise.HandleCommand(page + "#_clicknew=b1~Edits=");
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "com_clicknew >>> Edits");
    exercise.HandleCommand(page + "#_initEx1new");
    // One command lacks both parameters and raises two messages, count first and page second,
    // hence the look at the last but one.
    EXPECT_EQ(boxes.shown[boxes.shown.size() - 2].text, "В упражнении нет аттрибута count");
    EXPECT_EQ(boxes.shown.back().text, "В упражнении нет аттрибута page");
    EXPECT_FALSE(exercise.HandleCommand(page + "#_text=x"));
}

TEST_F(TextEntryTest, InsertAppendsToPlainTextInputsOnly) {
    content.AddInput("f1", "", "x");
    // The text after "|" is decoded and then appended: "x" plus "a b" gives "xa b". No start is
    // needed for this command.
    exercise.HandleCommand(page + "#_ins=f1|a%20b");
    EXPECT_EQ(content.elements["f1"].value, "xa b");
    content.elements["f1"].readOnly = true;
    exercise.HandleCommand(page + "#_ins=f1|c");
    EXPECT_EQ(content.elements["f1"].value, "xa b");
    content.elements["t1"] = {ElementKind::TextArea, {}, "t", false};
    exercise.HandleCommand(page + "#_ins=t1|c");
    EXPECT_EQ(content.elements["t1"].value, "t");
}

TEST_F(TextEntryTest, ReportGoesToThePopUp) {
    store.options.ShowStatEx1Script = "ShowStat()";
    Start();
    content.AddInput("e1", "a", "a");
    content.AddInput("e2", "a", "b");
    exercise.HandleCommand(page + "#_clicknew=b1~Edits=e1");
    exercise.HandleCommand(page + "#_clicknew=b2~Edits=e2");
    exercise.HandleCommand(page + "#_getstatEx1");
    ASSERT_FALSE(popup.scripts.empty());
    // The arguments go between the parentheses of the configured script: the user's name, then 2
    // blocks, 1 right and 1 wrong.
    EXPECT_EQ(popup.scripts.back(), "ShowStat(\"" + store.StatisticsUserName() + "\",2,1,1)");
}

TEST_F(TextEntryTest, TypedTextCannotEndTheScriptLiteral) {
    Start();
    Scripts();
    // The block name carries a quote and a parenthesis; the quotes must come out with backslashes
    // so that the name remains a single string argument. No field e1 is on the pane, and the block
    // counts as wrong.
    exercise.HandleCommand(page + "#_clicknew=b\");alert(1);(\"~Edits=e1");
    EXPECT_EQ(Scripts().back(), "SetLampa(\"b\\\");alert(1);(\\\"\",-1);");
}

}  // namespace
}  // namespace qrv
