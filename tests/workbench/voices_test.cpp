// The speakers' statistics: their file, the model's measured once a sound
// base, the learner's calibration through the view, the marks before it,
// and the files the program refuses.
#include "workbench/voices.h"
#include "phon_view_fixture.h"
#include "platform/atomic_file.h"
#include "platform/bounded_file.h"
#include "platform/paths.h"
#include "shell/console_log.h"
#include "tools/tts.h"
#include "write_gate.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace qrv {
namespace {

TSpeakerStats SomeStats() {
    TSpeakerStats stats{};
    stats.Size = sizeof stats;
    stats.Recordings = 11;
    stats.CeilingHz = 4500;
    stats.PitchHz = 118.5;
    const char* labels[] = {"iː", "ɪ", "æ", "uː"};
    for (int i = 0; i < 4; ++i) {
        // VowelCount is both the next free index and the count. It starts at zero because stats is
        // value-initialised, and ends at 4.
        TSpeakerVowel& v = stats.Vowels[stats.VowelCount++];
        std::strcpy(v.Label, labels[i]);
        v.Frames = 12 + i;
        v.Mean[0] = 300 + 100 * i;
        v.Mean[1] = 2300 - 300 * i;
        v.Mean[2] = 2900;
        v.Spread[0] = 20;
        // This and the pitch of 118.5 have fractions, so a text form that kept whole numbers would
        // fail the round trip.
        v.Spread[1] = 45.25;
        v.Spread[2] = 60;
        v.DurationMs = 140;
    }
    return stats;
}

TEST(VoiceFileTest, RoundTrip) {
    const TSpeakerStats stats = SomeStats();
    TSpeakerStats read{};
    std::string why;
    // The kind and the identity are given on both sides: the text carries them, and the parser
    // compares them with what its caller expects.
    ASSERT_TRUE(ParseVoiceFile(VoiceFileText(stats, "learner", "anna"), "learner", "anna", read, why)) << why;
    EXPECT_EQ(read.Size, sizeof read);
    EXPECT_EQ(read.VowelCount, 4u);
    EXPECT_EQ(read.Recordings, 11u);
    EXPECT_DOUBLE_EQ(read.CeilingHz, 4500);
    EXPECT_DOUBLE_EQ(read.PitchHz, 118.5);
    EXPECT_STREQ(read.Vowels[1].Label, "ɪ");
    EXPECT_DOUBLE_EQ(read.Vowels[3].Mean[1], 1400);
    EXPECT_DOUBLE_EQ(read.Vowels[3].Spread[1], 45.25);
    EXPECT_DOUBLE_EQ(read.Vowels[3].Frames, 15);
}

TEST(VoiceFileTest, DamagedOrAnothersIsRefused) {
    const std::string good = VoiceFileText(SomeStats(), "model", "base-1");
    TSpeakerStats negative = SomeStats();
    // The bad value is put in before the text is made, so the check in the text agrees with it and
    // the refusal must come from the range test. Changing the finished text would be reported as
    // damage instead.
    negative.Vowels[2].Frames = -3;
    std::string changed = good;
    // "ceiling=" has 8 characters, so this is the first digit of the value: 4500 becomes 9500, a
    // plausible number that the check still has to catch.
    changed[changed.find("ceiling=4500") + 8] = '9';
    struct Case {
        const char* name;
        std::string text, kind, identity, why;
    } const cases[] = {
        {"a byte changed", changed, "model", "base-1", "damaged"},
        {"cut short", good.substr(0, good.size() / 2), "model", "base-1", "cut short"},
        {"empty", "", "model", "base-1", "cut short"},
        {"of another model voice", good, "model", "base-2", "another model voice"},
        {"a learner's for a model", VoiceFileText(SomeStats(), "learner", "base-1"), "model", "base-1",
         "of a learner"},
        {"a value out of range", VoiceFileText(negative, "model", "base-1"), "model", "base-1",
         "does not hold"},
    };
    for (const Case& c : cases) {
        // Filled with four vowels beforehand, so that the count of 0 expected below shows a
        // refusal clearing the output.
        TSpeakerStats read = SomeStats();
        std::string why;
        EXPECT_FALSE(ParseVoiceFile(c.text, c.kind, c.identity, read, why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(read.VowelCount, 0u) << c.name;
    }
}

// The real library values the recordings; the base is espeak-ng's "en"
// saying the calibration page's words and a minimal pair, the learner
// another voice.
class VoicesTest : public test::PhonViewTest {
protected:
    // Eleven words. SetUp adds sheep and ship, which makes the 13 words that the console line
    // about the model voice names.
    static constexpr const char* kCalibration[] = {"seed", "big",  "red",  "black", "park", "dog",
                                                   "ball", "book", "food", "bus",   "girl"};
    void SetUp() override {
        libraryFolders = {FolderOfPath(ProgramFile())};
        store.options.UseMark = true;
        store.options.BaseFileUtf8 = true;
        std::vector<std::string> words(std::begin(kCalibration), std::end(kCalibration));
        words.insert(words.end(), {"sheep", "ship"});
        for (const std::string& word : words) {
            // The samples and the segments come from the same utterance, so the marks in the base
            // fit the wave written beside them.
            Speech s = SpeakWithMarks("en", word);
            test::WriteWave(folder.File("Wav/" + word + ".wav"),
                            std::vector<int16_t>(s.samples.begin(), s.samples.end()), s.sampleRate);
            TSoundRec record;
            record.Name = word;
            record.FileName = word + ".wav";
            record.EndMs = static_cast<int>(s.samples.size() * 1000 / s.sampleRate);
            record.Segments = s.segments;
            base.push_back(record);
        }
        Reload();
        store.SoundBaseFile = "words.sbf";
        store.SoundBase->SaveToFile(store.ProgramPath("words.sbf"));
    }
    // The learner says a word (said, or the model's) into the microphone
    // after 300 ms of silence.
    int Say(const std::string& word, const std::string& said = "") {
        TPhonView& v = View();
        EXPECT_TRUE(v.ShowModel(word, 0)) << word;
        Speech s = SpeakWithMarks("en+f3", said.empty() ? word : said);
        // 6,615 samples are 300 ms at 22,050 Hz. The word follows, then 22,050 more zeros, so the
        // recording has silence on both sides of the speech.
        device->heard.assign(6615, 0);
        device->heard.insert(device->heard.end(), s.samples.begin(), s.samples.end());
        device->heard.resize(device->heard.size() + 22050, 0);
        v.StartRecord();
        now += 4000;
        v.ShowUserSound();
        // The common mark of the latest valuation, so it has to be read after ShowUserSound.
        return v.MarkBook.LastValuation().common;
    }
    bool Logged(const std::string& text) const { return Console().Contains(text); }
};

TEST_F(VoicesTest, MarksBeforeAndAfterTheCalibration) {
    TPhonView& v = View();
    ASSERT_TRUE(v.Voices->Available());
    Console().Clear();
    // Before any calibration: voices in general, and a fair mark already.
    const int before = Say("sheep");
    EXPECT_TRUE(Logged("Test: Voices>>the model voice measured from 13 words:")) << "the base was measured";
    EXPECT_TRUE(Logged("vowels, learner in general"));
    EXPECT_GE(before, 7);
    EXPECT_TRUE(FileExists(v.Voices->ModelFile()));

    v.Calibration("start");
    for (const char* word : kCalibration) Say(word);
    EXPECT_TRUE(Logged("Test: Calibration>>11 words recorded"));
    Console().Clear();
    v.Calibration("done");
    EXPECT_TRUE(Logged("Test: Calibration>>11 words: "));
    EXPECT_FALSE(LastScript("CalibrationDone(").empty());
    std::string text;
    ASSERT_TRUE(ReadBoundedFile(v.Voices->LearnerFile(), FileKind::Voice, text));
    EXPECT_NE(text.find("kind=learner"), std::string::npos);

    Console().Clear();
    const int right = Say("sheep");
    EXPECT_GE(right, 7);
    EXPECT_LT(Say("sheep", "ship"), right) << "the other word of the pair";
    EXPECT_LE(Say("sheep", "shop"), 4) << "a vowel further off";
    EXPECT_FALSE(Logged("measured from")) << "the model's statistics are measured once";
    EXPECT_FALSE(Logged("learner in general"));

    // A new view of the same course reads both files again.
    view.reset();
    Console().Clear();
    EXPECT_GE(Say("sheep"), 7);
    EXPECT_FALSE(Logged("measured from"));
    EXPECT_FALSE(Logged("learner in general"));
}

// A model shown sets the measurement of the model voice off, on a thread of
// its own: its file is kept before any valuation asks for it, and the first
// mark uses it (its console line comes with that mark).
TEST_F(VoicesTest, TheModelVoiceIsMeasuredWhileTheLearnerListens) {
    TPhonView& v = View();
    Console().Clear();
    ASSERT_TRUE(v.ShowModel("sheep", 0));
    const std::string modelFile = v.Voices->ModelFile();
    for (int waited = 0; !FileExists(modelFile) && waited < 60000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(FileExists(modelFile));
    EXPECT_FALSE(Logged("Voices>>"));
    EXPECT_GE(Say("sheep"), 7);
    EXPECT_TRUE(Logged("Test: Voices>>the model voice measured from 13 words:"));
    // A view that goes while it measures leaves no file half written.
    view.reset();
    std::filesystem::remove(modelFile);
    View().ShowModel("ship", 0);
    view.reset();
    std::string text;
    if (ReadBoundedFile(modelFile, FileKind::Voice, text)) {
        EXPECT_NE(text.find("\ncheck="), std::string::npos) << text;
    }
}

TEST_F(VoicesTest, DamagedOrAnothersFilesAreRefusedWithAConsoleLine) {
    TPhonView& v = View();
    Say("sheep");  // the model's file is made
    const std::string modelFile = v.Voices->ModelFile(), learnerFile = v.Voices->LearnerFile();
    std::string model;
    ASSERT_TRUE(ReadBoundedFile(modelFile, FileKind::Voice, model));
    // The model's file of another voice, and a damaged learner's file.
    TSpeakerStats stats{};
    std::string why;
    const std::string identity = model.substr(model.find("identity=") + 9, 16);
    ASSERT_TRUE(ParseVoiceFile(model, "model", identity, stats, why)) << why;
    ASSERT_FALSE(WriteFileAtomically(modelFile, VoiceFileText(stats, "model", "another base")));
    std::string learner = VoiceFileText(SomeStats(), "learner", store.StatisticsUserName());
    learner[learner.find("pitch=") + 6] = '7';
    ASSERT_FALSE(WriteFileAtomically(learnerFile, learner));
    view.reset();
    Console().Clear();
    EXPECT_GE(Say("sheep"), 0);
    EXPECT_TRUE(Logged("The model voice's statistics " + modelFile +
                       " are refused: it is of another model voice (the sound base or the library changed); "
                       "measured again"));
    EXPECT_TRUE(Logged("Test: Voices>>the model voice measured from 13 words"));
    EXPECT_TRUE(
        Logged("The learner's voice statistics " + learnerFile + " are refused: its check does not match"));
    EXPECT_TRUE(Logged("learner in general"));
    // The model's file was measured again; the learner's stays as it was
    // until he calibrates.
    std::string again;
    ASSERT_TRUE(ReadBoundedFile(modelFile, FileKind::Voice, again));
    EXPECT_EQ(again, model);
}

// A listening drill's many voices are sounds of the base too, but not the
// model's: however many there are, every valued word is measured.
TEST_F(VoicesTest, ADrillsSoundsDoNotThinOutTheModelsWords) {
    const std::vector<TSoundRec> words = base;
    for (int i = 0; i < 400; ++i) {
        TSoundRec sound = words[static_cast<size_t>(i) % words.size()];
        sound.Name += "_voice/" + std::to_string(i);
        sound.Segments = "d";
        base.push_back(sound);
    }
    Reload();
    store.SoundBase->SaveToFile(store.ProgramPath("words.sbf"));
    Console().Clear();
    Say("sheep");
    EXPECT_TRUE(Logged("Test: Voices>>the model voice measured from 13 words:"));
}

// The file writer held up behind another's work (another copy of the
// program holding a folder's lock): a new view's first valuation reads the
// learner's file without waiting for the writer, which holds nothing of his.
TEST_F(VoicesTest, AFreshReadOfTheLearnersFileWaitsOnlyForHisOwnWrites) {
    Say("sheep");
    FileWriter().Drain();
    view.reset();
    test::WriteGate gate;
    Console().Clear();
    EXPECT_GE(Say("sheep"), 0);
    EXPECT_TRUE(Logged("Test: Voices>>model "));
}

// A library without the speakers' entry points: the words are valued as
// before, nothing is measured or kept, and the calibration says it did not
// measure anything.
TEST_F(VoicesTest, ALibraryWithoutThemValuesAsBefore) {
    // Replaces the folder from SetUp before this test first asks for its view, so that the view
    // loads this library.
    libraryFolders = {QRV_LEGACY_VALUATION_DIR};
    TPhonView& v = View();
    ASSERT_NE(v.Library, nullptr);
    EXPECT_FALSE(v.Library->HasSpeakers());
    EXPECT_FALSE(v.Voices->Available());
    Console().Clear();
    EXPECT_EQ(Say("sheep"), 8);
    EXPECT_FALSE(Logged("Voices>>"));
    v.Calibration("start");
    for (const char* word : {"seed", "big", "red"}) EXPECT_EQ(Say(word), 8);
    v.Calibration("done");
    EXPECT_TRUE(Logged("Test: Calibration>>the scoring library cannot measure voices"));
    EXPECT_FALSE(FileExists(v.Voices->LearnerFile()));
    EXPECT_FALSE(FileExists(v.Voices->ModelFile()));
    // The page still gets its answer when nothing was measured, with 0 as the argument.
    EXPECT_FALSE(LastScript("CalibrationDone(0)").empty());
}

}  // namespace
}  // namespace qrv
