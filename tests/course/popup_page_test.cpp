/*
 * Feeds TPopupPage addresses that end in a "#" command and checks what comes out: calls on the
 * window and the host, which Recorder logs, or scripts, which FakePane logs. Later tests check the
 * coding of the about text by itself, then how TCourseWindow passes mark pages and drill sounds on
 * to its view. The page tests share one fixture, whose temporary folder holds the files the
 * commands name.
 */
#include "course/popup_page.h"

#include "audio/io_error.h"
#include "course/about_text.h"
#include "course/course_window.h"
#include "fake_pane.h"
#include "platform/write_queue.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "test_support.h"
#include "workbench/sound_base.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

using test::FakePane;

// Plays both roles the page talks to, the window frame and the host, and keeps one log for them,
// so a test can check the order of calls across the two.
class Recorder : public PopupFrame, public PopupHost {
public:
    void CloseWindow() override { calls.push_back("close"); }
    void PlaySoundFile(const std::string& path) override { calls.push_back("play " + path); }
    void CloseSoundDevice() override { calls.push_back("close sound"); }
    bool DispatchContent(const std::string& address) override {
        calls.push_back("dispatch " + address);
        return true;
    }
    void LoadMarks(bool common) override { calls.push_back(common ? "marks common" : "marks"); }
    // Claims an address only if it holds "#_loadProgress". The log keeps the part from the first
    // "#" on, which leaves the temporary folder's path out of the expected text.
    bool HistoryCommand(const std::string& address) override {
        if (address.find("#_loadProgress") == std::string::npos) return false;
        calls.push_back("history " + address.substr(address.find('#')));
        return true;
    }
    std::vector<std::string> calls;
};

class PopupPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.SetInstallation(folder.Path(), "quorvane");
        store.options.BlankDir = folder.File("Blanks");
    }
    // Hands over the log and empties it, so the next check sees only the calls made since.
    std::vector<std::string> Take() {
        std::vector<std::string> out = recorder.calls;
        recorder.calls.clear();
        return out;
    }
    // The statistics a test queued are written before its folder goes.
    void TearDown() override { FileWriter().Drain(); }
    test::TempFolder folder;
    TPhonVar store;
    FakePane pane;
    Recorder recorder;
    // Declared after store, pane and recorder, because it is built from them and members are
    // constructed in order of declaration. The recorder is passed twice, once for each role.
    TPopupPage page{store, pane, recorder, recorder};
    std::string blanks = folder.File("Blanks/");
    std::string address = "file://" + blanks + "stat.htm";
};

TEST_F(PopupPageTest, CommandsInTheirOrder) {
    using V = std::vector<std::string>;
    folder.Write("Blanks/hello.wav", "RIFF");
    struct {
        std::string command;
        V calls;
    } cases[] = {
        {"#_close", V{"close"}},
        {"#LoadMarkCommon", V{"close sound", "marks common"}},
        {"#LoadMark", V{"close sound", "marks"}},
        {"#_playsnd=hello.wav", V{"play " + blanks + "hello.wav"}},
        {"#_playsnd=missing.wav", V{}},  // nothing plays, the navigation is still cancelled
        {"#_getstatEx1", V{"dispatch " + address + "#_getstatEx1"}},
        {"#_GETSTATDICT", V{"dispatch " + address + "#_GETSTATDICT"}},
        {"#_getstatAudiEx1", V{"dispatch " + address + "#_getstatAudiEx1"}},
        {"#_getstatPhAudi", V{"dispatch " + address + "#_getstatPhAudi"}},
        {"#_getstatPhon", V{"dispatch " + address + "#_getstatPhon"}},
        {"#_dosetlang", V{}},
        {"#_loadProgress", V{"history #_loadProgress"}},
        // The first command of the table wins.
        {"#_close#LoadMark", V{"close"}},
        {"#LoadMark#_loadAboutx", V{"close sound", "marks"}},
    };
    // One page serves the whole table, so a case also shows that nothing is left over from the
    // commands before it.
    for (const auto& c : cases) {
        EXPECT_TRUE(page.Navigate(address + c.command)) << c.command;
        EXPECT_EQ(Take(), c.calls) << c.command;
    }
    // This covers "#_dosetlang" too: with LangArgument as the store sets it up, the command is
    // accepted but runs no script.
    EXPECT_TRUE(pane.scripts.empty());
    // The exact test: upper case is not the command.
    for (const char* other : {"#_CLOSE", "#LOADMARK", "#_text=a", ""}) {
        // False means that the page did not take the address as a command; an address with nothing
        // after the file name belongs here too.
        EXPECT_FALSE(page.Navigate(address + other)) << other;
        EXPECT_TRUE(Take().empty());
    }
}

