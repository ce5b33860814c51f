/*
 * Checks how text becomes JavaScript source. JsStringLiteral gives a complete quoted literal,
 * JsStringContent only the escaped inside for a page that writes its own quotes, and JsLiteralList
 * reads a whole argument list and either writes it anew or refuses it with a reason. The tables
 * are C++ literals themselves, so one backslash in the script appears here as two.
 */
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
    // Both single quotes in the typed text gain a backslash, so the literal ends only at the quote
    // written here.
    std::string script = "Mark('" + JsStringContent(typed) + "')";
    EXPECT_EQ(script, "Mark('x\\'); document.body.innerHTML=(\\'')");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// A page's script arguments: only quoted texts, numbers and names, each
// written anew, so nothing of the text can run as code.
TEST(JsLiteralListTest, AcceptedAndRefusedTexts) {
    // Leading zeros decide how a number is read. "017" is octal and comes out as 15, while "08"
    // has a digit octal lacks and becomes 8. For the same reason "0089.5" gives 89.5, but "01.5"
    // is refused, since an octal number takes no fraction.
    struct {
        // One comma at the end is dropped, but two leave an argument missing and are refused. An
        // escaped surrogate pair joins into one character; a lone half is refused.
        const char* text;
        // An empty string is not a refusal: blank text is a valid list without arguments.
        const char* arguments;  // nullptr: refused
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"'Урок 1'", "\"Урок 1\""},
        {"\"Урок 1\"", "\"Урок 1\""},
        {"'a','b'", "\"a\",\"b\""},
        {" 'a' ,\t\"b\" ", "\"a\",\"b\""},
        {"5", "5"},
        {"-1.5e3,+2,.5,7.", "-1.5e3,+2,.5,7."},
        {"0,0.25", "0,0.25"},
        {"true,false", "true,false"},
        {"'it\\'s'", "\"it\\'s\""},
        {"\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
        {"'a\\\\b'", "\"a\\\\b\""},
        {"'line\\nnext\\t'", "\"line\\nnext\\t\""},
        {"'\\x41\\u0411\\u{1F600}\\uD83D\\uDE00'", "\"AБ😀😀\""},
        {"'</script>'", "\"\\u003C/script>\""},
        {"'x\\'); alert(1); //'", "\"x\\'); alert(1); //\""},
        {"'\\q'", "\"q\""},
        // numbers as the script reads them; the old leading-zero forms in decimal
        {"01", "1"},
        {"017,-017", "15,-15"},
        {"00", "0"},
        {"08,0089.5,019e2", "8,89.5,19e2"},
        {"0x1F,-0X1f,0o17,0b101", "0x1F,-0X1f,0o17,0b101"},
        {"1_000,0.000_1,1e1_0", "1_000,0.000_1,1e1_0"},
        // names: globals, their properties, the script's own values
        {"curItem", "curItem"},
        {"x", "x"},
        {"window.curItem, $el._next", "window.curItem,$el._next"},
        {"null,undefined,true,false,this", "null,undefined,true,false,this"},
        {"truex", "truex"},
        {"Урок", "Урок"},
        {"a.new", "a.new"},
        {"'a',", "\"a\""},
        {"'a', 5 ,", "\"a\",5"},
        // refused: calls, operators, words that are no value, broken literals
        {"Урок 1", nullptr},
        {"alert(1)", nullptr},
        {"a[0]", nullptr},
        {"a=1", nullptr},
        {"a..b", nullptr},
        {"a.", nullptr},
        {"a.5", nullptr},
        {"new Image", nullptr},
        {"typeof", nullptr},
        {"void 0", nullptr},
        {"-x", nullptr},
        {"a\u00A0b", nullptr},
        {"a\u2028b", nullptr},
        {"'a')+alert(1)+('", nullptr},
        {"'a'+'b'", nullptr},
        {"'a';alert(1)", nullptr},
        {"'a' 'b'", nullptr},
        {",", nullptr},
        {",'a'", nullptr},
        {"'a',,'b'", nullptr},
        {"'a',,", nullptr},
        {"'open", nullptr},
        {"'mixed\"", nullptr},
        {"'a\\", nullptr},
        {"'two\nlines'", nullptr},
        {"'\\1'", nullptr},
        {"'\\08'", nullptr},
        {"'\\xZZ'", nullptr},
        {"'\\uD83D'", nullptr},
        {"'\\u{110000}'", nullptr},
        {"01.5", nullptr},
        {"08_1", nullptr},
        {"0_1", nullptr},
        {"1__0", nullptr},
        {"1_", nullptr},
        {"0x", nullptr},
        {"0xG", nullptr},
        {"0b2", nullptr},
        {"10n", nullptr},
        {"1e", nullptr},
        {"1.2.3", nullptr},
        {"5px", nullptr},
        {"-", nullptr},
        {"--5", nullptr},
        {"`a`", nullptr},
        {"[1]", nullptr},
        {"{a:1}", nullptr},
    };
    for (const auto& c : cases) {
        // Declared anew for each row, so a reason left by an earlier refusal cannot satisfy the
        // check below.
        std::string why;
        std::optional<std::string> arguments = JsLiteralList(c.text, why);
        if (c.arguments) {
            // Has to stop the test on failure, because the next line dereferences the optional.
            ASSERT_TRUE(arguments) << c.text << ": " << why;
            EXPECT_EQ(*arguments, c.arguments) << c.text;
        } else {
            EXPECT_FALSE(arguments) << c.text << " gave " << arguments.value_or("");
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
}

}  // namespace
}  // namespace qrv
