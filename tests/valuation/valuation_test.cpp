// The scoring library through the program's loader, on voices from espeak-ng.
#include "tools/tts.h"
#include "workbench/valuation_client.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <random>

namespace qrv {
namespace {

// One library is loaded for the whole suite and shared by its tests. What UseSpeakers sets stays
// in it from one test to the next, so a test that hands over statistics must end with
// UseSpeakers(nullptr, nullptr), or later marks depend on the order of the tests.
class ValuationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string message;
        // Load returns an owning pointer, or null with the reason in message. release() passes the
        // library to the static pointer, so it outlives this function.
        library = ValuationLibrary::Load({QRV_BIN_DIR}, message).release();
        ASSERT_NE(library, nullptr) << message;
    }
    // Widens the 16-bit samples without scaling them: full scale stays near 32767 rather than 1,
    // which the levels used in the tests below count on.
    static std::vector<double> Doubles(const std::vector<short>& s) { return {s.begin(), s.end()}; }
    static ValuationLibrary* library;
};
ValuationLibrary* ValuationTest::library = nullptr;

// Before the learner's calibration (what the library knows of voices in
// general): the right vowel high, the near vowel of a minimal pair below it,
// vowels further off far below. (espeak-ng's en+f3 says "ship" with a vowel
// near its "sheep" in F1 and F2, 0.9 z-scores apart: below, not far below.)
TEST_F(ValuationTest, SameWordScoresAboveAnotherVowel) {
    library->UseSpeakers(nullptr, nullptr);
    Speech model = SpeakWithMarks("en", "sheep");
    auto value = [&](const char* word) {
        Speech user = SpeakWithMarks("en+f3", word);
        return ValuateSound(*library, Doubles(model.samples), model.sampleRate, Doubles(user.samples),
                            user.sampleRate, model.segments, "sheep");
    };
    const ValuationResult a = value("sheep");
    ASSERT_EQ(a.segments.size(), 1u);
    EXPECT_EQ(a.segments[0].label, "iː");
    EXPECT_GE(a.common, 8);
    EXPECT_LT(value("ship").common, a.common);
    for (const char* far : {"shop", "shape", "shoe"}) EXPECT_LE(value(far).common, 4) << far;
}

TEST_F(ValuationTest, RowsAreFilledWithinTheirRanges) {
    Speech model = SpeakWithMarks("en", "cat");
    std::vector<double> m = Doubles(model.samples);
    std::vector<std::string> labels;
    std::vector<VowelTag> tags = SegmentsFromText(model.segments, labels);
    ASSERT_EQ(tags.size(), 1u);
    TWave wave = WaveView(m, model.sampleRate);
    // The whole waves go in before the vowel is valued, with the span to cover in milliseconds:
    // 11025 samples at 22050 Hz give 0 to 500. The factor 1000.0 keeps the division in floating
    // point.
    library->FillDebugForm(&wave, &wave, tags.data(), 1, 0, m.size() * 1000.0 / model.sampleRate);
    library->ValuationVowel(&wave, &wave, &tags[0]);
    EXPECT_EQ(tags[0].Mark, 10);  // the model against itself
    EXPECT_GT(tags[0].RowCount, 0);
    EXPECT_LE(tags[0].RowCount, 20);
    // Only the first RowCount rows are looked at. The bound of 20 is checked before the loop, but
    // EXPECT does not stop the test, so a larger count would still be walked through.
    for (int r = 0; r < tags[0].RowCount; ++r) {
        EXPECT_GE(tags[0].Pairs[r][0], 0);
        EXPECT_LE(tags[0].Pairs[r][1], 1);
        EXPECT_LT(tags[0].RangeFrom[r], tags[0].RangeTo[r]);
    }
}

