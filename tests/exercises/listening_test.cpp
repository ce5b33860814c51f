/*
 * Drives the listening drill through page commands and timer ticks, with a fake page and recorded
 * sounds in place of real ones. #_initAudi reads the page's ini file and sound list and draws a
 * series; ticks then start a sound, and a click, prompt or skip uses up one answer. When the
 * answers of a series are spent a new one is drawn, and it counts as perfect only if all were
 * right. The tests look at the page elements, the counters and the list of played sounds.
 */
#include "exercises/listening.h"

#include "../course/fake_pane.h"
#include "platform/message_box.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "test_support.h"
#include "workbench/sound_base.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qrv {
namespace {

using test::FakePane;

// Count=3 sets the length of a series, and each IDn entry has its mark image in ImIDn. The element
// left shows the answers remaining and perfect the number of perfect series. No DurPlayNext is
// given, so the tests rely on the default of 5 ticks.
constexpr const char* kIni =
    "[Common]\nList=sounds.lst\nStatAnsw=cAnsw\nStatYes=cYes\nStatNo=cNo\nStatPass=cPass\nCWordID=left\n"
    "YListID=perfect\nPromptID=prompt\nImageY=y.svg\nImageN=n.svg\nImageS=s.svg\n"
    "ShowStatPhAudiScript=ShowStatAudi()\n"
    "[PlayList]\nCount=3\nID1=e1\nID2=e2\nID3=e3\nImID1=m1\nImID2=m2\nImID3=m3\n";

class ListeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.SetInstallation(folder.Path(), "quorvane");
        store.options.BaseFileUtf8 = true;
        // The drill finds this file by the page's own name: listen.htm leads to listen.ini.
        folder.Write("Text/listen.ini", kIni);
        // The unclosed [Sounds line is a heading and must not become a sound. That leaves four
        // sounds for a series of three, so one is left out of each draw.
        folder.Write("Text/sounds.lst", "[Sounds\nship\nsheep\ncat\ncut\n");
        for (const char* id : {"e1", "e2", "e3", "cAnsw", "cYes", "cNo", "cPass", "left", "perfect"})
            content.elements[id] = {};
        for (const char* id : {"m1", "m2", "m3"}) content.elements[id] = {ElementKind::Image, {}, ""};
        content.AddInput("prompt", "");
        sounds.play = [this](const std::string& name, int number) {
            played.push_back(name + " " + std::to_string(number));
        };
        sounds.replay = [this] {
            played.push_back("replay");
            return true;
        };
        // Returns 0 for a known sound and -1 for one the base lacks, in which case the record is
        // left untouched.
        sounds.lookup = [this](const std::string& name, int, TSoundRec& record) {
            auto it = translations.find(name);
            if (it == translations.end()) return -1;
            record.Name = name;
            record.Translation = it->second;
            return 0;
        };
        // Built last, when the sound functions are set and the page has its elements.
        audi = std::make_unique<TPhonAudi>(store, content, &popup, sounds);
    }
    void Send(const std::string& command) { EXPECT_TRUE(audi->HandleCommand(page + command)); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) audi->Tick();
    }
    std::string Text(const std::string& id) { return content.elements[id].value; }
    std::string Src(const std::string& id) { return content.elements[id].attributes["src"]; }
    // The page entry of the sound played last.
    std::string RightEntry() { return "e" + std::to_string(audi->CurrentIndex + 1); }
    // Takes the entry after the right one and wraps round: index 0 gives e2, index 2 gives e1.
    std::string WrongEntry() { return "e" + std::to_string((audi->CurrentIndex + 1) % 3 + 1); }
    // Four digits in the order answers, right, wrong, passes; readable only while each stays below
    // 10.
    std::string Counters() {
        return std::to_string(audi->Answers) + std::to_string(audi->RightAnswers) +
               std::to_string(audi->WrongAnswers) + std::to_string(audi->Passes);
    }

    test::TempFolder folder;
    TPhonVar store;
    RecordingBoxes boxes;
    ScopedBoxes installed{boxes};
    FakePane content, popup;
    std::map<std::string, std::string> translations{
        {"ship", "корабль"}, {"sheep", "овца"}, {"cat", "кот"}, {"cut", "резать"}};
    std::vector<std::string> played;
    ExerciseSounds sounds;
    std::unique_ptr<TPhonAudi> audi;
    std::string page = "file://" + folder.File("Text/listen.htm");
};

