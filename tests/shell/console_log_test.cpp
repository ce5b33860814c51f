#include "shell/console_log.h"

#include <gtest/gtest.h>

#include <regex>

namespace qrv {
namespace {

TEST(ConsoleLogTest, LineIsTickCountArrowAndText) {
    EXPECT_EQ(FormatConsoleLine(4294967295u, "Test: com_stoprecord"), "4294967295> Test: com_stoprecord");
    ConsoleLog log;
    log.Log("Test: com_stoprecord", clWhite);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(std::regex_match(log.Lines()[0].text, std::regex(R"(\d+> Test: com_stoprecord)")));
    EXPECT_EQ(log.Lines()[0].color, clWhite);
}

TEST(ConsoleLogTest, ClearEmptiesAndLaterLinesAddAsBefore) {
    ConsoleLog log;
    std::vector<std::string> seen;
    int clears = 0;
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
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace qrv