TEST_F(ValuationTest, SilenceShortPartsAndNoSegments) {
    Speech model = SpeakWithMarks("en", "bed");
    // One second of zeros at 22050 Hz, long enough that the missing voice decides and not the
    // length.
    std::vector<double> silence(22050, 0.0);
    ValuationResult r =
        ValuateSound(*library, Doubles(model.samples), model.sampleRate, silence, 22050, model.segments);
    ASSERT_EQ(r.segments.size(), 1u);
    // The two codes differ on purpose: the segment says why it has no mark, while the common mark,
    // with no valued segment to draw on, says only that there is none.
    EXPECT_EQ(r.segments[0].mark, VALUATION_NO_VOICE);
    EXPECT_EQ(r.common, VALUATION_NOT_VALUED);  // nothing valued

    // Parts shorter than one analysis frame, with no whole-wave alignment.
    std::vector<double> tiny(100, 1000.0);
    TWave t{};
    t.SampleCount = 100;
    t.Samples = tiny.data();
    VowelTag tag{};
    // Null waves and no tags take away the alignment left by the valuation above. Without this
    // call the short parts below would meet a library that still holds the previous word.
    library->FillDebugForm(nullptr, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(library->ValuationVowel(&t, &t, &tag), VALUATION_NO_VOICE);
    EXPECT_EQ(library->ValuationVowel(nullptr, nullptr, &tag), VALUATION_NOT_VALUED);
    EXPECT_EQ(library->MarkCommon(nullptr, 0), VALUATION_NOT_VALUED);
    // Starts at a value that is not the expected one, so that a 0 afterwards shows that
    // PrepareData wrote it.
    int32_t offset = 99;
    library->PrepareData(&t, &t, 2, &offset);
    EXPECT_EQ(offset, 0);
}

TEST_F(ValuationTest, LevelAndClippingDoNotDecide) {
    Speech model = SpeakWithMarks("en", "fool");
    Speech user = SpeakWithMarks("en+m3", "fool");
    std::vector<double> clipped, quiet;
    for (short s : user.samples) {
        // Three times the level flattens whatever lies beyond about 10922: a sample of 12000 would
        // become 36000 and is held at 32767. The quiet copy turns the same sample into 360, some
        // 30 dB down.
        clipped.push_back(std::clamp(3.0 * s, -32767.0, 32767.0));
        quiet.push_back(0.03 * s);
    }
    // The unchanged recording sets the measure. The voice's own distance from the model is in both
    // marks, so only the loss through level or clipping is limited, to two marks.
    ValuationResult plain = ValuateSound(*library, Doubles(model.samples), model.sampleRate,
                                         Doubles(user.samples), user.sampleRate, model.segments);
    // The loop runs over pointers, so the address can tell in the failure message which of the two
    // waves it was.
    for (auto* wave : {&clipped, &quiet}) {
        ValuationResult r = ValuateSound(*library, Doubles(model.samples), model.sampleRate, *wave,
                                         user.sampleRate, model.segments);
        ASSERT_EQ(r.segments.size(), 1u);
        // Clipped peaks and a whisper-quiet level are still the same vowel.
        EXPECT_GE(r.common, plain.common - 2) << (wave == &clipped ? "clipped" : "quiet");
    }
}

TEST_F(ValuationTest, SpeechStartSkipsLeadingSilenceNoiseAndBreath) {
    Speech model = SpeakWithMarks("en", "seat");
    Speech user = SpeakWithMarks("en+f2", "seat");
    std::vector<double> padded;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 40);
    // 22050 * 6 / 10 is 13230 samples, or 600 ms of faint noise. The breath covers the last 2205
    // of them, from 500 ms on, and so runs right up to the word.
    for (int i = 0; i < 22050 * 6 / 10; ++i) padded.push_back(noise(random));
    for (int i = 0; i < 2205; ++i)
        padded[static_cast<size_t>(11025 + i)] += 900 * noise(random) / 40;  // a breath
    padded.insert(padded.end(), user.samples.begin(), user.samples.end());
    std::vector<double> m = Doubles(model.samples), u(user.samples.begin(), user.samples.end());
    TWave mw = WaveView(m, model.sampleRate), plain = WaveView(u, user.sampleRate),
          uw = WaveView(padded, user.sampleRate);
    int32_t base = 0, shifted = 0;
    // The offset of the unpadded word is taken first, since the voice itself may start a little
    // after its first sample. The difference of the two offsets is then the added 600 ms alone,
    // give or take 40.
    library->PrepareData(&mw, &plain, 2, &base);
    library->PrepareData(&mw, &uw, 2, &shifted);
    EXPECT_NEAR(shifted - base, 600, 40);
    ValuationResult r = ValuateSound(*library, m, model.sampleRate, padded, user.sampleRate, model.segments);
    EXPECT_GE(r.common, 6);
}

