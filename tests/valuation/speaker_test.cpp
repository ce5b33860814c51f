// A speaker's vowel space: formants measured of vowels whose formants are
// known, and the z-scores two speakers' vowels get in their own spaces.
#include "valuation/speaker.h"
#include "valuation/acoustics.h"
#include "valuation/formants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qrv::valuation {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 16000;

struct Target {
    const char* label;
    double f1, f2, f3;
};

// A vowel of a source-filter voice: a pulse train at pitch through five
// resonators (Klatt's; F4 and F5 as a man's), 400 ms, with 150 ms of
// silence around it.
std::vector<double> Vowel(const Target& t, double pitch, double scale = 1) {
    const int silence = kRate * 15 / 100, length = kRate * 4 / 10;
    std::vector<double> x(static_cast<size_t>(2 * silence + length), 0.0);
    for (int i = 0; i < length; i += static_cast<int>(kRate / pitch)) x[static_cast<size_t>(silence + i)] = 1;
    // The voice's spectrum falls by 6 dB an octave, as the glottis's and
    // the lips' together make it.
    for (size_t i = 1; i < x.size(); ++i) x[i] += 0.97 * x[i - 1];
    const double formants[5] = {t.f1 * scale, t.f2 * scale, t.f3 * scale, 3500 * scale, 4500 * scale};
    const double bandwidths[5] = {60, 90, 150, 200, 250};
    for (int k = 0; k < 5; ++k) {
        const double r = std::exp(-kPi * bandwidths[k] / kRate), c = -r * r,
                     b = 2 * r * std::cos(2 * kPi * formants[k] / kRate);
        const double a = 1 - b - c;
        double y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = a * v + b * y1 + c * y2;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    for (double& v : x) v *= 12000 / peak;
    return x;
}

// Five vowels of a man's voice (after Peterson and Barney's averages).
const Target kVowels[] = {
    {"iː", 270, 2290, 3010}, {"e", 530, 1840, 2480}, {"æ", 660, 1720, 2410},
    {"ɑː", 730, 1090, 2440}, {"uː", 300, 870, 2240},
};

struct Voice {
    std::vector<std::vector<double>> sounds;
    std::vector<Analysis> analyses;
    std::vector<SpeakerRecording> recordings;
};

Voice Speak(double pitch, double scale) {
    Voice v;
    Settings s;
    for (const Target& t : kVowels) v.sounds.push_back(Vowel(t, pitch, scale));
    v.analyses.reserve(v.sounds.size());
    for (size_t i = 0; i < v.sounds.size(); ++i) {
        v.analyses.push_back(Analyse(v.sounds[i].data(), static_cast<int>(v.sounds[i].size()), kRate, s));
        const Analysis& a = v.analyses.back();
        SpeakerRecording r{v.sounds[i].data(), static_cast<int>(v.sounds[i].size()), kRate, &a, {}};
        r.spans.push_back({kVowels[i].label, 0, static_cast<int>(a.frames.size())});
        v.recordings.push_back(r);
    }
    return v;
}

TEST(FormantTest, KnownVowelsAreMeasured) {
    for (const Target& t : kVowels) {
        const std::vector<double> x = Vowel(t, 120);
        const FormantTracker tracker(x.data(), static_cast<int>(x.size()), kRate, 5000, 100, 600,
                                     FormantFloor(120));
        const FormantPoint p = tracker.At(350);
        ASSERT_TRUE(p.found) << t.label;
        EXPECT_NEAR(p.hz[0], t.f1, 0.08 * t.f1) << t.label;
        EXPECT_NEAR(p.hz[1], t.f2, 0.05 * t.f2) << t.label;
    }
}

// The speaker's vowels as measured, and their z-scores: a voice whose vocal
// tract is 20 % shorter has the same z-scores as the man's.
TEST(SpeakerTest, VowelSpaceAndItsZScores) {
    const Settings s;
    Voice man = Speak(120, 1), shorter = Speak(220, 1.2);
    const SpeakerStats a = BuildSpeaker(man.recordings, s), b = BuildSpeaker(shorter.recordings, s);
    ASSERT_EQ(a.vowels.size(), 5u);
    ASSERT_EQ(b.vowels.size(), 5u);
    EXPECT_GT(b.pitch, 1.5 * a.pitch);
    EXPECT_GT(b.ceiling, a.ceiling);
    for (const VowelStats& v : a.vowels) {
        const Target* t = nullptr;
        for (const Target& k : kVowels)
            if (v.label == k.label) t = &k;
        ASSERT_NE(t, nullptr) << v.label;
        EXPECT_NEAR(v.mean[0], t->f1, 0.08 * t->f1) << v.label;
        EXPECT_NEAR(v.mean[1], t->f2, 0.05 * t->f2) << v.label;
        EXPECT_LT(v.spread[1], 0.05 * t->f2) << v.label;  // a steady vowel
    }
    Norm na, nb;
    Normalisations(a, b, 5, na, nb);
    ASSERT_TRUE(na.valid && nb.valid);
    // The known vowels' own z-scores (the means over the five, their spread).
    double mean[2] = {0, 0}, spread[2] = {0, 0};
    for (const Target& t : kVowels) {
        mean[0] += t.f1 / 5;
        mean[1] += t.f2 / 5;
    }
    for (const Target& t : kVowels) {
        spread[0] += std::pow(t.f1 - mean[0], 2) / 5;
        spread[1] += std::pow(t.f2 - mean[1], 2) / 5;
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(na.mean[k], mean[k], 0.05 * mean[k]);
        EXPECT_NEAR(na.spread[k], std::sqrt(spread[k]), 0.12 * std::sqrt(spread[k]));
        EXPECT_NEAR(nb.mean[k], 1.2 * mean[k], 0.06 * mean[k]);
    }
    for (size_t i = 0; i < a.vowels.size(); ++i) {
        const VowelStats &x = a.vowels[i], &y = b.vowels[i];
        ASSERT_EQ(x.label, y.label);
        for (int k = 0; k < 2; ++k) {
            const double za = (x.mean[k] - na.mean[k]) / na.spread[k],
                         zb = (y.mean[k] - nb.mean[k]) / nb.spread[k];
            EXPECT_NEAR(za, zb, 0.25) << x.label << " F" << k + 1;
        }
    }
}

VowelStats Stats(const char* label, double f1, double f2, double spread) {
    VowelStats v;
    v.label = label;
    v.frames = 20;
    v.mean[0] = f1;
    v.mean[1] = f2;
    v.spread[0] = v.spread[1] = spread;
    return v;
}

// Lobanov over the vowels both speakers have, when there are enough of them;
// each over all of his own otherwise.
TEST(SpeakerTest, NormalisationOverTheSharedVowels) {
    SpeakerStats model, learner;
    model.ceiling = learner.ceiling = 5000;
    model.vowels = {Stats("a", 700, 1200, 0), Stats("b", 300, 2300, 0), Stats("c", 500, 1700, 0),
                    Stats("d", 400, 900, 0), Stats("extra", 2000, 3000, 0)};
    learner.vowels = {Stats("a", 800, 1400, 0), Stats("b", 350, 2700, 0), Stats("c", 600, 2000, 0),
                      Stats("d", 450, 1000, 0)};
    Norm m, l;
    Normalisations(model, learner, 4, m, l);
    EXPECT_DOUBLE_EQ(m.mean[0], 475);  // "extra" left out
    EXPECT_DOUBLE_EQ(m.mean[1], 1525);
    EXPECT_NEAR(m.spread[0], std::sqrt((225.0 * 225 + 175 * 175 + 25 * 25 + 75 * 75) / 4), 1e-9);
    EXPECT_DOUBLE_EQ(l.mean[0], 550);
    // With a greater need the model's space takes all five.
    Normalisations(model, learner, 5, m, l);
    EXPECT_DOUBLE_EQ(m.mean[0], 780);
    EXPECT_DOUBLE_EQ(l.mean[0], 550);
    // A vowel's own spread counts into the space's (and a space never
    // collapses to nothing).
    SpeakerStats one;
    one.ceiling = 5000;
    one.vowels = {Stats("a", 500, 1500, 30)};
    const Norm n = NormOf(one);
    EXPECT_DOUBLE_EQ(n.mean[0], 500);
    EXPECT_DOUBLE_EQ(n.spread[0], 50);  // 10 % of the mean rather than 30
}

TEST(SpeakerTest, VoicesInGeneralByTheCeiling) {
    const Norm men = PopulationNorm(5000), women = PopulationNorm(5500);
    EXPECT_TRUE(men.valid && women.valid);
    EXPECT_LT(men.mean[0], women.mean[0]);
    EXPECT_LT(men.mean[1], women.mean[1]);
}

// The learner's attempts refine his vowels, none more than its limit.
TEST(SpeakerTest, AttemptsAddWithinTheLimit) {
    const Settings s;
    Voice man = Speak(120, 1);
    SpeakerStats speaker = BuildSpeaker(man.recordings, s);
    ASSERT_FALSE(speaker.Empty());
    const double before = speaker.vowels[0].frames;
    for (int i = 0; i < 10; ++i) AddToSpeaker(speaker, man.recordings[0], 60);
    const auto it = std::find_if(speaker.vowels.begin(), speaker.vowels.end(),
                                 [](const VowelStats& v) { return v.label == kVowels[0].label; });
    ASSERT_NE(it, speaker.vowels.end());
    EXPECT_GT(it->frames, std::min(before, 60.0) - 1e-9);
    EXPECT_LE(it->frames, 60);
    EXPECT_NEAR(it->mean[0], kVowels[0].f1, 0.08 * kVowels[0].f1);
    EXPECT_EQ(speaker.recordings, 15);
}

}  // namespace
}  // namespace qrv::valuation