TEST_F(PopupPageTest, LanguageAndPageScripts) {
    // The argument arrives in single quotes and reaches the script as a double-quoted literal.
    store.LangArgument = "'en'";
    EXPECT_TRUE(page.Navigate(address + "#_dosetlang"));
    EXPECT_EQ(pane.scripts, std::vector<std::string>{"SetLang(\"en\")"});
    // Starts like a quoted language but goes on with more script. Navigate still returns true, and
    // the script count stays at 1.
    store.LangArgument = "'en');alert(1);//";
    EXPECT_TRUE(page.Navigate(address + "#_dosetlang"));
    EXPECT_EQ(pane.scripts.size(), 1u);  // refused
    // Without a document the page script is dropped, not kept for later: after LoadPage the same
    // call has to be made again. FakePane's LoadFile sets the flag back to true.
    pane.hasDocument = false;
    page.RunPageScript("FillMark()", "1");
    EXPECT_EQ(pane.scripts.size(), 1u);
    page.LoadPage(blanks + "Mark.xml");
    EXPECT_EQ(pane.loads, std::vector<std::string>{blanks + "Mark.xml"});
    page.RunPageScript("FillMark()", "1");
    // The argument goes between the parentheses of the configured call: "FillMark()" with "1"
    // gives "FillMark(1)".
    EXPECT_EQ(pane.scripts.back(), "FillMark(1)");
    page.OnHidden();
    EXPECT_EQ(Take(), std::vector<std::string>{"close sound"});
}

TEST_F(PopupPageTest, AboutTextReachesThePageAsOneLine) {
    const std::string text = "\xEF\xBB\xBFКурс «Quorvane».\r\nОн сказал: \"it's\" \\ <b>\r\n";
    folder.Write("Blanks/about.abt", EncodeAboutText(text));
    EXPECT_TRUE(page.Navigate(address + "#_loadAbout"));
    ASSERT_EQ(pane.scripts.size(), 1u);
    EXPECT_EQ(pane.scripts[0],
              "LoadAboutFromTemp(\"&#1050;&#1091;&#1088;&#1089; &#171;Quorvane&#187;.&#1054;&#1085; "
              "&#1089;&#1082;&#1072;&#1079;&#1072;&#1083;: \\\"it\\'s\\\" \\\\ \\u003Cb>\");");
}

TEST_F(PopupPageTest, DamagedAboutTextIsShownAsNoText) {
    const std::string plain = "Курс произношения";
    const std::string cases[] = {
        plain,                             // not hexadecimal at all
        EncodeAboutText(plain).substr(1),  // a digit lost
        [&] {                              // hexadecimal, never masked
            std::string hex;
            // Unsigned, because a plain char may be negative: 0xD0 would then print as FFFFFFD0
            // and be cut to "FF".
            for (unsigned char c : plain) {
                char b[3];
                std::snprintf(b, sizeof b, "%02X", c);
                hex += b;
            }
            // Unmasking this gives no text: the space at index 8 meets mask byte 0xA3 and becomes
            // 0x83, which cannot stand alone in UTF-8.
            return hex;
        }(),
        "",
    };
    for (const std::string& file : cases) {
        folder.Write("Blanks/about.abt", file);
        // Cleared for each file, so the count of 1 below is this file's own script.
        pane.scripts.clear();
        EXPECT_TRUE(page.Navigate(address + "#_loadAbout"));
        ASSERT_EQ(pane.scripts.size(), 1u);
        EXPECT_EQ(pane.scripts[0], "LoadAboutFromTemp(\"no about text\");") << file;
    }
    // The page shows only the fixed text; the path of the damaged file is found in the console
    // log.
    EXPECT_TRUE(Console().Contains("about text " + blanks + "about.abt: "));
}

