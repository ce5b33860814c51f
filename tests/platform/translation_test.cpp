#include "platform/translation.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace qrv {
namespace {

TEST(TranslationTest, FillPutsTheValuesWhereThePatternSays) {
    struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"The folder {1} has no {2}.", "The folder /a b has no quorvane.xml."},
        {"{2} нет в папке «{1}»", "quorvane.xml нет в папке «/a b»"},
        {"{1}{1}", "/a b/a b"},
        {"{3} and {0} and {x} stay", "{3} and {0} and {x} stay"},
        {"ends with {", "ends with {"},
        {"{1", "{1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fill(c.pattern, {"/a b", "quorvane.xml"}), c.expected) << c.pattern;
    // A value that looks like a placeholder is not filled again.
    EXPECT_EQ(Fill("{1} {2}", {"{2}", "x"}), "{2} x");
}

// On a Russian desktop the messages are Russian, but a number in an options
// file or the scoring library's settings still reads "0.5" as a half (the
// library's parser reads through strtod).
TEST(TranslationTest, TheUsersLanguageKeepsNumbersInTheCForm) {
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) GTEST_SKIP() << "the locale ru_RU.UTF-8 is not installed";
    std::setlocale(LC_ALL, "C");
    test::ScopedEnv language("LANG", "ru_RU.UTF-8");
    test::ScopedEnv all("LC_ALL", "");
    test::TempFolder folder;
    UseUserLanguage(folder.Path());
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "ru_RU.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    std::setlocale(LC_ALL, "C");
}

TEST(TranslationTest, WithoutACatalogueTheTextIsItsOwn) {
    EXPECT_STREQ(Translate("Not found main ini file!"), "Not found main ini file!");
}

}  // namespace
}  // namespace qrv