TEST_F(ListeningTest, SeriesOfDistinctSoundsFillTheEntries) {
    // Repeated because the choice of sounds may differ each time, and a single draw could hide a
    // duplicate.
    for (int run = 0; run < 10; ++run) {
        Send("#_initAudi");
        std::set<std::string> names, shown;
        for (int i = 0; i < audi->Series.Count(); ++i) names.insert(audi->Series.Name(i));
        EXPECT_EQ(names.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Text("e" + std::to_string(i + 1)), translations[audi->Series.Name(i)]);
            EXPECT_EQ(Src("m" + std::to_string(i + 1)), "s.svg");
        }
    }
    EXPECT_EQ(Text("left"), "3");
    EXPECT_EQ(Text("perfect"), "0");
}

TEST_F(ListeningTest, ThreeRightAnswersMakeAPerfectSeries) {
    Send("#_initAudi");
    Ticks(4);
    EXPECT_TRUE(played.empty());
    Ticks(1);  // 5 ticks when "DurPlayNext" is absent
    ASSERT_EQ(played.size(), 1u);
    std::set<std::string> heard;
    for (int answer = 0; answer < 3; ++answer) {
        ASSERT_GE(audi->CurrentIndex, 0);
        EXPECT_EQ(played.back(), audi->Series.Name(audi->CurrentIndex) + " -1");
        heard.insert(played.back());
        // Taken before the answer is sent, because the last answer replaces the series and with it
        // CurrentIndex.
        const std::string image = "m" + std::to_string(audi->CurrentIndex + 1);
        Send("#_idaudi=" + RightEntry());
        // The third answer starts a new series at once and blanks the marks, so y.svg can be seen
        // only after the first two.
        if (answer < 2) {
            EXPECT_EQ(Src(image), "y.svg");
            Ticks(5);
        }
    }
    EXPECT_EQ(heard.size(), 3u);  // every sound of the series once
    EXPECT_EQ(Counters(), "3300");
    EXPECT_EQ(audi->PerfectSeries, 1);
    EXPECT_EQ(Text("perfect"), "1");
    EXPECT_EQ(Text("left"), "3");  // a new series, its marks blank again
    EXPECT_EQ(Src("m1"), "s.svg");
    Ticks(5);
    // Three sounds of the finished series and the first of the next.
    EXPECT_EQ(played.size(), 4u);
}

TEST_F(ListeningTest, WrongClicksUseUpTheSeries) {
    Send("#_initAudi");
    Ticks(5);
    const int current = audi->CurrentIndex;
    Send("#_idaudi=" + WrongEntry());
    EXPECT_EQ(audi->CurrentIndex, current);  // the same sound stays
    EXPECT_EQ(Text("left"), "2");
    Ticks(10);
    EXPECT_EQ(played.size(), 1u);  // no next sound after a wrong answer
    Send("#_idaudi=" + RightEntry());
    // The wrong click and the right one each used an answer, so one of the three is left.
    EXPECT_EQ(Counters(), "2110");
    Ticks(5);
    Send("#_idaudi=NOSUCH");  // not in the list: wrong
    EXPECT_EQ(Counters(), "3120");
    EXPECT_EQ(audi->PerfectSeries, 0);
    EXPECT_EQ(Text("left"), "3");
}