// No about.abt is written here. Unlike a damaged file, a missing one throws out of Navigate, and
// the page gets no script at all.
TEST_F(PopupPageTest, MissingAboutFileIsAnErrorOfTheCommand) {
    EXPECT_THROW(page.Navigate(address + "#_loadAbout"), EFileOpenError);
    EXPECT_TRUE(pane.scripts.empty());
}

TEST(AboutTextTest, CyrillicRoundTripAndTheMask) {
    const std::string text = "Quorvane — курс английского произношения.\nАвторы: Иван, Мария.\n";
    const std::string file = EncodeAboutText(text);
    // Two digits a byte and nothing else: no header, length or line breaks are added.
    EXPECT_EQ(file.size(), text.size() * 2);
    EXPECT_EQ(file.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(DecodeAboutText(file), text);
    // Line breaks between the digits are allowed.
    EXPECT_EQ(DecodeAboutText(file.substr(0, 10) + "\r\n" + file.substr(10) + "\n"), text);
    // The documented sequence: 0x80 | ((0x3B + 0x9D i) mod 128).
    EXPECT_EQ(AboutMaskByte(0), 0xBB);
    // 0x3B + 0x9D = 0xD8, mod 128 is 0x58, and the high bit makes it 0xD8 again.
    EXPECT_EQ(AboutMaskByte(1), 0xD8);
    // 0x3B + 2 * 0x9D = 0x175, mod 128 is 0x75, with the high bit 0xF5.
    EXPECT_EQ(AboutMaskByte(2), 0xF5);
    EXPECT_EQ(file.substr(0, 2), "EA");  // 'Q' 0x51 ^ 0xBB
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// Logs the calls the course window makes on its view. The tests set need to choose whether a
// valuation is due.
class MarksView : public PhoneticView {
public:
    bool need = false;
    std::vector<std::string> calls;
    bool IsValuationNeeded() const override { return need; }
    void Valuation() override { calls.push_back("Valuation"); }
    bool ShowPhonUser(bool play) override {
        calls.push_back(play ? "ShowPhonUser play" : "ShowPhonUser");
        return true;
    }
    void FillMark() override { calls.push_back("FillMark"); }
    void FillMarkCommon() override { calls.push_back("FillMarkCommon"); }
    bool PlaySound(const std::string& name, int number) override {
        calls.push_back("PlaySound " + name + " " + std::to_string(number));
        return true;
    }
    int LookupSound(const std::string& name, int number, TSoundRec& record) override {
        calls.push_back("LookupSound " + name + " " + std::to_string(number));
        record.Translation = "перевод";
        return name == "ship" ? 1 : -1;
    }
    // A fixed length, on which the countdown of 14 expected below depends; change the two
    // together.
    int SoundLengthMs() const override { return 1234; }
};

// The log runs over both calls. The first, with need false, adds only FillMark; the second
// valuates and shows the result without playing it before it fills the common marks.
TEST(MainWindowForPopupTest, MarkPagesValuateOnlyWhenNeeded) {
    TPhonVar store;
    WindowServices services;
    MarksView view;
    TCourseWindow window(store, services, view);
    window.LoadMarks(false);
    view.need = true;
    window.LoadMarks(true);
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"FillMark", "Valuation", "ShowPhonUser", "FillMarkCommon"}));
}

TEST(MainWindowForPopupTest, DrillSoundsGoThroughTheView) {
    TPhonVar store;
    WindowServices services;
    MarksView view;
    TCourseWindow window(store, services, view);
    ExerciseSounds sounds = window.SoundsForExercises();
    sounds.play("ship", 0);
    EXPECT_EQ(window.AutoCountdown, 14);  // 1,234 ms
    TSoundRec record;
    // The number -1, the result and the filled record pass through the window unchanged.
    EXPECT_EQ(sounds.lookup("ship", -1, record), 1);
    EXPECT_EQ(record.Translation, "перевод");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"PlaySound ship 0", "LookupSound ship -1"}));
}

}  // namespace
}  // namespace qrv
