#include "platform/js_string.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(JsStringTest, EscapesEverythingThatCouldEndTheLiteral) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it\\'s\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nnext\r", "\"line\\nnext\\r\""},
        {"</script><script>alert(1)</script>", "\"\\u003C/script>\\u003Cscript>alert(1)\\u003C/script>\""},
        {"\x01", "\"\\u0001\""},
        {"a\u2028b\u2029", "\"a\\u2028b\\u2029\""},
        {"Привет", "\"Привет\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsStringLiteral(c.in), c.out) << c.in;
}

TEST(JsStringTest, TypedAnswerCannotBreakOutOfQuotes) {
    // A page writes Mark('<answer>'): the content must stay inside the quotes.
    std::string typed = "x'); document.body.innerHTML=('";
    std::string script = "Mark('" + JsStringContent(typed) + "')";
    EXPECT_EQ(script, "Mark('x\\'); document.body.innerHTML=(\\'')");
}

}  // namespace
}  // namespace qrv
