// The coder's choice of bins on fixed frames: which bins it keeps, that the
// bins it keeps carry the energy of their band, and that the levels and
// phases it hands on survive the codec's quantisers.
#include "codec/band_filter.h"

#include "codec/spectral_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace qrv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 22050, kLength = 512;

// Which band a bin is in: 32 equal steps of the mel scale up to the cutoff.
int BandOf(int bin, double cutoff = 8000) {
    auto mel = [](double hz) { return 2595 * std::log10(1 + hz / 700); };
    return std::min(31, static_cast<int>(mel(bin * static_cast<double>(kRate) / kLength) / mel(cutoff) * 32));
}

struct Line {
    int bin;
    double level;  // dB below full scale of the sine
    double phase;  // of the cosine at the frame's start
};

// A window of sines that fit it exactly, so that each lands in one bin with
// no leakage, analysed as the coder analyses.
TSF6Frame FrameOf(const std::vector<Line>& lines, const TSF6Params& params) {
    std::vector<int16_t> samples(kLength);
    for (int n = 0; n < kLength; ++n) {
        double v = 0;
        for (const Line& l : lines)
            v += 32767 * std::pow(10, -l.level / 20) * std::cos(2 * kPi * l.bin * n / kLength - l.phase);
        EXPECT_LT(std::fabs(v), 32767) << "the lines add up to more than full scale";
        samples[static_cast<size_t>(n)] = static_cast<int16_t>(std::lround(v));
    }
    TSF6Frame frame;
    frame.Length = kLength;
    frame.Kind = kSpectral;
    TAnalizator analyser(params, nullptr);
    analyser.AnalyseFrame(0, samples.data(), frame);
    return frame;
}

TSF6Params Params(uint32_t maxBins) {
    TSF6Params p{};
    p.FrameLength = kLength;
    p.Overlap = 12.5;
    p.LevelBits = 5;
    p.PhaseBits = 4;
    p.MaxPhases = 255;
    p.LevelRange = 90;
    p.RelativeRange = 90;
    p.MaxBins = maxBins;
    p.UpperCutoff = 8000;
    return p;
}

TSF6Frame Filtered(TSF6Frame frame, const TSF6Params& params) {
    TBandFiltr filter(params, nullptr, 1, kRate);
    filter.FilterFrame(0, frame);
    return frame;
}

// Power of each band as a Hann window sees it: a line shows 2/3 of its power
// in its band and 1/6 in the bands of the bins beside it. A sine of level L
// has a bin of power 10^(-L/10) / 4 (half its amplitude in the bin, the other
// half in the mirror bin).
void Spread(std::map<int, double>& bands, int bin, double power) {
    bands[BandOf(bin)] += power * 2 / 3;
    bands[BandOf(bin - 1)] += power / 6;
    bands[BandOf(bin + 1)] += power / 6;
}
std::map<int, double> BandPowers(const std::vector<Line>& lines) {
    std::map<int, double> bands;
    for (const Line& l : lines) Spread(bands, l.bin, std::pow(10, -l.level / 10) / 4);
    return bands;
}
std::map<int, double> BandPowers(const TSF6Frame& frame) {
    std::map<int, double> bands;
    for (int k = 1; k <= frame.LastBin; ++k)
        if (frame.Levels[static_cast<size_t>(k)] < kAbsentLevel)
            Spread(bands, k, std::exp(-2 * frame.Levels[static_cast<size_t>(k)] / kDbFactor));
    return bands;
}
std::vector<int> Present(const TSF6Frame& frame) {
    std::vector<int> bins;
    for (int k = 0; k <= frame.LastBin; ++k)
        if (frame.Levels[static_cast<size_t>(k)] < kAbsentLevel) bins.push_back(k);
    return bins;
}

