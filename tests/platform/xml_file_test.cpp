/*
 * Checks that LoadXmlBuffer decodes windows-1251 and UTF-8 input to the same UTF-8 text, with or
 * without a declaration, and that LoadXmlFile reports failure through pugixml's result.
 */
#include "platform/xml_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(XmlFileTest, ReadsCodePageAndUtf8Files) {
    pugi::xml_document document;
    std::string cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a t=\"\xC4\xE0\"/>";
    ASSERT_TRUE(LoadXmlBuffer(document, cp1251));
    EXPECT_STREQ(document.child("a").attribute("t").value(), "Да");
    ASSERT_TRUE(LoadXmlBuffer(document, "<?xml version='1.0' encoding='UTF-8'?><a t='Да'/>"));
    EXPECT_STREQ(document.child("a").attribute("t").value(), "Да");
    // No declaration: UTF-8 when it is UTF-8, the code page when it is not.
    ASSERT_TRUE(LoadXmlBuffer(document, "<a t=\"\xC4\xE0\"/>"));
    // C4 opens a two-byte UTF-8 sequence, but E0 cannot continue one, so the bytes are read in the
    // code page.
    EXPECT_STREQ(document.child("a").attribute("t").value(), "Да");
    ASSERT_TRUE(LoadXmlBuffer(document, "<a t='Да'/>"));
    EXPECT_STREQ(document.child("a").attribute("t").value(), "Да");
}

TEST(XmlFileTest, FailuresCarryTheParserReason) {
    pugi::xml_document document;
    test::TempFolder folder;
    pugi::xml_parse_result missing = LoadXmlFile(document, folder.File("none.xml"));
    EXPECT_EQ(missing.status, pugi::status_file_not_found);
    // The file exists but its tags cross, so the failure comes from parsing and not from opening.
    pugi::xml_parse_result broken = LoadXmlFile(document, folder.Write("b.xml", "<a><b></a>"));
    EXPECT_FALSE(broken);
    EXPECT_STRNE(broken.description(), "");
}

}  // namespace
}  // namespace qrv