TEST_F(ListeningTest, PassesAndPrompts) {
    Send("#_idaudi=e1");  // no exercise yet: nothing
    Send("#_initAudi");
    Send("#_idaudi=e1");  // before the first sound: nothing
    EXPECT_EQ(Counters(), "0000");
    Ticks(5);
    // Showing the translation counts as a pass and leaves Answers at 0.
    Send("#_auditransl");
    EXPECT_EQ(content.elements["prompt"].value, translations[audi->Series.Name(audi->CurrentIndex)]);
    EXPECT_EQ(Counters(), "0001");
    Ticks(10);
    EXPECT_EQ(played.size(), 1u);  // a prompt brings no next sound
    Send("#_auditext");
    EXPECT_EQ(content.elements["prompt"].value, audi->Series.Name(audi->CurrentIndex));
    Send("#_playaudi");
    EXPECT_EQ(played.back(), "replay");
    Send("#_nextaudi");  // the series' last answer: a new series, not perfect
    EXPECT_EQ(Counters(), "0003");
    EXPECT_EQ(audi->PerfectSeries, 0);
    Ticks(5);
    // The first sound, the replay and the first sound of the new series.
    EXPECT_EQ(played.size(), 3u);
    Send("#_nextaudi");
    Ticks(5);
    EXPECT_EQ(played.size(), 4u);
}

TEST_F(ListeningTest, ListsThatCannotFillASeries) {
    struct {
        const char* list;
        const char* line;
    } cases[] = {
        {"ship\nsheep\n", "Listening: the list has 2 sounds, a series needs 3"},
        {"ship\nSHIP\nship\nsheep\n", "Listening: the list has 2 different sounds, a series needs 3"},
    };
    for (const auto& c : cases) {
        // The list is read again at each #_initAudi, so the changed file takes effect. Names are
        // compared without letter case, which leaves two different sounds of the four lines in the
        // second case.
        folder.Write("Text/sounds.lst", c.list);
        Send("#_initAudi");
        EXPECT_TRUE(Console().Contains(c.line));
        EXPECT_EQ(audi->Series.Count(), 0);
        for (const char* id : {"e1", "e2", "e3"}) EXPECT_EQ(Text(id), TPhonAudi::kNoSound);
        Ticks(5);
        EXPECT_TRUE(played.empty());
    }
}

TEST_F(ListeningTest, ASoundTheBaseLacksIsMarked) {
    translations.erase("cut");
    folder.Write("Text/sounds.lst", "ship\nsheep\ncut\n");
    Send("#_initAudi");
    // With exactly three sounds in the list cut is sure to be drawn, but its place in the series
    // can vary.
    const int cut = audi->Series.IndexOf("cut");
    ASSERT_GE(cut, 0);
    EXPECT_EQ(Text("e" + std::to_string(cut + 1)), std::string("cut") + TPhonAudi::kNoSound);
}

TEST_F(ListeningTest, ReportAndMissingFiles) {
    store.options.UseLogIn = true;
    store.CurrentUser = "Пётр";
    Send("#_initAudi");
    Ticks(5);
    Send("#_idaudi=" + RightEntry());
    Send("#_getstatPhAudi");
    ASSERT_EQ(popup.scripts.size(), 1u);
    // The user name and the four counters go between the parentheses of the script named in the
    // ini file.
    EXPECT_EQ(popup.scripts[0], "ShowStatAudi(\"Пётр\",1,1,0,0)");

    folder.Write("Text/listen.ini", "[Common]\nList=none.lst\n");
    Send("#_initAudi");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "List file not found\r" + folder.File("Text/none.lst"));
    // A command for another page looks for that page's ini file; it still counts as handled when
    // the file is missing.
    EXPECT_TRUE(audi->HandleCommand("file://" + folder.File("Text/other.htm#_initAudi")));
    EXPECT_EQ(boxes.shown.back().text, "Ini file not found\r" + folder.File("Text/other.ini"));
    Send("#_getstatPhAudi");
    // After the failed start there is no exercise to report on, so the count stays at 1.
    EXPECT_EQ(popup.scripts.size(), 1u);
}

}  // namespace
}  // namespace qrv