// A vowel-like frame: the harmonics of 129 Hz (every third bin) up to 6.5 kHz,
// falling with frequency, and a line under the absolute floor.
std::vector<Line> Vowel() {
    std::vector<Line> lines;
    for (int k = 3; k <= 150; k += 3)
        lines.push_back({k, 24 + 0.3 * k + 3 * std::sin(k), std::fmod(0.7 * k, 2 * kPi)});
    lines.push_back({170, 95, 1.2});
    return lines;
}

// With one bin for each band, the harmonics a band drops are carried by the
// one it keeps.
TEST(BandFiltrTest, KeptBinsCarryTheEnergyOfTheirBands) {
    const std::vector<Line> vowel = Vowel();
    const TSF6Params params = Params(29);
    const TSF6Frame frame = Filtered(FrameOf(vowel, params), params);
    const std::map<int, double> want = BandPowers(vowel), got = BandPowers(frame);
    double loudest = 0;
    for (const auto& [band, power] : want) loudest = std::max(loudest, power);
    int compared = 0;
    for (const auto& [band, power] : want) {
        const double level = -10 * std::log10(power);
        if (level > params.LevelRange - 10) continue;  // the line under the floor, and the bands it touches
        SCOPED_TRACE("band " + std::to_string(band) + " at " + std::to_string(level) + " dB");
        ASSERT_EQ(got.count(band), 1u);
        // Within about half a level step (1.4 dB); a band lit only by its neighbour's
        // line follows that line's rounding.
        const double tolerance = power > loudest * 1e-4 ? 2 : 3;
        EXPECT_NEAR(10 * std::log10(got.at(band)), -level, tolerance);
        ++compared;
    }
    EXPECT_GE(compared, 28);
    const std::vector<int> kept = Present(frame);
    EXPECT_EQ(kept.size(), 29u);
    // Bin 0 carries nothing, nor does the line under the floor; every level
    // is on the codec's steps.
    const double step = params.LevelRange / 32.0;
    for (int k : kept) {
        EXPECT_NE(k, 0);
        EXPECT_NE(k, 170);
        const double q = frame.Levels[static_cast<size_t>(k)] / step;
        EXPECT_DOUBLE_EQ(q, std::nearbyint(q)) << "bin " << k << " is off the codec's steps";
        EXPECT_LT(q, 32);
    }
}

// A line next to a band's edge shows in the band beside it, which then needs
// no bin of its own (bins 2 and 46 are the first of their bands).
TEST(BandFiltrTest, ABandLitByItsNeighboursLineGetsNoBin) {
    const TSF6Params params = Params(40);
    const std::vector<Line> lines = {{3, 10, 0}, {45, 20, 0}};
    ASSERT_NE(BandOf(2), BandOf(3));
    ASSERT_NE(BandOf(45), BandOf(46));
    const TSF6Frame frame = Filtered(FrameOf(lines, params), params);
    EXPECT_EQ(Present(frame), (std::vector<int>{3, 45}));
    const std::map<int, double> want = BandPowers(lines), got = BandPowers(frame);
    for (int band : {BandOf(2), BandOf(3), BandOf(45), BandOf(46)})
        EXPECT_NEAR(10 * std::log10(got.at(band)), 10 * std::log10(want.at(band)), 1.5) << "band " << band;
}

TEST(BandFiltrTest, AQuietLineBesideALoudOneIsMaskedAndLeftOut) {
    const TSF6Params params = Params(40);
    const std::vector<Line> lines = {{43, 10, 0}, {48, 60, 0}, {138, 70, 0}};
    ASSERT_EQ(BandOf(43) + 1, BandOf(48));
    const std::vector<int> kept = Present(Filtered(FrameOf(lines, params), params));
    // 50 dB under the band below it: masked. 60 dB under, but far above: heard.
    EXPECT_EQ(kept, (std::vector<int>{43, 138}));
}

