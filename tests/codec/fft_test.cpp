/*
 * Checks the transform, the linear resampler and the decibel helpers against values that can be
 * worked out by hand. Analyse turns samples into a phase and a level per bin, where a level counts
 * decibels down from 32767 and so grows as the sound gets weaker. Synthesise takes those same
 * arrays back to samples, and the round trip ties the two together.
 */
#include "codec/fft.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qrv {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Orders stay within 4 to 16: 3 gives 2^4 points and 20 gives 2^16.
TEST(FftTest, OrderIsClamped) {
    EXPECT_EQ(TFFTObject(3).Size, 16);
    EXPECT_EQ(TFFTObject(20).Size, 65536);
    EXPECT_EQ(TFFTObject(9).HalfSize, 256);
}

TEST(FftTest, BitReverseOf16) {
    TFFTObject fft(4);
    // Each index has its four bits mirrored: 3 is 0011 and becomes 1100, which is 12.
    std::vector<int16_t> expected = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    EXPECT_EQ(fft.BitReverse, expected);
}

TEST(FftTest, SilenceBothWays) {
    TFFTObject fft(9);
    std::vector<int16_t> zeros(512, 0);
    std::vector<double> phases(256), levels(256);
    fft.Analyse(zeros.data(), 512, phases.data(), levels.data());
    for (int i = 0; i < 256; ++i) {
        // 255 is the level of zero amplitude, as DbFromAmplitude gives it.
        EXPECT_EQ(levels[i], 255);
        EXPECT_EQ(phases[i], 0);
    }
    std::vector<double> absent(256, 512);
    // Filled with ones, so that the zeros found later must have been written by Synthesise.
    std::vector<int16_t> out(512, 1);
    fft.Synthesise(out.data(), 512, phases.data(), absent.data(), 256);
    for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST(FftTest, SineOnABinAndConstant) {
    TFFTObject fft(9);
    std::vector<int16_t> sine(512);
    for (int n = 0; n < 512; ++n)
        sine[n] = static_cast<int16_t>(std::lround(32767 * std::cos(2 * kPi * 8 * n / 512)));
    std::vector<double> phases(256), levels(256);
    fft.Analyse(sine.data(), 512, phases.data(), levels.data());
    // A real wave shares its amplitude between bin 8 and its mirror; half the amplitude is 6.02 dB
    // down.
    EXPECT_NEAR(levels[8], 6.02, 0.01);
    EXPECT_GT(levels[7], 100);

    std::vector<int16_t> constant(512, -1000);
    fft.Analyse(constant.data(), 512, phases.data(), levels.data());
    // Bin 0 has no mirror and keeps the full 1000; the minus sign shows up as a phase of pi.
    EXPECT_NEAR(levels[0], DbFromAmplitude(32767, 1000), 1e-9);
    EXPECT_NEAR(phases[0], kPi, 1e-12);
    EXPECT_EQ(levels[1], 255);
}

TEST(FftTest, AnalyseThenSynthesiseRestoresTheFrame) {
    TFFTObject fft(9);
    std::vector<int16_t> frame(512);
    // A mix of bins with a zero Nyquist component.
    for (int n = 0; n < 512; ++n)
        frame[n] = static_cast<int16_t>(std::lround(9000 * std::sin(2 * kPi * 5 * n / 512 + 0.3) +
                                                    4000 * std::cos(2 * kPi * 37 * n / 512) +
                                                    2500 * std::sin(2 * kPi * 120 * n / 512)));
    std::vector<double> phases(256), levels(256);
    fft.Analyse(frame.data(), 512, phases.data(), levels.data());
    std::vector<int16_t> out(512);
    fft.Synthesise(out.data(), 512, phases.data(), levels.data(), 256);
    int worst = 0;
    for (int n = 0; n < 512; ++n) worst = std::max(worst, std::abs(out[n] - frame[n]));
    // Rounding back to whole samples may cost one unit.
    EXPECT_LE(worst, 1);
}

TEST(ResampleTest, Cases) {
    const int16_t three[] = {0, 100, 200};
    int16_t five[5];
    // The ends stay fixed and the step is (3 - 1) / (5 - 1) = 0.5, so every second output is a
    // midpoint.
    Resample(three, 3, five, 5);
    EXPECT_EQ(std::vector<int16_t>(five, five + 5), (std::vector<int16_t>{0, 50, 100, 150, 200}));
    const int16_t in5[] = {3, 9, 27, 81, 243};
    int16_t out3[3];
    // The step is 2 here: samples are picked, not averaged.
    Resample(in5, 5, out3, 3);
    EXPECT_EQ(std::vector<int16_t>(out3, out3 + 3), (std::vector<int16_t>{3, 27, 243}));
    const int16_t two[] = {0, 1};
    int16_t four[4];
    Resample(two, 2, four, 4);  // 0, 1/3, 2/3, 1: rounding to nearest
    EXPECT_EQ(std::vector<int16_t>(four, four + 4), (std::vector<int16_t>{0, 0, 1, 1}));
    // Ties go to the even neighbour, so 2.5 falls and 3.5 rises.
    EXPECT_EQ(RoundEven(2.5), 2);
    EXPECT_EQ(RoundEven(3.5), 4);
}

TEST(DecibelTest, Conversions) {
    EXPECT_EQ(DbFromAmplitude(32767, 32767), 0);
    EXPECT_EQ(DbFromAmplitude(32767, 0), 255);
    // 255 does not convert back to an exact zero, only to a value far below one sample unit.
    EXPECT_NEAR(AmplitudeFromDb(32767, 255), 5.8e-9, 0.1e-9);
    EXPECT_NEAR(DbFromAmplitude(32767, 32767 / 2.0), std::log(2.0) * 8.68589, 1e-12);
    EXPECT_EQ(RoundedLog2(512), 9);
    // log2(300) is about 8.23.
    EXPECT_EQ(RoundedLog2(300), 8);
    EXPECT_EQ(RoundedLog2(1), 0);
    EXPECT_EQ(RoundedLog2(2), 1);
}

}  // namespace
}  // namespace qrv
