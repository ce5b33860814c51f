/*
 * Tests of the word-card dictation, driven the way a course page drives it: commands arrive as
 * address fragments, and time passes only through explicit ticks. The fixture writes a small
 * exercise into a temporary folder, uses fake panes for the pages and replaces the sound callbacks
 * with ones that log to a list. An init command loads the words, ticks count down to the first
 * one, and answer, prompt or next commands then change the counters and the mark. Tests read the
 * outcome from the dictation object, the page elements and the sound log.
 */
#include "exercises/word_card.h"

#include "../course/fake_pane.h"
#include "exercises/exercise_common.h"
#include "platform/message_box.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "test_support.h"
#include "workbench/sound_base.h"

#include <gtest/gtest.h>

#include <set>

namespace qrv {
namespace {

using test::FakePane;

// DurPlayNext=3 is why the tests call Ticks(3) to reach the next word. The text ends with a
// newline inside [Common], so a test can append another key to it.
constexpr const char* kIni =
    "[Common]\nDurPlayNext=3\nList=words.lst\nTextID=answer\nPromptID=prompt\nImageID=mark\n"
    "ImageY=y.svg\nImageN=n.svg\nImageS=s.svg\nStatAnsw=cAnsw\nStatYes=cYes\nStatNo=cNo\nStatPass=cPass\n";

class WordCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.SetInstallation(folder.Path(), "quorvane");
        folder.Write("Text/cards.ini", kIni);
        folder.Write("Text/words.lst", "[Words]\nship\nsheep\n");
        content.AddInput("answer", "");
        content.AddInput("prompt", "");
        content.elements["mark"] = {ElementKind::Image, {}, ""};
        for (const char* id : {"cAnsw", "cYes", "cNo", "cPass"}) content.elements[id] = {};
        sounds.play = [this](const std::string& name, int number) {
            played.push_back(name + " " + std::to_string(number));
        };
        sounds.replay = [this] {
            played.push_back("replay");
            return true;
        };
        // Looks the name up in base at call time, so a test may change the set after SetUp as long
        // as it does so before its init command. A negative result means the word has no sound.
        sounds.lookup = [this](const std::string& name, int, TSoundRec& record) {
            if (!base.count(name)) return -1;
            record.Name = name;
            return 0;
        };
        dict = std::make_unique<TPhonDict>(store, content, &popup, sounds);
    }
    bool Send(const std::string& command) { return dict->HandleCommand(page + command); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) dict->Tick();
    }
    void Answer(const std::string& text, const char* command = "#_clickdict") {
        content.elements["answer"].value = text;
        Send(command);
    }
    std::string Value(const std::string& id) { return content.elements[id].value; }
    std::string Mark() { return content.elements["mark"].attributes["src"]; }
    // Answers, right, wrong, passes as the page shows them.
    std::string Shown() { return Value("cAnsw") + Value("cYes") + Value("cNo") + Value("cPass"); }
    // One digit per counter: answers, right, wrong, passes. "1010" is one answer, judged wrong.
    // The digits line up only while each counter stays below ten.
    std::string Counters() {
        return std::to_string(dict->Answers) + std::to_string(dict->RightAnswers) +
               std::to_string(dict->WrongAnswers) + std::to_string(dict->Passes);
    }

    // Member order matters: page is built from folder, installed refers to boxes, and dict comes
    // after the store, panes and sounds it was given, so it is destroyed before them.
    test::TempFolder folder;
    TPhonVar store;
    RecordingBoxes boxes;
    ScopedBoxes installed{boxes};
    FakePane content, popup;
    std::set<std::string> base{"ship", "sheep"};
    std::vector<std::string> played;
    ExerciseSounds sounds;
    std::unique_ptr<TPhonDict> dict;
    std::string page = "file://" + folder.File("Text/cards.htm");
};

