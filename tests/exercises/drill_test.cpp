/*
 * Checks the listening drill from its stored record up to the page that shows it. The first tests
 * use DrillRecord and VoiceWeight alone: the text form, what parsing refuses, how tallies age and
 * how a voice is weighted. The rest drive a TDrill through page commands and ticks, and read the
 * results from the sounds it played, the scripts it sent to the fake pane and the record in the
 * store. A word must have been asked before an answer counts, by a next command or by enough
 * ticks. A drill opened again starts from the stored record, so some tests write one before
 * opening.
 */
#include "exercises/drill.h"

#include "../course/fake_pane.h"
#include "platform/js_string.h"
#include "platform/paths.h"
#include "platform/write_queue.h"
#include "shell/phon_var.h"
#include "test_support.h"
#include "workbench/attempt_history.h"
#include "workbench/sound_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace qrv {
namespace {

using test::FakePane;

// --- the record ---

TEST(DrillRecord, FormatsAndParsesBack) {
    DrillRecord record;
    record.words = {"ship", "sheep"};
    record.vowels = {"ɪ", "iː"};
    record.rounds = {{1766210000, 17, 20}, {1766210400, 19, 20}};
    record.voices = {{"espeak-ng/en", 9, 10}, {"rec/Анна", 7, 10}};
    const std::string text = record.Format();
    // Five fields parted by "|": the leading 1, the words, the vowels, the rounds as
    // time,right,total and the voices as name,right,total. Words and vowels are joined by "#",
    // rounds and voices by ";".
    EXPECT_EQ(text, "1|ship#sheep|ɪ#iː|1766210000,17,20;1766210400,19,20|espeak-ng/en,9,10;rec/Анна,7,10");
    const std::optional<DrillRecord> back = DrillRecord::Parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->words, record.words);
    EXPECT_EQ(back->vowels, record.vowels);
    EXPECT_EQ(back->rounds, record.rounds);
    EXPECT_EQ(back->voices, record.voices);
    // A record without rounds or voices yet.
    DrillRecord fresh;
    fresh.words = {"a", "b"};
    EXPECT_EQ(fresh.Format(), "1|a#b|||");
    // Empty lists keep their separators, so the text still has five fields. "1|a#b||" is one field
    // short and is refused in the next test.
    EXPECT_TRUE(DrillRecord::Parse(fresh.Format()));
}

TEST(DrillRecord, RefusesWhatIsNotARecord) {
    // Among the broken texts are a different leading number, a missing field, a time that is no
    // number, more right answers than answers (3 of 2), a total of 0, a voice with a single figure
    // and a voice without a name.
    for (const char* text : {"", "2|a#b|||", "1|a#b||", "1|a#b||x,1,2|", "1|a#b||5,3,2|", "1|a#b||5,1,0|",
                             "1|a#b|||v,1", "1|a#b|||,1,2", "1|a#b|||v,3,2", "0|q1#Y##"})
        EXPECT_FALSE(DrillRecord::Parse(text)) << text;
}

TEST(DrillRecord, ASeparatorInATextCannotShiftTheFields) {
    DrillRecord record;
    record.words = {"a#b", "c|d"};
    record.voices = {{"x;y,z", 1, 1}};
    const std::optional<DrillRecord> back = DrillRecord::Parse(record.Format());
    ASSERT_TRUE(back);
    // A separator inside a text becomes a space on writing, so the text doesn't come back as it
    // went in: "a#b" returns as "a b". The field count stays right, which is what parsing depends
    // on.
    EXPECT_EQ(back->words, (std::vector<std::string>{"a b", "c d"}));
    EXPECT_EQ(back->voices[0].voice, "x y z");
}

TEST(DrillRecord, RecentAnswersWeighMore) {
    DrillRecord record;
    for (int i = 0; i < DrillRecord::kRecentAnswers; ++i) record.CountAnswer("v", false);
    EXPECT_EQ(*record.Tally("v"), (VoiceTally{"v", 0, 40}));
    // The 41st answer halves what came before it.
    record.CountAnswer("v", true);
    // Worked through: 0 right of 40 is halved to 0 of 20, then the new right answer makes it 1 of
    // 21.
    EXPECT_EQ(*record.Tally("v"), (VoiceTally{"v", 1, 21}));
    EXPECT_EQ(record.Tally("other"), nullptr);
    // Rounds beyond the kept ones drop the oldest.
    for (int i = 0; i < 105; ++i) record.AddRound({i, 1, 20});
    EXPECT_EQ(record.rounds.size(), DrillRecord::kKeptRounds);
    // The rounds carry times 0 to 104. With the first five dropped, the oldest one left has time
    // 5.
    EXPECT_EQ(record.rounds.front().timeS, 5);
}

