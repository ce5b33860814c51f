/*
 * Checks the parser that turns the text of a drive script into a list of typed lines, or into one
 * error that names the line. Nothing is carried out here: the tests look only at the parsed
 * fields. Each action decides how the rest of its line is split among pane, argument, text,
 * numbers and milliseconds, and which panes it accepts. The first four tests cover accepted lines
 * by area, and the last covers the exact wording of refusals.
 */
#include "shell/drive_script.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(DriveScriptTest, ReadsEveryLineKind) {
    DriveScript script = ParseDriveScript(
        "# a tour\n"
        "wait-load content\n"
        "wait-load top 800\n"
        "navigate content #_text=Урок 1\n"
        "click top btnMenu\n"
        "type content answer1 a cat  sat\n"
        "eval content document.title = 'x'\n"
        "wait 250\n"
        "wait-for content document.readyState == 'complete' 3000\n"
        "expect top document.getElementById('t').textContent = 05:00\n"
        "expect content ''.trim() = \n"
        "expect-log Test: com_stoprecord\n"
        "expect-file stat.ini\n"
        "snapshot window out/a.png\n"
        "snapshot popup out/b.png\n"
        "print content window.samples.join(' ')\n"
        "quit\n");
    ASSERT_EQ(script.error, "");
    // Seventeen lines of text give sixteen entries, as the comment line yields none. The size is
    // asserted before any indexing, so a short result ends the test instead of reading past the
    // end.
    ASSERT_EQ(script.lines.size(), 16u);
    EXPECT_EQ(script.lines[0].action, DriveAction::WaitLoad);
    // 5000 is the wait when the line gives no time; the next line gives its own 800.
    EXPECT_EQ(script.lines[0].milliseconds, 5000);
    // Numbers count lines of the source text from 1, comments included, so the first entry is
    // number 2.
    EXPECT_EQ(script.lines[0].number, 2);
    EXPECT_EQ(script.lines[1].milliseconds, 800);
    // A # opens a comment at the start of a line but is ordinary text inside an argument.
    EXPECT_EQ(script.lines[2].argument, "#_text=Урок 1");
    EXPECT_EQ(script.lines[4].argument, "answer1");
    // The first word after the pane is the target and the rest is the text, with its double space
    // intact.
    EXPECT_EQ(script.lines[4].text, "a cat  sat");
    // For eval the whole rest of the line is script, so " = " does not split it as it does for
    // expect.
    EXPECT_EQ(script.lines[5].argument, "document.title = 'x'");
    EXPECT_EQ(script.lines[6].milliseconds, 250);
    // The last word is taken off as the time limit; the spaces and == before it stay in the
    // expression.
    EXPECT_EQ(script.lines[7].argument, "document.readyState == 'complete'");
    EXPECT_EQ(script.lines[7].milliseconds, 3000);
    EXPECT_EQ(script.lines[8].argument, "document.getElementById('t').textContent");
    EXPECT_EQ(script.lines[8].text, "05:00");
    // Nothing after the " = " is a valid expectation of an empty result, not an error.
    EXPECT_EQ(script.lines[9].text, "");
    EXPECT_EQ(script.lines[10].argument, "Test: com_stoprecord");
    EXPECT_EQ(script.lines[12].pane, "window");
    EXPECT_EQ(script.lines[13].pane, "popup");
    EXPECT_EQ(script.lines[14].action, DriveAction::Print);
    EXPECT_EQ(script.lines[14].argument, "window.samples.join(' ')");
    EXPECT_EQ(script.lines[15].action, DriveAction::Quit);
}

TEST(DriveScriptTest, LinesForTheLogInDialogAndTheDisplayWindow) {
    DriveScript script = ParseDriveScript(
        "wait-window login shown\n"
        "select login CBUserName Анна Петрова\n"
        "type login EditPassWord pass word\n"
        "click login ButtonLogIn\n"
        "expect-box Wrong password\n"
        "expect login StaticText4 = Пользователь\n"
        "close login\n"
        "snapshot login out/login.png\n"
        "wait-window display closed 9000\n"
        "key display Escape\n"
        "click display Panel1\n");
    ASSERT_EQ(script.error, "");
    ASSERT_EQ(script.lines.size(), 11u);
    EXPECT_EQ(script.lines[0].action, DriveAction::WaitWindow);
    // For wait-window the awaited state lands in argument, and the time falls back to 5000 as it
    // does for wait-load.
    EXPECT_EQ(script.lines[0].argument, "shown");
    EXPECT_EQ(script.lines[0].milliseconds, 5000);
    EXPECT_EQ(script.lines[1].action, DriveAction::Select);
    EXPECT_EQ(script.lines[1].argument, "CBUserName");
    // The list's name is a single word, so the item may contain spaces.
    EXPECT_EQ(script.lines[1].text, "Анна Петрова");
    EXPECT_EQ(script.lines[2].pane, "login");
    EXPECT_EQ(script.lines[2].text, "pass word");
    EXPECT_EQ(script.lines[4].action, DriveAction::ExpectBox);
    EXPECT_EQ(script.lines[4].argument, "Wrong password");
    EXPECT_EQ(script.lines[5].text, "Пользователь");
    EXPECT_EQ(script.lines[6].action, DriveAction::Close);
    EXPECT_EQ(script.lines[7].pane, "login");
    EXPECT_EQ(script.lines[8].milliseconds, 9000);
    EXPECT_EQ(script.lines[9].action, DriveAction::Key);
    EXPECT_EQ(script.lines[9].argument, "Escape");
    EXPECT_EQ(script.lines[10].pane, "display");
}