// A hyphen turns into a space, runs of spaces shrink to one, the ends are trimmed and letters go
// to upper case, Cyrillic included. Text of punctuation alone gives an empty form.
TEST(ComparisonFormTest, PunctuationSpacesAndCase) {
    struct {
        const char* text;
        const char* form;
    } cases[] = {
        {"Ice-cream!", "ICE CREAM"}, {"ice  cream", "ICE CREAM"}, {" \"Hi,\" he said. ", "HI HE SAID"},
        {"дом?", "ДОМ"},             {"...", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ComparisonForm(c.text), c.form) << c.text;
}

TEST_F(WordCardTest, RightAnswerBringsTheNextWordAfterTheDelay) {
    ASSERT_TRUE(Send("#_initSDict"));
    EXPECT_EQ(dict->WordCount, 2);
    // Two ticks of three must stay silent. The field is then filled with "old" to show that the
    // third tick, which plays the word, also clears the answer.
    Ticks(2);
    EXPECT_TRUE(played.empty());
    content.elements["answer"].value = "old";
    Ticks(1);
    EXPECT_EQ(played, std::vector<std::string>{"ship 0"});
    EXPECT_EQ(Mark(), "s.svg");
    EXPECT_EQ(Value("answer"), "");

    Answer("Ship!");
    EXPECT_EQ(Counters(), "1100");
    EXPECT_EQ(Shown(), "1100");
    EXPECT_EQ(Mark(), "y.svg");
    Ticks(3);
    EXPECT_EQ(played.back(), "sheep 0");
    EXPECT_EQ(dict->CurrentWord, "sheep");
}

TEST_F(WordCardTest, WrongAnswerReplaysAndOnlyTheFirstCheckCounts) {
    Send("#_initSDict");
    Ticks(3);
    Answer("sheep");
    EXPECT_EQ(Counters(), "1010");
    EXPECT_EQ(Mark(), "n.svg");
    // Two of the three ticks before the replay have passed. If the second wrong answer restarted
    // the countdown, one more tick would not be enough and "replay" would be absent.
    Ticks(2);
    Answer("shop");  // the replay already running is not restarted
    Ticks(1);
    EXPECT_EQ(played, (std::vector<std::string>{"ship 0", "replay"}));
    // The right answer now changes the mark and brings on the next word, but the counters keep the
    // result of the first check.
    Answer("ship");
    EXPECT_EQ(Counters(), "1010");
    EXPECT_EQ(Mark(), "y.svg");
    Ticks(3);
    EXPECT_EQ(played.back(), "sheep 0");
}

TEST_F(WordCardTest, AfterTheLastWordANewPassBegins) {
    Send("#_initSDict");
    std::vector<std::string> words;
    for (int i = 0; i < 5; ++i) {
        Ticks(3);
        words.push_back(dict->CurrentWord);
        Answer(dict->CurrentWord);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"ship", "sheep", "ship", "sheep", "ship"}));
    EXPECT_EQ(Counters(), "5500");
}

// No ticks run here, so the first "#_nextdict" draws the first word. Four draws giving four
// distinct names mean no repeat within a round, and the rounds stay aligned at four draws each.
TEST_F(WordCardTest, RandomOrderPlaysEveryWordOncePerRound) {
    folder.Write("Text/words.lst", "a\nb\nc\nd\n");
    base = {"a", "b", "c", "d"};
    Send("#_initDict");
    for (int round = 0; round < 3; ++round) {
        std::set<std::string> seen;
        for (int i = 0; i < 4; ++i) {
            Send("#_nextdict");
            seen.insert(dict->CurrentWord);
        }
        EXPECT_EQ(seen.size(), 4u) << "round " << round;
    }
}

TEST_F(WordCardTest, PromptsPassesAndCheckWithoutNext) {
    Send("#_initSDict");
    Ticks(3);
    // Asking for the prompt is counted as a pass at once, which is why the later right answer adds
    // nothing, though it still starts the delay to the next word.
    Send("#_promptdict");
    EXPECT_EQ(Value("prompt"), "ship");
    EXPECT_EQ(Counters(), "0001");
    Answer("ship");  // a prompted word no longer counts
    EXPECT_EQ(Counters(), "0001");
    Ticks(3);
    EXPECT_EQ(dict->CurrentWord, "sheep");
    EXPECT_EQ(Value("prompt"), "");

    // "#_clickdict1" checks and counts like "#_clickdict" but starts no countdown, so ten ticks
    // leave the word in place.
    Answer("sheep", "#_clickdict1");
    EXPECT_EQ(Counters(), "1101");
    Ticks(10);
    EXPECT_EQ(dict->CurrentWord, "sheep");  // stays until a pass
    Send("#_nextdict");                     // after a check: no pass
    EXPECT_EQ(Counters(), "1101");
    EXPECT_EQ(dict->CurrentWord, "ship");
    // The current word has not been checked this time, so moving on adds a pass: 1101 becomes
    // 1102.
    Send("#_nextdict");
    EXPECT_EQ(Counters(), "1102");
    EXPECT_EQ(Shown(), "1102");
}

TEST_F(WordCardTest, AppendedTextAndAnEmptyAnswer) {
    Send("#_initSDict");
    Ticks(3);
    content.elements["answer"].value = "sh";
    // The argument is percent-decoded and added to what is already typed: "sh" plus "i p".
    Send("#_insdict=i%20p");
    EXPECT_EQ(Value("answer"), "shi p");
    Answer("  ");
    EXPECT_EQ(Counters(), "0000");
}