TEST(DrillRecord, VoiceWeights) {
    const VoiceTally missed{"a", 0, 10}, heard{"b", 10, 10};
    // The expected values fit 1 + 4 * (wrong + 1) / (total + 2). A voice without a tally counts as
    // 0 of 0 and gets 1 + 4 * 1 / 2 = 3, between a voice that is missed (about 4.67) and one that
    // is heard well (about 1.33). Even a perfect voice stays above 1, so it still comes up.
    EXPECT_DOUBLE_EQ(VoiceWeight(nullptr), 3.0);
    EXPECT_NEAR(VoiceWeight(&missed), 1 + 4.0 * 11 / 12, 1e-12);
    EXPECT_NEAR(VoiceWeight(&heard), 1 + 4.0 / 12, 1e-12);
}

// --- the exercise ---

TSoundRec Record(const std::string& name, int lengthMs) {
    TSoundRec record;
    record.Name = name;
    record.FileName = name + ".sf6";
    // The tests read this value back as the sound's lengthMs, and the wait before the next word is
    // worked out from it.
    record.EndMs = lengthMs;
    record.Segments = "d";
    return record;
}

// Fixture with a small sound base and a page element naming the contrast. SetUp doesn't create the
// drill: a test calls Open itself, after it has changed the element or stored a record.
class DrillTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.SetInstallation(folder.Path(), "quorvane");
        store.options.TempDir = folder.File("state");
        store.options.BaseFileUtf8 = true;
        // Sorted as a base is: the drill's sounds of two voices, another word between.
        store.SoundBase = std::make_shared<TSBFList>();
        // A drill sound is named word_voice. The bare "sheep" and "ship" and the unrelated "shelf"
        // must be passed over, which leaves three sounds of the six. Only one voice says "ship".
        for (const TSoundRec& r :
             {Record("sheep", 400), Record("sheep_espeak-ng/en", 400), Record("sheep_rec/Анна", 600),
              Record("shelf", 300), Record("ship", 350), Record("ship_espeak-ng/en", 350)})
            store.SoundBase->AddBytes(TSBFList::EncodeSound(r));
        content.elements["drill"] = {
            ElementKind::Other, {{"data-words", "ship|sheep"}, {"data-vowels", "ɪ|iː"}}, ""};
        sounds.play = [this](const std::string& name, int) { played.push_back(name); };
    }
    // Runs before the members are destroyed, so queued statistics are written while the temporary
    // folder still exists.
    void TearDown() override { FileWriter().Drain(); }

    void Open() {
        // A new object each time: rounds and tallies survive a second Open only through the store.
        // The callback stands in for the drawing and keeps the data and size it was asked for.
        drill = std::make_unique<TDrill>(store, content, sounds,
                                         [this](const HearingAndSaying& data, int width, int height) {
                                             drawn.push_back(data);
                                             sizes.emplace_back(width, height);
                                             return std::string("quorvane://picture");
                                         });
        // A fixed seed, set before any word is chosen, keeps the random choices from differing
        // between runs.
        drill->Seed(7);
        Send("#_initDrill");
    }
    // Also expects the command to be recognised. A command the drill should decline has to go to
    // HandleCommand directly.
    void Send(const std::string& command) { EXPECT_TRUE(drill->HandleCommand(page + command)); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) drill->Tick();
    }
    // Hands over the scripts sent since the last call and empties the list. A bare call discards
    // what came before the step under test.
    std::vector<std::string> Scripts() {
        std::vector<std::string> out = content.scripts;
        content.scripts.clear();
        return out;
    }
    // The word of the sound asked now (1: ship, 2: sheep), as the name played says.
    int PlayedWord() const { return played.back().rfind("ship_", 0) == 0 ? 1 : 2; }
    // The record is kept under the contrast's words joined by "|", not under the page's address.
    std::string Stored() { return store.ReadExerciseStat("Drill", "ship|sheep"); }

    // The order of the members matters: page is built from folder, and drill, which is constructed
    // with store, content and sounds, is destroyed before them.
    test::TempFolder folder;
    TPhonVar store;
    FakePane content;
    ExerciseSounds sounds;
    std::vector<std::string> played;
    std::vector<HearingAndSaying> drawn;
    std::vector<std::pair<int, int>> sizes;
    std::unique_ptr<TDrill> drill;
    std::string page = "file://" + folder.File("Text/drill.htm");
};

