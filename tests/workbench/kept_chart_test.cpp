/*
 * Checks that kept chart attempts survive being written as text and read back, and that damaged
 * text costs no more than it must. Sample builds an attempt with awkward values, FormatKeptChart
 * turns a list of them into tab-separated lines under a header, and ParseKeptChart reads the lines
 * back, adding a message to a list for what it refuses. The damage cases splice broken lines
 * between the header and a good attempt, so the good one has to be read after the bad.
 */
#include "workbench/kept_chart.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

KeptChartAttempt Sample(int64_t time) {
    KeptChartAttempt a;
    a.timeMs = time;
    a.mismatch = 0.4375;
    VowelMeasure v;
    v.measured = true;
    v.modelZ[0] = -1.25;
    v.modelZ[1] = 0.1;  // not exact in binary: it must come back all the same
    v.learnerZ[0] = 1e-9;
    v.learnerZ[1] = -2.5;
    v.lengthRatio = 1.0 / 3;
    a.vowels = {v, VowelMeasure{}};
    // The second label holds a tab, which is also the field separator, and a percent sign, so it
    // comes back whole only if labels are escaped.
    a.course = {{"iː", {-1.5, 1.25}}, {"a%b\tc", {0.5, -0.75}}};
    return a;
}

// Doubles are compared with EXPECT_EQ, without tolerance, so the text must carry enough digits.
// The sizes are asserted before indexing; a failed ASSERT leaves this helper, not the calling
// test.
void ExpectSame(const KeptChartAttempt& a, const KeptChartAttempt& b) {
    EXPECT_EQ(a.timeMs, b.timeMs);
    EXPECT_EQ(a.mismatch, b.mismatch);
    ASSERT_EQ(a.vowels.size(), b.vowels.size());
    for (size_t i = 0; i < a.vowels.size(); ++i) {
        EXPECT_EQ(a.vowels[i].measured, b.vowels[i].measured);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(a.vowels[i].modelZ[k], b.vowels[i].modelZ[k]);
            EXPECT_EQ(a.vowels[i].learnerZ[k], b.vowels[i].learnerZ[k]);
        }
        EXPECT_EQ(a.vowels[i].lengthRatio, b.vowels[i].lengthRatio);
    }
    ASSERT_EQ(a.course.size(), b.course.size());
    for (size_t i = 0; i < a.course.size(); ++i) {
        EXPECT_EQ(a.course[i].label, b.course[i].label);
        EXPECT_EQ(a.course[i].z[0], b.course[i].z[0]);
        EXPECT_EQ(a.course[i].z[1], b.course[i].z[1]);
    }
}

TEST(KeptChartTest, AttemptsComeBackExactly) {
    const std::vector<KeptChartAttempt> attempts = {Sample(1700000000123), Sample(1700000000999)};
    std::vector<std::string> bad;
    const std::vector<KeptChartAttempt> read = ParseKeptChart(FormatKeptChart(attempts), bad);
    EXPECT_TRUE(bad.empty());
    ASSERT_EQ(read.size(), 2u);
    for (size_t i = 0; i < read.size(); ++i) ExpectSame(read[i], attempts[i]);
    EXPECT_EQ(KeptChartPath("/h/History/sheep@ab12.qah"), "/h/History/sheep@ab12.qvc");
}

// A damaged entry costs its attempt, never the others, and is named.
TEST(KeptChartTest, ADamagedAttemptIsLeftOut) {
    const std::string good = FormatKeptChart({Sample(5)});
    const std::string body = good.substr(good.find('\n') + 1);
    struct {
        std::string damage;
        const char* reason;
    } cases[] = {
        {"attempt\t-4\t0\n", "line 2: bad attempt"},
        {"attempt\t7\tnan\n", "line 2: bad attempt"},
        {"attempt\t7\t0\nvowel\t2\t0\t0\t0\t0\t0\n", "line 3: bad vowel"},
        {"attempt\t7\t0\nvowel\t1\t0\t0\t0\t0\n", "line 3: bad vowel"},
        {"attempt\t7\t0\ncourse\ta%4\t0\t0\n", "line 3: bad course vowel"},
        {"attempt\t7\t0\nwhat\n", "line 3: unknown entry"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> bad;
        const std::vector<KeptChartAttempt> read =
            ParseKeptChart("Quorvane vowel chart 1\n" + c.damage + body, bad);
        ASSERT_EQ(read.size(), 1u) << c.damage;
        EXPECT_EQ(read[0].timeMs, 5) << c.damage;
        ASSERT_EQ(bad.size(), 1u) << c.damage;
        EXPECT_EQ(bad[0], c.reason);
    }
    std::vector<std::string> bad;
    // Under another header even the good attempt is not taken, and one message says so.
    EXPECT_TRUE(ParseKeptChart("Quorvane attempt history 1\n" + body, bad).empty());
    EXPECT_EQ(bad.size(), 1u);
    bad.clear();
    EXPECT_EQ(ParseKeptChart("Quorvane vowel chart 1\nvowel\t1\t0\t0\t0\t0\t0\n" + body, bad).size(), 1u);
    EXPECT_EQ(bad, std::vector<std::string>{"line 2: no attempt before it"});
}

}  // namespace
}  // namespace qrv