TEST_F(WordCardTest, TypedTextReachesTheMarkScriptAsAStringLiteral) {
    folder.Write("Text/cards.ini", std::string(kIni) + "ScriptResultTest=ShowResult()\n");
    Send("#_initSDict");
    Ticks(3);
    // Drops scripts run while the word was starting, so that the count below covers the answer
    // alone.
    content.scripts.clear();
    Answer("x'); alert(1); ('\"</script>");
    ASSERT_EQ(content.scripts.size(), 1u);
    EXPECT_EQ(content.scripts[0], "ShowResult('DictID',-1,\"x\\'); alert(1); (\\'\\\"\\u003C/script>\")");
    EXPECT_EQ(Mark(), "");  // the script shows the mark instead of the image
}

TEST_F(WordCardTest, ReportGoesToThePopUpPage) {
    store.options.ShowStatDictScript = "ShowStatDict()";
    store.options.UseLogIn = true;
    store.CurrentUser = "Иван \"И\"";
    Send("#_initSDict");
    Ticks(3);
    Answer("ship");
    Send("#_getstatDict");
    ASSERT_EQ(popup.scripts.size(), 1u);
    // The arguments are placed between the parentheses of the configured call: the user name as a
    // quoted literal, the four counters, then 2, the number of words in the list.
    EXPECT_EQ(popup.scripts[0], "ShowStatDict(\"Иван \\\"И\\\"\",1,1,0,0,2)");
    EXPECT_TRUE(content.scripts.empty());
}

TEST_F(WordCardTest, BadExerciseFilesAreReportedAndNothingStarts) {
    std::string missingIni = folder.File("Text/none.ini");
    // The command names a page, and the ini file is sought under the same name with another
    // extension. It counts as handled even when loading fails.
    ASSERT_TRUE(Send("#_initDictF=" + folder.File("Text/none.htm")));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Ini file not found\r" + missingIni);

    folder.Write("Text/cards.ini", "[Common]\nList=missing.lst\n");
    Send("#_initSDict");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, "List file not found\r" + folder.File("Text/missing.lst"));

    // Only comments: no message, a console line, nothing starts.
    folder.Write("Text/cards.ini", kIni);
    folder.Write("Text/words.lst", "; nothing\n[Words]\n");
    Send("#_initSDict");
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(Console().Contains("Word card: no word to play in " + folder.File("Text/words.lst")));
    Ticks(10);
    EXPECT_TRUE(played.empty());
    // Zero means no countdown is running.
    EXPECT_EQ(dict->NextWordCountdown, 0);
}

TEST_F(WordCardTest, WordsTheBaseLacksAreReportedOnceAndSkipped) {
    folder.Write("Text/words.lst", "ship\nzzz\nsheep\nqqq\n");
    Send("#_initSDict");
    EXPECT_TRUE(Console().Contains("Word card: the sound base lacks \"zzz\""));
    EXPECT_TRUE(Console().Contains("Word card: the sound base lacks \"qqq\""));
    // Missing words are dropped while loading, so WordCount covers just the playable ones and the
    // order wraps after two.
    EXPECT_EQ(dict->WordCount, 2);
    for (int i = 0; i < 4; ++i) Send("#_nextdict");
    EXPECT_EQ(played, (std::vector<std::string>{"ship 0", "sheep 0", "ship 0", "sheep 0"}));
}

TEST_F(WordCardTest, WithoutAnExerciseFileChecksDoNothing) {
    dict->HandleCommand("file:///nowhere/x.htm#_initDict");
    Answer("ship");
    EXPECT_EQ(Counters(), "0000");
    // A prompt counts as a pass even with no word to show.
    Send("#_promptdict");
    EXPECT_EQ(Counters(), "0001");
    EXPECT_EQ(Value("prompt"), "");
}

TEST_F(WordCardTest, InitNewRestartsTheLoadedListWithoutReadingTheFile) {
    Send("#_initSDict");
    Ticks(3);
    Answer("ship");
    // With the ini file gone, an attempt to read it again would show a message box, so the empty
    // box list below proves the loaded list was reused.
    std::filesystem::remove(folder.File("Text/cards.ini"));
    Send("#_initDictnew");
    EXPECT_EQ(Counters(), "0000");
    EXPECT_TRUE(dict->RandomOrder);
    EXPECT_TRUE(boxes.shown.empty());
    Ticks(3);
    // The restart switched to random order, so either word may come first.
    EXPECT_FALSE(dict->CurrentWord.empty());
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// The list name has to be decoded from Windows-1251 to match the file written below under its
// UTF-8 name; otherwise a message box would appear.
TEST_F(WordCardTest, ExerciseFileInTheCoursesCodePage) {
    // "List=слова.lst" in Windows-1251.
    folder.Write("Text/cards.ini", "[Common]\nList=\xF1\xEB\xEE\xE2\xE0.lst\nDurPlayNext=1\n");
    folder.Write("Text/слова.lst", "ship\n");
    Send("#_initSDict");
    EXPECT_TRUE(boxes.shown.empty());
    Ticks(1);
    EXPECT_EQ(played, std::vector<std::string>{"ship 0"});
}

}  // namespace
}  // namespace qrv