TEST_F(DrillTest, FindsTheWordsSoundsAndStartsARound) {
    Open();
    ASSERT_EQ(drill->Sounds.size(), 3u);
    EXPECT_EQ(drill->Sounds[0].record, "ship_espeak-ng/en");
    EXPECT_EQ(drill->Sounds[1].voice, "espeak-ng/en");
    EXPECT_EQ(drill->Sounds[2].voice, "rec/Анна");
    // Words count from 0 here, so 1 is "sheep", while answers and scripts count them from 1.
    EXPECT_EQ(drill->Sounds[2].word, 1u);
    EXPECT_EQ(drill->Sounds[2].lengthMs, 600);
    EXPECT_EQ(Scripts(),
              std::vector<std::string>{"ShowDrill({words:[\"ship\",\"sheep\"],vowels:[\"ɪ\",\"iː\"],"
                                       "sounds:3,voices:2,answers:20,rounds:0})"});
    // The first word a second later, then nothing until it is answered.
    Ticks(TDrill::kStartTicks - 1);
    EXPECT_TRUE(played.empty());
    Ticks(1);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(Scripts(), std::vector<std::string>{"DrillAsk({number:1,of:20})"});
    Ticks(100);
    EXPECT_EQ(played.size(), 1u);
}

TEST_F(DrillTest, AnAnswerIsShownAtOnceWithTheWordAgainThenTheNextComes) {
    Open();
    Send("#_drillNext");
    Scripts();
    const std::string asked = played.back();
    const int word = PlayedWord();
    Send("#_drillAnswer=" + std::to_string(3 - word));  // the other word: wrong
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played.back(), asked);  // replayed
    const std::vector<std::string> scripts = Scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].rfind("DrillResult({right:false,played:" + std::to_string(word) + ",word:\"" +
                                   (word == 1 ? "ship" : "sheep") + "\",chosen:" + std::to_string(3 - word),
                               0),
              0u)
        << scripts[0];
    EXPECT_NE(scripts[0].find(",number:1,of:20,rightCount:0})"), std::string::npos);
    // A second answer to the same word counts for nothing.
    Send("#_drillAnswer=" + std::to_string(word));
    EXPECT_EQ(drill->Round.size(), 1u);
    // The next after the replay and a pause.
    const int length = drill->Sounds[static_cast<size_t>(drill->Asked)].lengthMs;
    // A tick is 100 ms and the sound's length is rounded up: 350 ms gives 449 / 100 = 4 ticks, 600
    // ms gives 6. This stops one tick short, so the next tick must play the word.
    Ticks((length + 99) / 100 + TDrill::kPauseTicks - 1);
    EXPECT_EQ(played.size(), 2u);
    Ticks(1);
    EXPECT_EQ(played.size(), 3u);
    // Answered by the sound: right.
    Send("#_drillAnswer=" + std::to_string(PlayedWord()));
    EXPECT_TRUE(drill->Round.back().right);
    // The voices' answers are kept at once, before the round ends.
    std::optional<DrillRecord> stored = DrillRecord::Parse(Stored());
    ASSERT_TRUE(stored);
    int total = 0;
    for (const VoiceTally& tally : stored->voices) total += tally.total;
    // Summed over the voices because the two answers may fall on one voice or on two.
    EXPECT_EQ(total, 2);
    EXPECT_TRUE(stored->rounds.empty());
}

