/*
 * Checks how message text is made fit for a terminal: first TerminalText alone over a table of
 * inputs, then the two paths that end at standard error, StderrBoxes and ReportError, with the
 * stream captured.
 */
#include "platform/terminal_text.h"

#include "platform/event_guard.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(TerminalTextTest, CarriageReturnsAndControlCharacters) {
    // A lone carriage return becomes a space and one before a line feed is dropped. Bell and
    // escape turn into question marks, so "\x1b[2J" prints as "?[2J" and cannot clear the screen.
    struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"Can not open file!\r/x/a.wav", "Can not open file! /x/a.wav"},
        {"first\r\nsecond", "first\nsecond"},
        {"tab\tand\nbreak stay", "tab\tand\nbreak stay"},
        {"bell\a escape\x1b[2J", "bell? escape?[2J"},
        {"Не найден файл\rслова.wav", "Не найден файл слова.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalText(c.text), c.line) << c.text;
}

// What reaches standard error: a message box while driving, an error report.
TEST(TerminalTextTest, StandardErrorGetsNoCarriageReturn) {
    StderrBoxes boxes;
    testing::internal::CaptureStderr();
    boxes.Show({"Can not open file!\r/x/a.wav", "Cap\rtion", BoxKind::Warning, BoxButtons::Ok});
    ReportError("page\rcommand", "Can not open file!\r/x/b.wav");
    // Fetching the text also ends the capture, so both calls have to come before it.
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.find('\r'), std::string::npos) << written;
    EXPECT_NE(written.find("Can not open file! /x/a.wav"), std::string::npos) << written;
    EXPECT_NE(written.find("Can not open file! /x/b.wav"), std::string::npos) << written;
}

}  // namespace
}  // namespace qrv