// With fewer bins than bands heard, the least masked bands get theirs, and
// each band's strongest bin is its first; the bins left over go to the
// strongest of the rest.
TEST(BandFiltrTest, TheBinsGoToTheStrongestOfTheLeastMaskedBands) {
    struct Case {
        uint32_t maxBins;
        std::vector<int> kept;
    };
    const std::vector<Line> lines = {{13, 10, 0}, {30, 13, 0}, {31, 16, 0}, {58, 30, 0},
                                     {59, 36, 0}, {60, 33, 0}, {138, 50, 0}};
    ASSERT_EQ(BandOf(30), BandOf(31));
    ASSERT_EQ(BandOf(58), BandOf(60));
    const Case cases[] = {
        {0, {}},
        {1, {13}},
        {2, {13, 30}},
        {4, {13, 30, 58, 138}},
        {5, {13, 30, 31, 58, 138}},
        {6, {13, 30, 31, 58, 60, 138}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("MaxBins " + std::to_string(c.maxBins));
        TSF6Params params = Params(c.maxBins);
        EXPECT_EQ(Present(Filtered(FrameOf(lines, params), params)), c.kept);
    }
}

TEST(BandFiltrTest, TheCutoffAndTheRelativeFloorLeaveBandsOut) {
    TSF6Params params = Params(40);
    params.UpperCutoff = 4000;
    params.RelativeRange = 40;
    const std::vector<Line> lines = {{20, 6, 0}, {80, 40, 0}, {90, 50, 0}, {120, 20, 0}};
    // bin 120 is above 4 kHz; bin 90 is 44 dB under bin 20.
    EXPECT_EQ(Present(Filtered(FrameOf(lines, params), params)), (std::vector<int>{20, 80}));
}

// Through the codec's own quantiser and back, each kept phase lands within
// half a step of the analysed one.
TEST(BandFiltrTest, PhasesComeBackWithinHalfAStep) {
    const TSF6Params params = Params(40);
    const TSF6Frame analysed = FrameOf(Vowel(), params);
    const TSF6Frame frame = Filtered(analysed, params);
    const double halfStep = kPi / 15;
    for (int k : Present(frame)) {
        const uint32_t v = TSpectrCodec::QuantisePhase(frame.Phases[static_cast<size_t>(k)], 4);
        const double back = TSpectrCodec::PhaseFromValue(v, 4, false);
        double d = std::fabs(back - analysed.Phases[static_cast<size_t>(k)]);
        d = std::min(d, 2 * kPi - d);
        EXPECT_LE(d, halfStep + 1e-9) << "bin " << k;
    }
}

// Silence keeps nothing; the short last window of a stream, stretched to the
// transform, has wider bins, and the cutoff falls on fewer of them.
TEST(BandFiltrTest, SilenceAndAShortLastFrame) {
    const TSF6Params params = Params(40);
    EXPECT_TRUE(Present(Filtered(FrameOf({}, params), params)).empty());

    std::vector<int16_t> samples(100);
    for (int n = 0; n < 100; ++n)
        samples[static_cast<size_t>(n)] = static_cast<int16_t>(8000 * std::sin(2 * kPi * 1000 * n / kRate));
    TSF6Frame frame;
    frame.Length = 100;
    frame.Kind = kSpectral;
    TAnalizator analyser(params, nullptr);
    analyser.AnalyseFrame(0, samples.data(), frame);
    const std::vector<int> kept = Present(Filtered(frame, params));
    ASSERT_FALSE(kept.empty());
    const double hzPerBin = static_cast<double>(kRate) / 100;
    EXPECT_LE(kept.back() * hzPerBin, 8000);
    // The strongest kept bin is the tone's: 1 kHz is bin 4.5 of this frame.
    int strongest = kept.front();
    for (int k : kept)
        if (frame.Levels[static_cast<size_t>(k)] < frame.Levels[static_cast<size_t>(strongest)])
            strongest = k;
    EXPECT_NEAR(strongest, 4.5, 0.5);
}

}  // namespace
}  // namespace qrv
