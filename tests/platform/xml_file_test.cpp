/*
 * Checks the XML loading helpers on text in memory and on files, and the test that spots entity
 * declarations before a page is parsed. The loading cases reuse one pugi document, so each
 * successful load has to replace what the last one left. The entity cases work on raw text and
 * never build a document.
 */
#include "platform/xml_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(XmlFileTest, ReadsCodePageAndUtf8Files) {
    pugi::xml_document document;
    // C4 E0 spells "Да" in windows-1251. As UTF-8, C4 opens a two-byte sequence whose second byte
    // must lie in 80 to BF, and E0 does not, so the same bytes without a declaration further down
    // can only be read through the code page.
    std::string cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a t=\"\xC4\xE0\"/>";
    ASSERT_TRUE(LoadXmlBuffer(document, cp1251));
    EXPECT_STREQ(document.child("a").attribute("t").value(), "Да");
    ASSERT_TRUE(LoadXmlBuffer(document, "<?xml version='1.0' encoding='UTF-8'?><a t='Да'/>"));
    EXPECT_STREQ(document.child("a").attribute("t").value(), "Да");
    // No declaration: UTF-8 when it is UTF-8, the code page when it is not.
    ASSERT_TRUE(LoadXmlBuffer(document, "<a t=\"\xC4\xE0\"/>"));
    EXPECT_STREQ(document.child("a").attribute("t").value(), "Да");
    ASSERT_TRUE(LoadXmlBuffer(document, "<a t='Да'/>"));
    EXPECT_STREQ(document.child("a").attribute("t").value(), "Да");
}

TEST(XmlFileTest, FailuresCarryTheParserReason) {
    pugi::xml_document document;
    test::TempFolder folder;
    pugi::xml_parse_result missing = LoadXmlFile(document, folder.File("none.xml"));
    EXPECT_EQ(missing.status, pugi::status_file_not_found);
    // The closing tag of a arrives while b is still open. The result converts to false, and its
    // description must give a reason to show the user.
    pugi::xml_parse_result broken = LoadXmlFile(document, folder.Write("b.xml", "<a><b></a>"));
    EXPECT_FALSE(broken);
    EXPECT_STRNE(broken.description(), "");
}

// Pages whose entities a browser would expand without bound, and pages
// that only look a little like them.
TEST(XmlFileTest, EntityDeclarationsAreFoundInAnyEncoding) {
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += " <!ENTITY lol" + std::to_string(i) + " \"";
        // Each level names the one below ten times, and level 1 names plain "lol". Expanded, lol9
        // would be 10^9 copies of a three-letter word.
        for (int j = 0; j < 10; ++j) laughs += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<lolz>&lol9;</lolz>\n";
    // Less than a kilobyte of text does this, so the size of a page says nothing about its danger.
    ASSERT_LT(laughs.size(), 1024u);
    auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // The braces build a string of two characters; parentheses would take the first as a
        // count. Putting a zero byte beside each character gives UTF-16 only for ASCII input.
        for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const struct {
        std::string text;
        bool declares;
    } cases[] = {
        {laughs, true},
        {utf16(laughs, false), true},
        {utf16(laughs, true), true},
        {"<!DOCTYPE page [ <!ATTLIST page id ID #IMPLIED> ]><page/>", true},  // any internal subset
        {"<!doctype page [<!entity x 'y'>]><page>&x;</page>", true},
        {"<page><!ENTITY x 'y'></page>", true},  // misplaced, still refused
        {"<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?><page id=\"v\"/>",
         false},
        {"<!DOCTYPE html>\n<html><body>[a] [b]</body></html>", false},
        {"<!DOCTYPE page SYSTEM \"page[1].dtd\"><page>[x]</page>", false},  // a "[" in a literal
        {"<page>&amp; &#91; [</page>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DeclaresEntities(c.text), c.declares) << c.text.substr(0, 60);
}

}  // namespace
}  // namespace qrv
