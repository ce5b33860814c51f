/*
 * Checks TSpectrCodec bit by bit. The encoding tests start from a frame with all bins absent, set
 * a few levels and phases, and compare the string of bits that EncodeFrame leaves in a
 * BitRecorder. The decoding tests hand the same recorder to a second codec, which reads from the
 * first bit, since writing does not move the read position. The phase quantiser is also called
 * directly, without a codec.
 */
#include "codec/spectral_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qrv {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Records every field written, as a string of bits.
class BitRecorder : public TTransiver {
public:
    BitRecorder() : TTransiver('w') {}
    void WriteBits(uint32_t value, int width) override {
        // Highest bit first, so 8 in 4 bits is "1000" and the expected strings read like binary
        // numbers.
        for (int i = width - 1; i >= 0; --i) bits += ((value >> i) & 1) ? '1' : '0';
    }
    int ReadBits(int width, uint32_t& value) override {
        value = 0;
        for (int i = 0; i < width; ++i) {
            // A short read returns the count of bits it got and leaves those bits in value; the
            // truncation test rests on this.
            if (at >= bits.size()) return i;
            value = (value << 1) | (bits[at++] == '1');
        }
        return width;
    }
    void FlushWord() override {}
    void FillWord() override {}
    std::string bits;
    size_t at = 0;
};

TSF6Params Params(uint32_t levelBits, uint32_t phaseBits, int maxPhases, int levelRange) {
    TSF6Params p{};
    p.FrameLength = 512;
    p.LevelBits = levelBits;
    p.PhaseBits = phaseBits;
    p.MaxPhases = maxPhases;
    p.LevelRange = levelRange;
    return p;
}

TSF6Frame Frame(int bins) {
    TSF6Frame f;
    f.Kind = kSpectral;
    // An index, not a count: 256 bins give 255.
    f.LastBin = bins - 1;
    f.Levels.assign(static_cast<size_t>(bins), kAbsentLevel);
    f.Phases.assign(static_cast<size_t>(bins), 0);
    return f;
}

TEST(SpectrCodecTest, EmptyFrameIsFourZeroBits) {
    TSF6Params p = Params(4, 4, 40, 60);
    int64_t counter = 0;
    BitRecorder out;
    TSpectrCodec codec(p, counter, nullptr, &out);
    codec.EncodeFrame(Frame(256));
    EXPECT_EQ(out.bits, "0000");
    // The codec also adds the number of bits written to the caller's counter.
    EXPECT_EQ(counter, 4);
}

TEST(SpectrCodecTest, TwoByTwoPlane) {
    TSF6Params p = Params(1, 4, 40, 60);  // S = 2; step = 30 dB
    int64_t counter = 0;
    BitRecorder out;
    TSpectrCodec codec(p, counter, nullptr, &out);
    TSF6Frame frame = Frame(2);
    frame.Levels[1] = 10;  // step 0
    frame.Phases[1] = kPi;
    codec.EncodeFrame(frame);
    // Bin 1 at step 0 is the second cell, hence 0100; its phase follows the plane.
    EXPECT_EQ(out.bits,
              "0100"
              "1000");  // cells (0,0) (1,0) (0,1) (1,1); pi is 8 of 15
}