// The program records until the model's length plus 1.3 s, and learners
// stop late: what follows the word must not count.
TEST_F(ValuationTest, SilenceAfterTheWordDoesNotLowerTheMark) {
    Speech model = SpeakWithMarks("en", "ship");
    for (const char* voice : {"en", "en+f3"}) {
        Speech user = SpeakWithMarks(voice, "ship");
        std::vector<double> plain = Doubles(user.samples), padded = plain;
        // resize appends zeros, so the word's samples stay as they are and the two recordings
        // differ only in the two seconds after it.
        padded.resize(padded.size() + static_cast<size_t>(2 * user.sampleRate), 0.0);
        ValuationResult a = ValuateSound(*library, Doubles(model.samples), model.sampleRate, plain,
                                         user.sampleRate, model.segments);
        ValuationResult b = ValuateSound(*library, Doubles(model.samples), model.sampleRate, padded,
                                         user.sampleRate, model.segments);
        EXPECT_GE(a.common, 7) << voice;
        // The padded recording may score higher but not lower. The bound of 7 on the plain one
        // keeps two equally bad marks from passing as agreement.
        EXPECT_GE(b.common, a.common) << voice << ": 2 s of silence after the word";
    }
}

// A press on stop right after record, or a rate no sound card has: marks
// that say so, never a crash.
TEST_F(ValuationTest, TooShortOrOddRateRecordingsGetNoMark) {
    Speech model = SpeakWithMarks("en", "bed");
    Speech user = SpeakWithMarks("en+f3", "bed");
    struct Case {
        const char* name;
        size_t samples;
        int rate;
    };
    // At 22050 Hz, 658 samples last just under 30 ms, and 20000 samples at 1 MHz last 20 ms. The
    // last rate does not fit a 32-bit int and arrives as -294967296, so a negative rate is covered
    // as well.
    const Case cases[] = {
        {"658 samples", 658, 22050},
        {"1 sample", 1, 22050},
        {"1 MHz", 20000, 1000000},
        {"4 GHz", 44100, static_cast<int>(4000000000u)},  // wraps: as read from a broken header
    };
    for (const Case& c : cases) {
        std::vector<double> u = Doubles(user.samples);
        u.resize(std::min(u.size(), c.samples));
        // After both calls u has exactly c.samples samples: a longer word is cut, a shorter one is
        // filled up with zeros. A word of 15000 samples gets 5000 zeros in the 1 MHz case.
        u.resize(c.samples, 0.0);
        ValuationResult r =
            ValuateSound(*library, Doubles(model.samples), model.sampleRate, u, c.rate, model.segments);
        ASSERT_EQ(r.segments.size(), 1u) << c.name;
        // Which of the two codes a case gets is left open; what counts is that no ordinary mark
        // comes out.
        EXPECT_TRUE(r.segments[0].mark == VALUATION_NOT_VALUED || r.segments[0].mark == VALUATION_NO_VOICE)
            << c.name << ": " << r.segments[0].mark;
        EXPECT_EQ(r.common, VALUATION_NOT_VALUED) << c.name;
    }
    // The whole waves alone, as the program's view hands them over, with a
    // model at 1 MHz.
    std::vector<double> m = Doubles(model.samples), u = Doubles(user.samples);
    std::vector<std::string> labels;
    std::vector<VowelTag> tags = SegmentsFromText(model.segments, labels);
    // The rate is wrong but the tags keep their milliseconds. A model of 11025 samples now lasts
    // 11 ms instead of 500, so its vowel is marked beyond the end of the wave.
    TWave mw = WaveView(m, 1000000), uw = WaveView(u, user.sampleRate);
    library->FillDebugForm(&mw, &uw, tags.data(), 1, 0, 400);
    EXPECT_EQ(library->ValuationVowel(&mw, &uw, &tags[0]), VALUATION_NOT_VALUED);
}

