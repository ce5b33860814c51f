#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(CodePageTest, Windows1251RoundTrip) {
    CodePage page("WINDOWS-1251");
    const std::string bytes = "\xCF\xF0\xE8\xE2\xE5\xF2, world";  // "Привет, world"
    EXPECT_EQ(page.ToUtf8(bytes), "Привет, world");
    EXPECT_EQ(page.FromUtf8("Привет, world"), bytes);
}

TEST(CodePageTest, MissingCharactersBecomeQuestionMarks) {
    CodePage page("WINDOWS-1251");
    EXPECT_EQ(page.FromUtf8("a\u4E2Db"), "a?b");  // a CJK letter the code page lacks
    EXPECT_EQ(page.FromUtf8("a\xFF"
                            "b"),
              "a?b");  // not UTF-8 at all
}

TEST(CodePageTest, TextInUtf8KeepsUtf8AndReadsTheRestInTheCodePage) {
    const CodePage page("WINDOWS-1251");
    EXPECT_EQ(TextInUtf8("Урок", page), "Урок");
    EXPECT_EQ(TextInUtf8("\xD3\xF0\xEE\xEA", page), "Урок");
    EXPECT_EQ(TextInUtf8("Caf\xE9", page), "Caf\xD0\xB9");  // what escape() gives: the code page's letter
    EXPECT_TRUE(IsValidUtf8(TextInUtf8("a\xFF\x98" "b", page)));
}

TEST(CodePageTest, UnknownCodePageIsAnError) {
    EXPECT_THROW(CodePage("NO-SUCH-PAGE-42"), std::invalid_argument);
}

TEST(CodePageTest, UpperCaseCoversCyrillic) {
    EXPECT_EQ(UpperCaseUtf8("ёлка tree"), "ЁЛКА TREE");
    EXPECT_EQ(UpperCaseUtf8("ab\xFF"), "AB\xFF");  // invalid UTF-8: ASCII only
}

TEST(CodePageTest, Utf16Conversions) {
    EXPECT_EQ(Utf8ToUtf16("Жa"), u"Жa");
    EXPECT_EQ(Utf16ToUtf8(u"Жa"), "Жa");
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\U0001F600")), "\U0001F600");  // surrogate pair
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
}

}  // namespace
}  // namespace qrv