// Four bins have levels but MaxPhases is 3. Phases go out by rising step, and by rising bin within
// a step: 9 and 40 (step 0), then 5 (step 2). Bin 41, at step 7, gets none.
TEST(SpectrCodecTest, PhaseOrderFollowsLevelSteps) {
    TSF6Params p = Params(4, 4, 3, 64);  // S = 16, 4 dB a step
    int64_t counter = 0;
    BitRecorder wire;
    TSpectrCodec coder(p, counter, nullptr, &wire);
    TSF6Frame frame = Frame(256);
    frame.Levels[5] = 8;    // step 2
    frame.Levels[9] = 1;    // step 0
    frame.Levels[40] = 0;   // step 0
    frame.Levels[41] = 28;  // step 7
    frame.Phases[5] = 3 * 2 * kPi / 15;
    frame.Phases[9] = 1 * 2 * kPi / 15;
    frame.Phases[40] = 2 * 2 * kPi / 15;
    frame.Phases[41] = 4 * 2 * kPi / 15;
    coder.EncodeFrame(frame);
    // The last 12 bits are the phases of bins 9, 40 and 5.
    std::string phases = wire.bits.substr(wire.bits.size() - 12);
    auto q = [](double phi) { return TSpectrCodec::QuantisePhase(phi, 4); };
    auto bits4 = [](uint32_t v) {
        std::string s;
        for (int i = 3; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
        return s;
    };
    // The expected values come from the codec's own quantiser, so this checks their order and not
    // the rounding.
    EXPECT_EQ(phases, bits4(q(frame.Phases[9])) + bits4(q(frame.Phases[40])) + bits4(q(frame.Phases[5])));

    TSpectrCodec decoder(p, counter, &wire, nullptr);
    TSF6Frame decoded;
    decoded.LastBin = 255;
    ASSERT_TRUE(decoder.DecodeFrame(decoded));
    // A decoded level is the lower edge of its step: 1 falls in step 0 and returns as 0, while 8
    // and 28 are multiples of 4 and return unchanged.
    EXPECT_EQ(decoded.Levels[9], 0);
    EXPECT_EQ(decoded.Levels[5], 8);
    EXPECT_EQ(decoded.Levels[41], 28);
    EXPECT_EQ(decoded.Levels[6], kAbsentLevel);
    EXPECT_DOUBLE_EQ(decoded.Phases[41], kPi / 2);  // no phase left for it
    // One whole phase step of tolerance, because the 0.5 added before rounding can carry a phase
    // to the next value.
    EXPECT_NEAR(decoded.Phases[5], frame.Phases[5], 2 * kPi / 15);
    EXPECT_EQ(wire.at, wire.bits.size());
}

TEST(SpectrCodecTest, PhaseQuantisation) {
    EXPECT_EQ(TSpectrCodec::QuantisePhase(0, 4), 0u);  // 0.5 is a tie: even 0
    EXPECT_EQ(TSpectrCodec::QuantisePhase(0.01, 4), 1u);
    EXPECT_EQ(TSpectrCodec::QuantisePhase(kPi, 4), 8u);      // 7.5 + 0.5
    // 15 + 0.5 is a tie that goes to the even 16, and 4 bits end at 15.
    EXPECT_EQ(TSpectrCodec::QuantisePhase(2 * kPi, 4), 0u);  // one more than fits: wraps to 0
    // bin 0 carries the sign of the constant component
    EXPECT_EQ(TSpectrCodec::QuantisePhase(kPi, 1), 1u);
    EXPECT_EQ(TSpectrCodec::QuantisePhase(0, 1), 0u);
    // With true the single bit means 0 or pi; with false the top value, 15 here, is the full turn.
    EXPECT_DOUBLE_EQ(TSpectrCodec::PhaseFromValue(1, 1, true), kPi);
    EXPECT_DOUBLE_EQ(TSpectrCodec::PhaseFromValue(0, 1, true), 0);
    EXPECT_DOUBLE_EQ(TSpectrCodec::PhaseFromValue(15, 4, false), 2 * kPi);
}

TEST(SpectrCodecTest, LevelOfExactlyTheRangeIsAbsent) {
    TSF6Params p = Params(4, 4, 40, 60);
    int64_t counter = 0;
    BitRecorder out;
    TSpectrCodec codec(p, counter, nullptr, &out);
    TSF6Frame frame = Frame(256);
    // A step is 60 / 16 = 3.75 dB, so 60 gives 16, one past the last step, 15.
    frame.Levels[3] = 60;  // q = 16
    codec.EncodeFrame(frame);
    EXPECT_EQ(out.bits, "0000");
}

TEST(SpectrCodecTest, TruncatedDataFailsAndFreesTheFrame) {
    TSF6Params p = Params(4, 4, 40, 60);
    int64_t counter = 0;
    BitRecorder wire;
    TSpectrCodec coder(p, counter, nullptr, &wire);
    TSF6Frame frame = Frame(256);
    frame.Levels[10] = 5;
    frame.Levels[100] = 20;
    coder.EncodeFrame(frame);
    // One bit less is enough: the last field read comes up short.
    wire.bits.resize(wire.bits.size() - 1);
    TSpectrCodec decoder(p, counter, &wire, nullptr);
    TSF6Frame decoded;
    decoded.LastBin = 255;
    EXPECT_FALSE(decoder.DecodeFrame(decoded));
    EXPECT_TRUE(decoded.Levels.empty());
}

}  // namespace
}  // namespace qrv