// A learner who says the word faster than the model: his vowel ends before
// the model's length says, and where the alignment puts it counts.
TEST_F(ValuationTest, FastLearnerIsValued) {
    Speech model = SpeakWithMarks("en+f4", "pole");
    Speech user = SpeakWithMarks("en+m7", "pole");
    // Makes sure that the voices still suit the test: the learner's word has to be more than 80 ms
    // shorter than the model's, or the marks below would prove nothing about fast speech.
    ASSERT_LT(user.samples.size() * 1000 / user.sampleRate,
              model.samples.size() * 1000 / model.sampleRate - 80);
    ValuationResult r = ValuateSound(*library, Doubles(model.samples), model.sampleRate,
                                     Doubles(user.samples), user.sampleRate, model.segments);
    EXPECT_GE(r.common, 7);
    // Without the alignment's word, the model's length decides: not valued.
    ValuationEntries old = *library;
    old.AlignedSegment = nullptr;
    r = ValuateSound(old, Doubles(model.samples), model.sampleRate, Doubles(user.samples), user.sampleRate,
                     model.segments);
    EXPECT_EQ(r.common, VALUATION_NOT_VALUED);
}

// Statistics from recordings of a voice, the measures of a valued vowel, and
// what the library does with statistics that do not hold: it values as
// before calibration.
TEST_F(ValuationTest, SpeakersAndTheFallbackBeforeCalibration) {
    ASSERT_TRUE(library->HasSpeakers());
    ASSERT_NE(library->VowelMeasures, nullptr);
    std::vector<std::vector<double>> sounds;
    std::vector<TWave> waves;
    for (const char* word :
         {"seed", "big", "red", "black", "park", "dog", "ball", "book", "food", "bus", "girl"}) {
        Speech s = SpeakWithMarks("en+f3", word);
        sounds.push_back(Doubles(s.samples));
    }
    waves.reserve(sounds.size());
    std::vector<TSpeakerRecording> recordings;
    for (auto& samples : sounds) {
        waves.push_back(WaveView(samples, 22050));
        recordings.push_back({&waves.back(), nullptr, nullptr, nullptr, 0});
    }
    TSpeakerStats learner{};
    EXPECT_GT(
        library->SpeakerStatistics(recordings.data(), static_cast<int32_t>(recordings.size()), &learner), 0);
    EXPECT_EQ(learner.Size, sizeof learner);
    EXPECT_GT(learner.CeilingHz, 4000);
    EXPECT_STREQ(learner.Vowels[0].Label, "*");  // no labels: the voice pooled

    Speech model = SpeakWithMarks("en", "sheep"), same = SpeakWithMarks("en+f3", "sheep"),
           other = SpeakWithMarks("en+f3", "ship"), far = SpeakWithMarks("en+f3", "shop");
    auto value = [&](const Speech& user) {
        return ValuateSound(*library, Doubles(model.samples), model.sampleRate, Doubles(user.samples),
                            user.sampleRate, model.segments, "sheep");
    };
    TSpeakerStats damaged = learner, wrongSize = learner;
    damaged.Vowels[0].Mean[0] = std::nan("");
    wrongSize.Size = 12;
    struct Case {
        const char* name;
        const TSpeakerStats* stats;
        int taken;
    } const cases[] = {
        {"before calibration", nullptr, 0},
        {"calibrated", &learner, 2},
        {"not a number", &damaged, 0},
        {"another layout", &wrongSize, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(library->UseSpeakers(nullptr, c.stats), c.taken) << c.name;
        ValuationResult a = value(same), b = value(other);
        EXPECT_GE(a.common, 6) << c.name;
        EXPECT_LT(b.common, a.common) << c.name;
        EXPECT_LE(value(far).common, 4) << c.name;
        TVowelMeasures measures{};
        ASSERT_EQ(library->VowelMeasures(&a.tags[0], &measures), 1) << c.name;
        EXPECT_GT(measures.ModelHz[1], 1800) << c.name;  // an [iː]'s F2
        EXPECT_GT(measures.LearnerMs, 50) << c.name;
    }
    library->UseSpeakers(nullptr, nullptr);
}

// The model's vowels in the vowel space of a valuation (what the vowel chart
// draws): labelled from the model's own marked words, the model's vowel of
// the valued word among them, both words' speech lengths.
TEST_F(ValuationTest, TheVowelSpaceOfAValuation) {
    ASSERT_NE(library->VowelSpace, nullptr);
    const char* words[] = {"seed", "big",  "red",  "black", "park", "dog",
                           "ball", "book", "food", "bus",   "girl"};
    std::vector<std::vector<double>> sounds;
    std::vector<std::vector<VowelTag>> segments;
    // Sized at once, one list per word. labelTexts holds c_str() pointers into these strings, and
    // a short string keeps its text inside the object, so no list may grow after its pointers are
    // taken.
    std::vector<std::vector<std::string>> labels(std::size(words));
    std::vector<std::vector<const char*>> labelTexts(std::size(words));
    for (size_t i = 0; i < std::size(words); ++i) {
        Speech s = SpeakWithMarks("en", words[i]);
        sounds.push_back(Doubles(s.samples));
        segments.push_back(SegmentsFromText(s.segments, labels[i]));
        for (const std::string& l : labels[i]) labelTexts[i].push_back(l.c_str());
    }
    std::vector<TWave> waves;
    waves.reserve(sounds.size());
    std::vector<TSpeakerRecording> recordings;
    for (size_t i = 0; i < sounds.size(); ++i) {
        waves.push_back(WaveView(sounds[i], 22050));
        // Unlike the recordings without labels in the test before, these carry tags and a label
        // for each, in the same order, so the statistics can be kept vowel by vowel.
        recordings.push_back({&waves.back(), nullptr, segments[i].data(), labelTexts[i].data(),
                              static_cast<int32_t>(segments[i].size())});
    }
    TSpeakerStats model{};
    ASSERT_GE(library->SpeakerStatistics(recordings.data(), static_cast<int32_t>(recordings.size()), &model),
              8);

    Speech word = SpeakWithMarks("en", "sheep"), user = SpeakWithMarks("en+f3", "sheep");
    auto value = [&] {
        return ValuateSound(*library, Doubles(word.samples), word.sampleRate, Doubles(user.samples),
                            user.sampleRate, word.segments);
    };
    // Before the model's statistics there are no vowels of his to show.
    library->UseSpeakers(nullptr, nullptr);
    value();
    TVowelSpace space{};
    // The caller states the size of his struct before the call; the library compares it with its
    // own layout and refuses another, as the 12 further down shows.
    space.Size = sizeof space;
    ASSERT_EQ(library->VowelSpace(&space), 1);
    EXPECT_EQ(space.VowelCount, 0u);
    EXPECT_EQ(space.Mismatch, -1);
    EXPECT_GT(space.ModelSpeechMs, 200);
    EXPECT_GT(space.LearnerSpeechMs, 200);

    // The statistics go in before the word is valued again, because VowelSpace describes the
    // latest valuation.
    EXPECT_EQ(library->UseSpeakers(&model, nullptr), 1);
    ValuationResult r = value();
    TVowelMeasures measures{};
    ASSERT_EQ(library->VowelMeasures(&r.tags[0], &measures), 1);
    ASSERT_EQ(library->VowelSpace(&space), 1);
    EXPECT_GE(space.VowelCount, 8u);
    const TVowelPoint* ee = nullptr;
    const TVowelPoint* oo = nullptr;
    // Only the first VowelCount entries are filled, so the search stops there. The labels are
    // compared as strings, since comparing the char arrays would compare addresses.
    for (uint32_t i = 0; i < space.VowelCount; ++i) {
        if (std::string(space.Vowels[i].Label) == "iː") ee = &space.Vowels[i];
        if (std::string(space.Vowels[i].Label) == "uː") oo = &space.Vowels[i];
    }
    ASSERT_NE(ee, nullptr);
    ASSERT_NE(oo, nullptr);
    // The model's [iː] of "sheep" lies by his [iː] of "seed": close and front,
    // above and left of his [uː].
    EXPECT_LT(std::hypot(ee->Z[0] - measures.ModelZ[0], ee->Z[1] - measures.ModelZ[1]), 0.6);
    // A close vowel has a low F1, so its first z-score falls below the speaker's mean of 0; a
    // front one has a high F2, here at least one spread above that of [uː].
    EXPECT_LT(ee->Z[0], 0);
    EXPECT_GT(ee->Z[1], oo->Z[1] + 1);
    EXPECT_GT(ee->SpreadZ[0], 0);
    EXPECT_GT(ee->DurationMs, 30);

    // Another layout is refused; so is a valuation that found no speech.
    TVowelSpace other{};
    other.Size = 12;
    EXPECT_EQ(library->VowelSpace(&other), 0);
    std::vector<double> silence(22050, 0.0);
    // The result is not needed. The call is made for what it leaves in the library: a latest
    // valuation without speech.
    ValuateSound(*library, Doubles(word.samples), word.sampleRate, silence, 22050, word.segments);
    EXPECT_EQ(library->VowelSpace(&space), 0);
    // The struct still held the vowels of the successful call, so a count of 0 shows that the
    // refusal clears it too.
    EXPECT_EQ(space.VowelCount, 0u);
    library->UseSpeakers(nullptr, nullptr);
}

TEST(ValuationLoaderTest, MissingLibraryIsError110) {
    // A fresh folder has no library in it. The message names the path relative to the folders
    // searched, so it can be compared as a whole.
    test::TempFolder folder;
    std::string message;
    EXPECT_EQ(ValuationLibrary::Load({folder.Path()}, message), nullptr);
    EXPECT_EQ(message, "Cannot locate Valuation/libvaluation.so. Error 110");
}

// A course may bring the library's settings; settings that are no file to
// read (a pipe) or none at all leave the library its own.
TEST(ValuationLoaderTest, ACoursesSettingsAreUsedWhenTheyCanBeRead) {
    test::TempFolder course;
    const std::string own = std::string(QRV_BIN_DIR) + "/Valuation/Filters.xml";
    const std::string brought =
        course.Write("Valuation/Filters.xml", "<filters><bands value=\"9\"/></filters>");
    const std::string pipe = course.File("pipe.xml");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::pair<std::string, std::string> cases[] = {
        {brought, brought}, {pipe, own}, {course.File("none.xml"), own}, {"", own}};
    for (const auto& [offered, used] : cases) {
        SCOPED_TRACE(offered);
        std::string message;
        auto library = ValuationLibrary::Load({QRV_BIN_DIR}, message, offered);
        ASSERT_NE(library, nullptr) << message;
        EXPECT_EQ(library->FiltersFile(), used);
    }
}

TEST(SegmentsTest, LabelledMarksBecomeSegments) {
    std::vector<std::string> labels;
    // Marks are divided by "|", each a time in milliseconds, a backslash and a label. A mark with
    // an empty label opens a segment and the next, labelled one closes it: 100 and 250 with "I"
    // give the first, 400 and 520 with "@" the second.
    std::vector<VowelTag> tags = SegmentsFromText("s100\\|250\\I|400\\|520\\@", labels);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(labels, (std::vector<std::string>{"I", "@"}));
    EXPECT_EQ(tags[0].SegStartMs, 100);
    EXPECT_EQ(tags[0].SegEndMs, 250);
    EXPECT_EQ(tags[1].SegStartMs, 400);
    EXPECT_EQ(tags[1].SoundTypeTag, 2);
    // A new segment starts as not valued, so one that is never valued cannot be taken for a mark
    // of 0.
    EXPECT_EQ(tags[1].Mark, VALUATION_NOT_VALUED);
}

}  // namespace
}  // namespace qrv
