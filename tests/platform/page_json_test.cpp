/*
 * Feeds JSON texts to JsonTextList and checks that an array of strings alone comes back decoded,
 * while other input yields an empty optional rather than the strings read so far.
 */
#include "platform/page_json.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

using Texts = std::vector<std::string>;

TEST(PageJsonTest, ListsOfTexts) {
    struct {
        const char* json;
        Texts texts;
    } cases[] = {
        {"[]", {}},
        {" [ \"#_clicknew=x1~Edits=x1\" , \"b\" ]\n", {"#_clicknew=x1~Edits=x1", "b"}},
        {R"(["a\"b\\c\/d\n\t"])", {"a\"b\\c/d\n\t"}},
        {R"(["овца \u0161\u00e9"])", {"овца šé"}},
        {R"(["\ud83d\ude00"])", {"\xF0\x9F\x98\x80"}},
        {R"(["\ud83d"])", {"\xEF\xBF\xBD"}},  // half a pair
        {R"(["\ud83dx"])", {"\xEF\xBF\xBDx"}},
        {R"([""])", {""}},
    };
    for (const auto& c : cases) {
        std::optional<Texts> texts = JsonTextList(c.json);
        // ASSERT, not EXPECT: the next line dereferences the optional, which must not happen when
        // it is empty.
        ASSERT_TRUE(texts) << c.json;
        EXPECT_EQ(*texts, c.texts) << c.json;
    }
}

TEST(PageJsonTest, AnythingElseIsRefused) {
    // Near misses are refused too, such as a trailing comma or a raw line break inside a string.
    for (const char* json : {"", "null", "\"a\"", "[1]", "[\"a\",]", "[\"a\"", "[\"a\"] x", "[\"a\" \"b\"]",
                             "[\"\\x41\"]", "[\"\\u12G4\"]", "[\"a\nb\"]", "[[\"a\"]]", "{\"a\":1}"})
        EXPECT_FALSE(JsonTextList(json)) << json;
}

}  // namespace
}  // namespace qrv