TEST(DriveScriptTest, LinesForTheCourseChooser) {
    DriveScript script = ParseDriveScript(
        "wait-window chooser shown\n"
        "choose not a course #1\n"
        "choose\n"
        "snapshot chooser out/chooser.png\n"
        "key chooser Escape\n"
        "close chooser\n");
    ASSERT_EQ(script.error, "");
    ASSERT_EQ(script.lines.size(), 6u);
    EXPECT_EQ(script.lines[0].pane, "chooser");
    EXPECT_EQ(script.lines[1].action, DriveAction::Choose);
    EXPECT_EQ(script.lines[1].argument, "not a course #1");
    // choose takes no pane: everything after the word is the folder, including spaces and the #.
    EXPECT_EQ(script.lines[1].pane, "");
    // A bare choose is accepted with an empty argument, unlike press, which is refused without
    // one.
    EXPECT_EQ(script.lines[2].argument, "");
    EXPECT_EQ(script.lines[3].pane, "chooser");
    EXPECT_EQ(script.lines[4].action, DriveAction::Key);
    EXPECT_EQ(script.lines[5].action, DriveAction::Close);
}

TEST(DriveScriptTest, RealPointerLinesAndTheWindowsState) {
    DriveScript script = ParseDriveScript(
        "drag top 300 5 120 -80\ndouble-click top 300 5\nexpect-window moved\npress content btnRecord\n"
        "key content s h Return\nexpect-window unframed\nclick chooser course2\n"
        "expect chooser courses = A | B\nkey popup Escape\nwait-window popup closed 2000\n");
    ASSERT_EQ(script.error, "");
    ASSERT_EQ(script.lines.size(), 10u);
    EXPECT_EQ(script.lines[9].action, DriveAction::WaitWindow);
    EXPECT_EQ(script.lines[9].pane, "popup");
    EXPECT_EQ(script.lines[9].milliseconds, 2000);
    EXPECT_EQ(script.lines[3].action, DriveAction::Press);
    EXPECT_EQ(script.lines[3].pane, "content");
    EXPECT_EQ(script.lines[3].argument, "btnRecord");
    EXPECT_EQ(script.lines[4].action, DriveAction::Key);
    EXPECT_EQ(script.lines[4].pane, "content");
    // Several keys on one line stay together as one string; the parser does not split them.
    EXPECT_EQ(script.lines[4].argument, "s h Return");
    EXPECT_EQ(script.lines[5].argument, "unframed");
    EXPECT_EQ(script.lines[6].action, DriveAction::Click);
    EXPECT_EQ(script.lines[6].pane, "chooser");
    EXPECT_EQ(script.lines[7].action, DriveAction::Expect);
    EXPECT_EQ(script.lines[7].argument, "courses");
    EXPECT_EQ(script.lines[7].text, "A | B");
    EXPECT_EQ(script.lines[0].action, DriveAction::Drag);
    EXPECT_EQ(script.lines[0].pane, "top");
    // The order is X, Y, DX, DY, and the offsets may be negative.
    EXPECT_EQ(script.lines[0].numbers, (std::vector<int>{300, 5, 120, -80}));
    EXPECT_EQ(script.lines[1].action, DriveAction::DoubleClick);
    // The same field holds just the two coordinates here, so its length depends on the action.
    EXPECT_EQ(script.lines[1].numbers, (std::vector<int>{300, 5}));
    EXPECT_EQ(script.lines[2].action, DriveAction::ExpectWindow);
    EXPECT_EQ(script.lines[2].argument, "moved");
}

TEST(DriveScriptTest, ErrorsNameTheLine) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"wait 10\nfly away\n", "line 2: unknown action 'fly'"},
        {"click sidebar x\n", "line 1: unknown pane 'sidebar'"},
        {"\n\nwait soon\n", "line 3: wait needs a time in milliseconds"},
        {"expect top 1 + 1\n", "line 1: expect needs 'JS = TEXT'"},
        {"snapshot content\n", "line 1: snapshot needs a file name"},
        {"snapshot window\n", "line 1: snapshot needs a file name"},
        {"select content CBUserName Ann\n", "line 1: unknown pane 'content'"},
        {"type display x y\n", "line 1: unknown pane 'display'"},
        {"key window Escape\n", "line 1: unknown pane 'window'"},
        {"key display\n", "line 1: key needs a key name"},
        {"wait-window login open\n", "line 1: wait-window needs 'shown' or 'closed'"},
        {"select login CBUserName\n", "line 1: select needs a list and an item"},
        {"expect-box\n", "line 1: expect-box needs a text"},
        {"close content\n", "line 1: unknown pane 'content'"},
        {"wait-window content shown\n", "line 1: unknown pane 'content'"},
        {"press login ButtonLogIn\n", "line 1: unknown pane 'login'"},
        {"press content\n", "line 1: press needs an argument"},
        {"select chooser x y\n", "line 1: unknown pane 'chooser'"},
        {"drag top 1 2 3\n", "line 1: drag needs X Y DX DY"},
        {"drag top 1 2 3 x\n", "line 1: drag: 'x' is not a whole number"},
        {"double-click login 1 2\n", "line 1: unknown pane 'login'"},
        {"expect-window closed\n",
         "line 1: expect-window needs 'moved', 'still', 'maximized', 'normal', 'minimized', 'framed' or "
         "'unframed'"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDriveScript(c.text).error, c.error) << c.text;
    EXPECT_EQ(ParseDriveScript("wait 10\neval top " + std::string(2 << 20, 'x')).error,
              "line 2: longer than 1048576 bytes; the script is not run");
}

}  // namespace
}  // namespace qrv
