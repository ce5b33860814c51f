/*
 * Checks how the program reads commands out of page addresses. An address from the browser goes
 * through DecodeAddress first; CommandStart, MayCarryCommand, CommandPieces and the matching
 * functions then work on the decoded text, and PageFileFromAddress takes the page's file from it.
 * InsertScriptArgs serves the other direction, building the script call that is run in a page.
 */
#include "course/command_protocol.h"
#include "platform/uri.h"
#include "shell/phon_var.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(MatchCommandTest, CaseAndArguments) {
    std::string arg;
    EXPECT_TRUE(MatchCommand("file:///c/p.htm#_USERLEFT", "#_userleft"));
    // Here the two differ only in letter case, which MatchCommand overlooks and PlainCommand does
    // not.
    EXPECT_FALSE(PlainCommand("file:///c/p.htm#_SHOWMARKCOMMON", "#_showMarkCommon"));
    // The argument runs to the end of the address, even over a later "#_".
    EXPECT_TRUE(MatchCommand("p.htm#_text=A#_x", "#_TEXT=", arg));
    EXPECT_EQ(arg, "A#_x");
    // PlainCommand trims the spaces around the argument.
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
        // "#_sb=" without a usable id gives 0, "#_sf=" gives -1. A quote character ends the name.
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
        // No case expects 99, so a number left unset would show.
        int number = 99;
        EXPECT_EQ(ParseSoundRequest(c.address, name, number), c.ok) << c.address;
        if (!c.ok) continue;
        EXPECT_EQ(name, c.name) << c.address;
        EXPECT_EQ(number, c.number) << c.address;
    }
}

TEST(ScriptArgsTest, Insertion) {
    // The arguments go between the empty parentheses, and what follows them, such as ";", stays.
    // Without parentheses the text is returned unchanged.
    EXPECT_EQ(InsertScriptArgs("SetLang()", "'en'"), "SetLang('en')");
    EXPECT_EQ(InsertScriptArgs("LoadAboutFromTemp();", "\"x\""), "LoadAboutFromTemp(\"x\");");
    EXPECT_EQ(InsertScriptArgs("NoParens", "1"), "NoParens");
    EXPECT_EQ(InsertScriptArgs("F()", ""), "F()");
}

// Course folders as users name them: what the browser escapes in the page's
// own address stays escaped until the page's file is taken from it, so the
// command is always what follows the page, and the page's path is whole.
TEST(AddressTest, ThePagesOwnAddressIsNeverReadAsACommand) {
    struct {
        const char* uri;      // as WebKit gives it (file: form)
        const char* page;     // PageFileFromAddress of the decoded address
        const char* command;  // the text from CommandStart on
    } cases[] = {
        {"file:///c/my~course/p.htm#_clicknew=b1~Edits=e1", "/c/my~course/p.htm", "#_clicknew=b1~Edits=e1"},
        {"file:///c/c%232/p.htm#_initDict", "/c/c#2/p.htm", "#_initDict"},
        {"file:///c/c%23_text=x/p.htm#_clickhome", "/c/c#_text=x/p.htm", "#_clickhome"},
        {"file:///c/100%25%20sure/p.htm#_text=%D0%94", "/c/100% sure/p.htm", "#_text=Д"},
        {"file:///c/a%2520b/p.htm#_x", "/c/a%20b/p.htm", "#_x"},
        {"file:///c/what%3F/p.htm?v=1#_x", "/c/what?/p.htm", "#_x"},
        {"file:///c/Tom%20&%20Jerry's%20%D0%9A%D1%83%D1%80%D1%81/p.htm#_x=a#b", "/c/Tom & Jerry's Курс/p.htm",
         "#_x=a#b"},
    };
    for (const auto& c : cases) {
        // In "c%232" the escaped "#" survives decoding, so CommandStart passes over it and finds
        // "#_initDict"; only PageFileFromAddress turns it into "c#2". It unescapes once, so
        // "a%2520b" becomes "a%20b", and it drops a query such as "?v=1".
        const std::string address = DecodeAddress(c.uri);
        EXPECT_EQ(TPhonVar::PageFileFromAddress(address), c.page) << c.uri;
        EXPECT_EQ(address.substr(CommandStart(address)), c.command) << c.uri;
        EXPECT_TRUE(MayCarryCommand(address)) << c.uri;
    }
    // A "#_" or "~" of the page's own path is neither a command nor split.
    const std::string page = DecodeAddress("file:///c/c%23_text=x~y/p.htm#_clickhome");
    EXPECT_FALSE(MatchCommand(page, "#_text="));
    EXPECT_FALSE(MayCarryCommand(DecodeAddress("file:///c/c%23_text=x/p.htm")));
    // "~" splits only after the start of the command, so the folder "a~b" stays whole. The first
    // piece keeps the page's address.
    std::vector<std::string> pieces =
        CommandPieces(DecodeAddress("file:///a~b/p.htm#_initEx1new~Count=2~Page=1"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"file:///a~b/p.htm#_initEx1new", "Count=2", "Page=1"}));
    EXPECT_EQ(CommandPieces("#_clear=ALL"), std::vector<std::string>{"#_clear=ALL"});
    std::string name;
    int number = 0;
    EXPECT_FALSE(ParseSoundRequest(DecodeAddress("file:///c/%23_sb=x/p.htm#_clickhome"), name, number));
}

TEST(AddressTest, DecodingKeepsSpacesForTheProtocol) {
    // In the page's path the letter is decoded but "%20" stays; in the command both are decoded,
    // and the space at the end is kept.
    EXPECT_EQ(DecodeAddress("file:///c/%D0%94%20x.htm#_text=%D0%94%20"), "file:///c/Д%20x.htm#_text=Д ");
    EXPECT_TRUE(MayCarryCommand("p.htm#_clickhome"));
    // "#_" is not the only sign of a command: "formblank=" in a query and "LoadMarkCommon" after
    // "#" count too.
    EXPECT_TRUE(MayCarryCommand("p.htm?formblank=stat.xml"));
    EXPECT_TRUE(MayCarryCommand("file:///c/Mark/MarkCommon.xml#LoadMarkCommon"));
    EXPECT_FALSE(MayCarryCommand("file:///c/page.htm"));
}

}  // namespace
}  // namespace qrv
