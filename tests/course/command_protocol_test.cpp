#include "course/command_protocol.h"
#include "platform/uri.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(MatchCommandTest, CaseAndArguments) {
    std::string arg;
    EXPECT_TRUE(MatchCommand("file:///c/p.htm#_USERLEFT", "#_userleft"));
    EXPECT_FALSE(PlainCommand("file:///c/p.htm#_SHOWMARKCOMMON", "#_showMarkCommon"));
    EXPECT_TRUE(MatchCommand("p.htm#_text=A#_x", "#_TEXT=", arg));
    EXPECT_EQ(arg, "A#_x");
    EXPECT_TRUE(PlainCommand("p.htm#_text=  Lesson 2 ", "#_text=", arg));
    EXPECT_EQ(arg, "Lesson 2");
    EXPECT_TRUE(MatchCommand("p.htm#_langdef='En'", "#_langdef=", arg));
    EXPECT_EQ(arg, "'En'");  // letter case as typed
}

TEST(SoundRequestTest, Forms) {
    struct {
        const char* address;
        bool ok;
        const char* name;
        int number;
    } cases[] = {
        {"file:///c/p.htm#_sb=house", true, "house", 0},
        {"file:///c/p.htm#_sb=house[id=12]", true, "house", 12},
        {"file:///c/p.htm#_sb=my%20house", true, "my house", 0},
        {"file:///c/p.htm#_sf=house", true, "house", -1},
        {"file:///c/p.htm#_sb= cat \">more", true, "cat", 0},
        {"file:///c/p.htm#_sb=cat[id=x]", true, "cat", 0},
        {"file:///c/p.htm#_text=house", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string name;
        int number = 99;
        EXPECT_EQ(ParseSoundRequest(c.address, name, number), c.ok) << c.address;
        if (!c.ok) continue;
        EXPECT_EQ(name, c.name) << c.address;
        EXPECT_EQ(number, c.number) << c.address;
    }
}

TEST(ScriptArgsTest, Insertion) {
    EXPECT_EQ(InsertScriptArgs("SetLang()", "'en'"), "SetLang('en')");
    EXPECT_EQ(InsertScriptArgs("LoadAboutFromTemp();", "\"x\""), "LoadAboutFromTemp(\"x\");");
    EXPECT_EQ(InsertScriptArgs("NoParens", "1"), "NoParens");
    EXPECT_EQ(InsertScriptArgs("F()", ""), "F()");
}

TEST(AddressTest, DecodingKeepsSpacesForTheProtocol) {
    EXPECT_EQ(DecodeAddress("file:///c/%D0%94%20x.htm#_text=%D0%94%20"), "file:///c/Д%20x.htm#_text=Д ");
    EXPECT_TRUE(MayCarryCommand("p.htm#_clickhome"));
    EXPECT_TRUE(MayCarryCommand("p.htm?formblank=stat.xml"));
    EXPECT_TRUE(MayCarryCommand("file:///c/Mark/MarkCommon.xml#LoadMarkCommon"));
    EXPECT_FALSE(MayCarryCommand("file:///c/page.htm"));
}

}  // namespace
}  // namespace qrv