TEST_F(DrillTest, ARoundEndsAfterTwentyAnswersWithItsFigures) {
    Open();
    std::map<std::string, std::pair<int, int>> byVoice;  // right, total
    int right = 0;
    for (int i = 0; i < TDrill::kRoundAnswers; ++i) {
        Send("#_drillNext");
        const int word = PlayedWord();
        const bool answerRight = i % 4 != 0;  // five wrong
        Send("#_drillAnswer=" + std::to_string(answerRight ? word : 3 - word));
        // The last sound played is the replay after the answer. It has the same name as the word
        // asked, so the voice can still be read from it.
        const std::string voice = played.back().substr(played.back().find('_') + 1);
        byVoice[voice].first += answerRight;
        ++byVoice[voice].second;
        right += answerRight;
    }
    EXPECT_EQ(right, 15);
    const std::vector<std::string> scripts = Scripts();
    ASSERT_GE(scripts.size(), 1u);
    const std::string& end = scripts.back();
    EXPECT_EQ(end.rfind("DrillRoundEnd({right:15,total:20,percent:75,words:[{word:\"ship\",right:", 0), 0u)
        << end;
    for (const auto& [voice, figures] : byVoice)
        EXPECT_NE(end.find("{voice:" + JsStringLiteral(VoiceShown(voice)) + ",right:" +
                           std::to_string(figures.first) + ",total:" + std::to_string(figures.second) + "}"),
                  std::string::npos)
            << end;
    EXPECT_NE(end.find(",rounds:1})"), std::string::npos);
    // Kept in the statistics file, per contrast.
    std::optional<DrillRecord> stored = DrillRecord::Parse(Stored());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->rounds.size(), 1u);
    EXPECT_EQ(stored->rounds[0].right, 15);
    EXPECT_EQ(stored->rounds[0].total, 20);
    EXPECT_EQ(stored->words, (std::vector<std::string>{"ship", "sheep"}));
    EXPECT_EQ(stored->vowels, (std::vector<std::string>{"ɪ", "iː"}));
    // No 21st word until a new round; the new round starts over.
    Send("#_drillNext");
    Send("#_drillAnswer=1");
    // Once the round is full, neither command adds to it.
    EXPECT_EQ(drill->Round.size(), 20u);
    Send("#_drillRound");
    EXPECT_TRUE(drill->Round.empty());
    Ticks(TDrill::kStartTicks);
    EXPECT_EQ(Scripts().back(), "DrillAsk({number:1,of:20})");
    // The page opened again continues from the record.
    Open();
    EXPECT_EQ(drill->Record.rounds.size(), 1u);
}

TEST_F(DrillTest, VoicesHeardWrongComeBackMoreOften) {
    // Anna's voice missed ten times, espeak-ng's heard ten times.
    DrillRecord record;
    record.words = {"ship", "sheep"};
    record.vowels = {"ɪ", "iː"};
    record.voices = {{"rec/Анна", 0, 10}, {"espeak-ng/en", 10, 10}};
    // Stored before Open, since the drill takes up the record when the page starts.
    store.WriteExerciseStat("Drill", "ship|sheep", record.Format());
    Open();
    std::map<std::string, int> heard;
    for (int i = 0; i < 2000; ++i) {
        Send("#_drillNext");  // skipped: not answered, not counted
        ++heard[played.back().substr(played.back().find('_') + 1)];
    }
    // Weights 4.67 and 1.33: about 3.5 times as often.
    EXPECT_GT(heard["rec/Анна"], 3 * heard["espeak-ng/en"])
        << heard["rec/Анна"] << " " << heard["espeak-ng/en"];
    // No answers are given, so the weights stay fixed over all 2000 draws. The expected share of
    // espeak-ng is 1.33 / 6, about 444 draws, against about 1556 for the other voice.
    EXPECT_LT(heard["rec/Анна"], 4 * heard["espeak-ng/en"]);
    // The voice's words alike: espeak-ng says both.
    int ship = 0;
    for (const std::string& name : played) ship += name == "ship_espeak-ng/en";
    // About half of some 444 draws, so near 222; the bounds of a third and two thirds allow
    // roughly 148 to 296.
    EXPECT_GT(ship, heard["espeak-ng/en"] / 3);
    EXPECT_LT(ship, heard["espeak-ng/en"] * 2 / 3);
}

TEST_F(DrillTest, APageWithoutItsSoundsPlaysNothing) {
    content.elements["drill"].attributes["data-words"] = "cat|cut";
    Open();
    EXPECT_TRUE(drill->Sounds.empty());
    EXPECT_EQ(Scripts().back().rfind("ShowDrill({words:[\"cat\",\"cut\"],vowels:[\"ɪ\",\"iː\"],sounds:0,", 0),
              0u);
    // The commands are still recognised without sounds, but neither they nor the ticks ask a word.
    Ticks(50);
    Send("#_drillNext");
    Send("#_drillAnswer=1");
    EXPECT_TRUE(played.empty());
    EXPECT_TRUE(drill->Round.empty());
    // Without the element, nothing is known either.
    content.elements.erase("drill");
    Open();
    EXPECT_TRUE(drill->Words.empty());
    EXPECT_TRUE(Scripts().empty());
}

TEST_F(DrillTest, NoWordPlaysOnAnotherPage) {
    Open();
    Ticks(TDrill::kStartTicks);
    Send("#_drillAnswer=1");
    ASSERT_EQ(played.size(), 2u);  // the word and its replay
    // The learner goes to another page before the next word.
    content.elements.erase("drill");
    Ticks(100);
    EXPECT_EQ(played.size(), 2u);
    // -1 means that no word is being asked.
    EXPECT_EQ(drill->Asked, -1);
}

