/*
 * Checks the console log: the form of a line, the notices to its observer, and the copy it echoes
 * to standard error. Each test makes its own ConsoleLog, so no lines carry over between them.
 * Logging stores the line, tells the observer and echoes it if the echo setting lets it through.
 */
#include "shell/console_log.h"

#include <gtest/gtest.h>

#include <regex>

namespace qrv {
namespace {

TEST(ConsoleLogTest, LineIsTickCountArrowAndText) {
    // The largest 32-bit tick count has to print unsigned, not as -1.
    EXPECT_EQ(FormatConsoleLine(4294967295u, "Test: com_stoprecord"), "4294967295> Test: com_stoprecord");
    ConsoleLog log;
    log.Log("Test: com_stoprecord", clWhite);
    ASSERT_EQ(log.Lines().size(), 1u);
    // The tick count differs from run to run, so the pattern asks only for digits before the
    // arrow.
    EXPECT_TRUE(std::regex_match(log.Lines()[0].text, std::regex(R"(\d+> Test: com_stoprecord)")));
    EXPECT_EQ(log.Lines()[0].color, clWhite);
}

TEST(ConsoleLogTest, ClearEmptiesAndLaterLinesAddAsBefore) {
    ConsoleLog log;
    std::vector<std::string> seen;
    int clears = 0;
    // The observer gets a line for each one added and a null pointer when the log is cleared, so
    // it must test the pointer before reading it. The text is copied to outlast the clear.
    log.SetObserver([&](const ConsoleLine* line) {
        if (line)
            seen.push_back(line->text);
        else
            ++clears;
    });
    log.Log("one", clWhite);
    log.Log("device failed", clRed);
    log.Clear();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(clears, 1);
    log.Log("three", clWhite);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Contains("three"));
    EXPECT_FALSE(log.Contains("one"));
    // Clearing does not take back what was reported: three lines were seen although one is left.
    EXPECT_EQ(seen.size(), 3u);
}

// The terminal of a driven run gets what went wrong; the test lines only
// with --verbose. The console keeps every line either way.
TEST(ConsoleLogTest, EchoToStandardError) {
    struct Case {
        ConsoleEcho echo;
        bool testLine, errorLine;
    } cases[] = {{ConsoleEcho::None, false, false},
                 {ConsoleEcho::AllButTests, false, true},
                 {ConsoleEcho::All, true, true}};
    for (const Case& c : cases) {
        ConsoleLog log;
        log.SetEcho(c.echo);
        testing::internal::CaptureStderr();
        log.Log("Test: StopPlay>>MCISystem.Close", clWhite);
        log.Log("Error: PlayWaveFilePos>>EMCIDeviceError", clRed);
        const std::string echoed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(echoed.find("> Test: StopPlay") != std::string::npos, c.testLine) << echoed;
        // The prefix must open the whole output. With All the test line comes first and carries
        // it, with AllButTests the error line does, and with None the text is empty and the find
        // fails.
        EXPECT_EQ(echoed.find("console: ") == 0 && echoed.find("> Error: PlayWaveFilePos") != std::string::npos,
                  c.errorLine)
            << echoed;
        EXPECT_EQ(log.Lines().size(), 2u);
    }
}

}  // namespace
}  // namespace qrv
