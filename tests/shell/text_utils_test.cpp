/*
 * Checks the shell's text helpers by comparing their results with written-out expectations; no
 * state passes from one test to the next. Fields and positions count from 1. Extraction and
 * counting treat a trailing delimiter differently: extraction finds an empty field after it, while
 * the count leaves that field out. The table tests loop over their cases and print the input when
 * one fails.
 */
#include "shell/text_utils.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

struct ExtractCase {
    int n;
    const char* text;
    const char* delimiters;
    const char* word;
    // Counted from 1, with 0 for a field that does not exist. An empty field still has a position:
    // field 3 of "a;b;" starts at 5, one past its 4 characters.
    int start;
};

TEST(ExtractWordTest, FieldsBetweenDelimiters) {
    const ExtractCase cases[] = {
        {1, "a,,b", ",", "a", 1},
        {2, "a,,b", ",", "", 3},  // two adjacent delimiters enclose an empty field
        {3, "a,,b", ",", "b", 4},
        {1, ",a", ",", "", 1},  // a leading delimiter gives an empty first field
        {2, ",a", ",", "a", 2},
        {3, "a;b;", ";", "", 5},  // the field after a trailing delimiter is empty
        {4, "a;b", ";", "", 0},   // beyond the last field: no position at all
        {2, "one two;three", " ;", "two", 5},
        {1, "", ";", "", 1},
        {1, "whole", ";", "whole", 1},
    };
    for (const auto& c : cases) {
        WordPos pos = ExtractWordPos(c.n, c.text, CharSet(c.delimiters));
        EXPECT_EQ(pos.word, c.word) << c.n << " of '" << c.text << "'";
        EXPECT_EQ(pos.start, c.start) << c.n << " of '" << c.text << "'";
        // The short form must return the same word as the one that reports positions, also beyond
        // the last field.
        EXPECT_EQ(ExtractWord(c.n, c.text, CharSet(c.delimiters)), c.word);
    }
}

TEST(ExtractWordTest, ReportsTheClosingDelimiter) {
    WordPos pos = ExtractWordPos(1, "a;b,c", CharSet(";,"));
    EXPECT_TRUE(pos.hasDelimiter);
    EXPECT_EQ(pos.delimiter, ';');
    pos = ExtractWordPos(2, "a;b,c", CharSet(";,"));
    EXPECT_EQ(pos.delimiter, ',');
    pos = ExtractWordPos(3, "a;b,c", CharSet(";,"));
    EXPECT_FALSE(pos.hasDelimiter);
    EXPECT_EQ(pos.word, "c");
}

TEST(WordCountTest, TrailingDelimiterAddsNoField) {
    const CharSet semicolon(";");
    EXPECT_EQ(WordCount("a;b", semicolon), 2);
    EXPECT_EQ(WordCount("a;b;", semicolon), 2);
    EXPECT_EQ(WordCount(";", semicolon), 1);
    // The count is 0 here although ExtractWordPos finds an empty field 1 at position 1 in the same
    // text, so a loop up to WordCount never visits it.
    EXPECT_EQ(WordCount("", semicolon), 0);
    EXPECT_EQ(WordCount("a", semicolon), 1);
    EXPECT_EQ(CharCount(";;a;", semicolon), 3);
}

TEST(SplitTextTest, PiecesBetweenSeparators) {
    auto pieces = SplitText("/StartUp/Dirs/TempDir", "/");
    // The leading separator yields an empty first piece, which puts the three names at indexes 1
    // to 3.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], "");
    EXPECT_EQ(pieces[3], "TempDir");
    EXPECT_TRUE(SplitText("", "/").empty());
    EXPECT_EQ(SplitText(";;", ";").size(), 3u);
    // A separator that is not one character splits nothing.
    ASSERT_EQ(SplitText("a/b", "//").size(), 1u);
    EXPECT_EQ(SplitText("a/b", "")[0], "a/b");
}

TEST(IncludeBackslashTest, TrimsAndAddsOneSeparator) {
    EXPECT_EQ(IncludeBackslash("  Text "), "Text/");
    // Blank input stays empty: a separator added to it would turn "no folder" into "/", the root.
    EXPECT_EQ(IncludeBackslash(""), "");
    EXPECT_EQ(IncludeBackslash("   "), "");
    EXPECT_EQ(IncludeBackslash("/"), "/");
    EXPECT_EQ(IncludeBackslash("/home/course/"), "/home/course/");
}

TEST(NormalizeSpacesTest, TidiesWhiteSpace) {
    // Blanks next to a line break go, but the breaks stay, so "x \r\n \r\n y" keeps both its line
    // ends.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a  b  ", "a b"},
        {"a\t\tb", "a b"},
        {"one  \r\n  two", "one\r\ntwo"},
        {"x \r\n \r\n y", "x\r\n\r\ny"},
        {"", ""},
        {"\t", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeSpaces(c.in), c.out) << "'" << c.in << "'";
}

}  // namespace
}  // namespace qrv
