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
        "quit\n");
    ASSERT_EQ(script.error, "");
    ASSERT_EQ(script.lines.size(), 15u);
    EXPECT_EQ(script.lines[0].action, DriveAction::WaitLoad);
    EXPECT_EQ(script.lines[0].milliseconds, 5000);
    EXPECT_EQ(script.lines[0].number, 2);
    EXPECT_EQ(script.lines[1].milliseconds, 800);
    EXPECT_EQ(script.lines[2].argument, "#_text=Урок 1");
    EXPECT_EQ(script.lines[4].argument, "answer1");
    EXPECT_EQ(script.lines[4].text, "a cat  sat");
    EXPECT_EQ(script.lines[5].argument, "document.title = 'x'");
    EXPECT_EQ(script.lines[6].milliseconds, 250);
    EXPECT_EQ(script.lines[7].argument, "document.readyState == 'complete'");
    EXPECT_EQ(script.lines[7].milliseconds, 3000);
    EXPECT_EQ(script.lines[8].argument, "document.getElementById('t').textContent");
    EXPECT_EQ(script.lines[8].text, "05:00");
    EXPECT_EQ(script.lines[9].text, "");
    EXPECT_EQ(script.lines[10].argument, "Test: com_stoprecord");
    EXPECT_EQ(script.lines[12].pane, "window");
    EXPECT_EQ(script.lines[13].pane, "popup");
    EXPECT_EQ(script.lines[14].action, DriveAction::Quit);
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
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDriveScript(c.text).error, c.error) << c.text;
    EXPECT_EQ(ParseDriveScript("wait 10\neval top " + std::string(2 << 20, 'x')).error,
              "line 2: longer than 1048576 bytes; the script is not run");
}

}  // namespace
}  // namespace qrv
