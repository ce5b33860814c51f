#include "platform/translation.h"

#include <gtest/gtest.h>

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

TEST(TranslationTest, WithoutACatalogueTheTextIsItsOwn) {
    EXPECT_STREQ(Translate("Not found main ini file!"), "Not found main ini file!");
}

}  // namespace
}  // namespace qrv