TEST_F(DrillTest, BadAnswersAndUnknownCommands) {
    Open();
    Send("#_drillNext");
    // With two words only 1 and 2 are answers. Anything else is taken as a command but leaves the
    // round untouched.
    for (const char* bad : {"0", "3", "x", ""}) Send(std::string("#_drillAnswer=") + bad);
    EXPECT_TRUE(drill->Round.empty());
    EXPECT_FALSE(drill->HandleCommand(page + "#_drillSomething"));
    EXPECT_FALSE(drill->HandleCommand(page + "#_initEx1new~Count=1"));
}

TEST_F(DrillTest, ProgressOfTheContrastBesideTheMarksOfItsVowels) {
    // Two rounds of this contrast kept, another contrast's record beside it.
    DrillRecord record;
    record.words = {"ship", "sheep"};
    record.vowels = {"ɪ", "iː"};
    record.rounds = {{100, 10, 20}, {200, 15, 20}};
    store.WriteExerciseStat("Drill", "ship|sheep", record.Format());
    DrillRecord other;
    other.words = {"cat", "cut"};
    other.vowels = {"æ", "ʌ"};
    other.rounds = {{300, 20, 20}};
    store.WriteExerciseStat("Drill", "cat|cut", other.Format());
    // Attempts at two words with these vowels, and one with another.
    auto keep = [&](const std::string& word, int64_t time, std::vector<VowelMark> vowels) {
        AttemptHistory history{word, "m1", {}};
        Attempt attempt;
        attempt.timeMs = time;
        attempt.sound = word + "1.sf6";
        attempt.vowels = std::move(vowels);
        history.attempts.push_back(attempt);
        // Write takes a path relative to the test folder, so the folder's own path and the slash
        // after it are cut from the user path.
        folder.Write(FolderOfPath(store.UserPath("History/x", false)).substr(folder.Path().size() + 1) + "/" +
                         word + ".qah",
                     FormatAttemptHistory(history));
    };
    // Written out of time order on purpose: the marks must come back by time, "ship" (1000) before
    // "sheep" (2000). The marks for "ə" and "æ" belong to neither vowel of this contrast and must
    // be left out.
    keep("sheep", 2000, {{"iː", 6}});
    keep("ship", 1000, {{"ɪ", 4}, {"ə", 9}});
    keep("cat", 1500, {{"æ", 8}});
    content.elements["DrillProgress"] = {ElementKind::Image, {{"width", "300"}, {"height", "120"}}, ""};
    Open();
    Scripts();
    Send("#_drillProgress");
    ASSERT_EQ(drawn.size(), 1u);
    // A share is right over total for each round: 10 / 20 and 15 / 20. The script gives the last
    // one as a percentage, 75.
    EXPECT_EQ(drawn[0].shares, (std::vector<double>{0.5, 0.75}));
    EXPECT_EQ(drawn[0].vowels, (std::vector<std::string>{"ɪ", "iː"}));
    ASSERT_EQ(drawn[0].marks.size(), 2u);
    EXPECT_EQ(drawn[0].marks[0].vowel, "ɪ");  // in the order they were given
    EXPECT_EQ(drawn[0].marks[0].mark, 4);
    EXPECT_EQ(drawn[0].marks[1].vowel, "iː");
    EXPECT_EQ(sizes[0], (std::pair<int, int>{300, 120}));
    const std::string shown = Scripts().back();
    EXPECT_EQ(shown.rfind("ShowDrillProgress({picture:\"quorvane://picture\",shown:", 0), 0u) << shown;
    EXPECT_NE(shown.find("{words:[\"ship\",\"sheep\"],vowels:[\"ɪ\",\"iː\"],rounds:2,last:75}"),
              std::string::npos);
    EXPECT_NE(shown.find("{words:[\"cat\",\"cut\"],vowels:[\"æ\",\"ʌ\"],rounds:1,last:100}"),
              std::string::npos);
    // Another contrast by its number in the list.
    const size_t catAt = shown.find("{words:[\"cat\"") < shown.find("{words:[\"ship\"") ? 1 : 2;
    // The order of the list is not assumed: the number, counted from 1, comes from which contrast
    // stands first in the script.
    Send("#_drillProgress=" + std::to_string(catAt));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].shares, std::vector<double>{1.0});
    ASSERT_EQ(drawn[1].marks.size(), 1u);
    EXPECT_EQ(drawn[1].marks[0].vowel, "æ");
    // The list has two contrasts, so number 9 draws nothing.
    Send("#_drillProgress=9");
    EXPECT_EQ(drawn.size(), 2u);
}

}  // namespace
}  // namespace qrv
