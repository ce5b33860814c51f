/*
 * Checks the SF6 stream down to single bits, and the filter and synthesis stages with frames made
 * by hand. On the coding side frames go into a TSF6Codec, which passes bits to a file or to a
 * Writer that keeps them in memory; the tests then inspect the raw bits, the statistics, or what a
 * second codec reads back. The codec holds frames back and writes the rest when it is destroyed.
 * Its scope must therefore close before the statistics are final or Writer::Finish is called.
 */
#include "codec/sf6_codec.h"
#include "codec/analysis.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

// Settings for a rate of 22,050 Hz: an overlap of 12.5 percent makes 64 of 512 samples, and the
// cutoff of 11,025 Hz is half the rate. The limits are wide on purpose, and each filter test
// narrows a single one.
TSF6Params SpecParams() {
    TSF6Params p{};
    p.FrameLength = 512;
    p.Overlap = 12.5;
    p.MaxPhases = 40;
    p.PhaseBits = 4;
    p.LevelBits = 4;
    p.LevelRange = 60;
    p.RelativeRange = 60;
    p.MaxBins = 255;
    p.UpperCutoff = 11025;
    return p;
}

struct Captured {
    std::vector<uint32_t> words;
    int64_t bits = 0;
};

// Writes with a memory transmitter and keeps every word.
class Writer {
public:
    // The lambda keeps this, so a Writer must not be copied or moved. Words are rounded up from
    // the bits, as a block may end inside a word.
    Writer()
        : out(1024, [this](const uint32_t* w, int64_t bits) {
              data.words.insert(data.words.end(), w, w + (bits + 31) / 32);
              data.bits += bits;
          }) {}
    // Sends the words still held (the last block).
    const Captured& Finish() {
        // Call this only after the codec is gone, as the codec's destructor still adds its queued
        // frames. Without it, a last block that isn't full would be absent from data.
        out.SendBlock();
        return data;
    }
    // Declared before out, so it is built first and destroyed last: the transmitter's function
    // never meets a dead object.
    Captured data;
    TMemTransmiter out;
};

// Bins run from 0 to lastBin inclusive, so 255 gives 256 entries. They begin as absent, and a test
// fills in just the bins it is about.
TSF6Frame SpectralFrame(int length, int lastBin) {
    TSF6Frame f;
    f.Kind = kSpectral;
    f.Length = length;
    f.LastBin = lastBin;
    f.Levels.assign(static_cast<size_t>(lastBin + 1), kAbsentLevel);
    f.Phases.assign(static_cast<size_t>(lastBin + 1), 0);
    return f;
}

TEST(SF6CodecTest, HeaderBytes) {
    TSF6Params p = SpecParams();
    TSF6Format format{1, 22050, 0};
    test::TempFolder folder;
    {
        // file is declared before codec, so codec is destroyed first and can still write what it
        // holds.
        TFileTransiver file('w', folder.File("h.sf6"));
        TSF6Codec codec(p, file, nullptr, 255, format);
    }
    std::string bytes = test::ReadFile(folder.File("h.sf6"));
    ASSERT_GE(bytes.size(), 8u);
    // Numbers are stored low byte first: FF 00 is the last bin, 255, and 22 56 is 0x5622 = 22,050.
    // The explicit length 8 is needed because the literal contains zero bytes, which would
    // otherwise end the string early.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x53\x46\x36\x00\xFF\x00\x22\x56", 8));

    TSF6Params read{};
    TSF6Format readFormat{};
    TFileTransiver file('r', folder.File("h.sf6"));
    TSF6Codec reader(read, file, readFormat);
    ASSERT_TRUE(reader.HeaderUsable());
    EXPECT_EQ(readFormat.SampleRate, 22050);
    EXPECT_EQ(readFormat.Channels, 1);
    EXPECT_EQ(reader.LastBin(), 255);
    EXPECT_DOUBLE_EQ(read.Overlap, 12.5);
    EXPECT_EQ(read.MaxPhases, 40);
    EXPECT_EQ(read.LevelRange, 60);
    TSF6Frame frame;
    int channel = 0;
    EXPECT_FALSE(reader.ReadFrame(channel, frame));  // zero fill ends the stream quietly
}

TEST(SF6CodecTest, BlockHeaderWidths) {
    for (int channels : {1, 2}) {
        TSF6Params p = SpecParams();
        TSF6Format format{channels, 22050, 0};
        Writer writer;
        TSF6Stat stat(22050);
        {
            TSF6Codec codec(p, writer.out, &stat, 255, format);
            TSF6Frame pause;
            pause.Kind = kPause;
            pause.Length = 100;
            codec.AddFrame(0, pause);
        }
        // A block header takes 2 bits for the kind and 6 for the count, and one more with two
        // channels. The single pause length adds 16, which makes 24 bits for mono and 25 for
        // stereo. Index 0 of the statistics stands for pauses, 1 for spectral frames.
        EXPECT_EQ(stat.Bits[0], (channels == 1 ? 8 : 9) + 16) << channels;
    }
}

TEST(SF6CodecTest, FortyFramesMakeBlocksOf32And8) {
    TSF6Params p = SpecParams();
    TSF6Format format{1, 22050, 0};
    Writer writer;
    TSF6Stat stat(22050);
    {
        TSF6Codec codec(p, writer.out, &stat, 255, format);
        for (int i = 0; i < 40; ++i) {
            // 32 frames have been added by now and none written, as a block is sent only when the
            // next frame finds the queue full. The 33rd pushes out the 32, and the last 8 follow
            // when the codec is destroyed.
            if (i == 32) {
                EXPECT_EQ(stat.Frames[1], 0);
            }
            codec.AddFrame(0, SpectralFrame(448, 255));
            if (i == 32) {
                EXPECT_EQ(stat.Frames[1], 32);
            }
        }
    }
    EXPECT_EQ(stat.Frames[1], 40);
    // Each empty frame: 12 length bits and 4 tree bits; two block headers of 8.
    EXPECT_EQ(stat.Bits[1], 40 * 16 + 2 * 8);

    writer.Finish();
    TMemReceiver in;
    size_t at = 0;
    int64_t left = writer.data.bits;
    while (left > 0) {
        int64_t bits = std::min<int64_t>(left, 8160);
        // A piece of 8160 bits fills 255 words exactly, so at lands on the first word of the next
        // piece.
        in.AddBlock(writer.data.words.data() + at, bits);
        at += static_cast<size_t>((bits + 31) / 32);
        left -= bits;
    }
    TSF6Params rp{};
    TSF6Format rf{};
    TSF6Codec reader(rp, in, rf, true);
    int frames = 0;
    // Must be set before DataArrived, which delivers the frames through it during the call.
    reader.OnFrame = [&](int channel, TSF6Frame& frame) {
        EXPECT_EQ(channel, 0);
        EXPECT_EQ(frame.Length, 448);
        ++frames;
    };
    reader.DataArrived(in.Remaining());
    EXPECT_EQ(frames, 40);
}

TEST(SF6CodecTest, PauseItems) {
    // A pause length has 16 bits, so an item holds at most 65,535 and longer silences are split:
    // 65,536 becomes 65,535 and 1.
    struct {
        int total;
        std::vector<uint32_t> items;
    } cases[] = {{100, {100}}, {65535, {65535}}, {65536, {65535, 1}}, {131070, {65535, 65535}}};
    for (const auto& c : cases) {
        TSF6Params p = SpecParams();
        TSF6Format format{1, 22050, 0};
        Writer writer;
        {
            TSF6Codec codec(p, writer.out, nullptr, 255, format);
            int left = c.total;
            while (left > 0) {  // queued pauses add up
                TSF6Frame pause;
                pause.Kind = kPause;
                // Handing over at most 40,000 at a time shows that the codec regroups: 131,070
                // goes in as three times 40,000 and 11,070, yet has to come out as two items of
                // 65,535.
                pause.Length = std::min(left, 40000);
                codec.AddFrame(0, pause);
                left -= pause.Length;
            }
        }
        writer.Finish();
        uint32_t value = 0;
        TMemReceiver fresh;
        fresh.AddBlock(writer.data.words.data(), writer.data.bits);
        // The header's fields add up to 120 bits.
        for (int i = 0; i < 3; ++i) fresh.ReadBits(32, value);
        // 3 x 32 + 24 = 120, so the next read starts at the first block's kind code.
        fresh.ReadBits(24, value);
        ASSERT_EQ(fresh.ReadBits(2, value), 2);
        EXPECT_EQ(value, 0u);  // kind code 0
        ASSERT_EQ(fresh.ReadBits(6, value), 6);
        EXPECT_EQ(value, c.items.size()) << c.total;
        for (uint32_t item : c.items) {
            fresh.ReadBits(16, value);
            EXPECT_EQ(value, item) << c.total;
        }
    }
}

TEST(SF6CodecTest, ReadingStopsAtCountZeroKindCodeTwoOrATruncatedHeader) {
    // The kind code sits in the upper two bits of the byte and the count in the lower six: (2 <<
    // 6) | 5 is 133, kind 2 with five items.
    for (uint32_t block : {0u /* count 0 */, (2u << 6) | 5u /* kind code 2 */}) {
        TSF6Params p = SpecParams();
        TSF6Format format{1, 22050, 0};
        Writer writer;
        {
            TSF6Codec codec(p, writer.out, nullptr, 255, format);
            writer.out.WriteBits(block, 8);
            // Gives a reader that went on regardless something to misread, so stopping can't be
            // put down to a lack of data.
            writer.out.WriteBits(0xFFFF, 16);
        }
        writer.Finish();
        TMemReceiver in;
        in.AddBlock(writer.data.words.data(), writer.data.bits);
        TSF6Params rp{};
        TSF6Format rf{};
        TSF6Codec reader(rp, in, rf, true);
        int frames = 0;
        reader.OnFrame = [&](int, TSF6Frame&) { ++frames; };
        reader.DataArrived(in.Remaining());
        EXPECT_TRUE(reader.HeaderRead());
        EXPECT_EQ(frames, 0);
    }
    TMemReceiver shortStream;
    // In memory, low byte first, this is 53 46 36 00: the right start, but only 32 of the header's
    // 120 bits.
    uint32_t word = 0x00364653;
    shortStream.AddBlock(&word, 32);
    TSF6Params rp{};
    TSF6Format rf{};
    TSF6Codec reader(rp, shortStream, rf, true);
    reader.DataArrived(32);
    EXPECT_FALSE(reader.HeaderRead());
}

TEST(FilterTest, BandCutoff) {
    TSF6Params p = SpecParams();
    // The bin width counts as a whole 43 Hz, though 22,050 / 512 is 43.07. At the exact width bin
    // 93 would lie at 4,005 Hz and be cut; at 43 it stays, and bin 94 at 4,042 Hz is the first to
    // go.
    p.UpperCutoff = 4000;
    TSF6Frame out;
    TFiltr filter(
        p, [&](int, TSF6Frame& f) { out = f; }, 1, 22050);
    TSF6Frame frame = SpectralFrame(512, 255);
    for (auto& level : frame.Levels) level = 10;
    filter.FilterFrame(0, frame);
    EXPECT_EQ(out.Levels[93], 10);  // 93 x 43 = 3,999 Hz
    for (int k = 94; k <= 255; ++k) ASSERT_EQ(out.Levels[k], kAbsentLevel) << k;
}

TEST(FilterTest, CountLimitDropsTheQuietestLowestFirst) {
    TSF6Params p = SpecParams();
    p.MaxBins = 3;
    TSF6Frame out;
    TFiltr filter(
        p, [&](int, TSF6Frame& f) { out = f; }, 1, 22050);
    TSF6Frame frame = SpectralFrame(512, 255);
    double levels[] = {10, 30, 30, 20, 40};
    // Levels are dB below the maximum, so a larger number is quieter. To get from five bins to
    // three, the 40 in bin 5 goes first; bins 2 and 3 tie at 30, and the lower one gives way.
    for (int k = 1; k <= 5; ++k) frame.Levels[k] = levels[k - 1];
    filter.FilterFrame(0, frame);
    EXPECT_EQ(out.Levels[1], 10);
    EXPECT_EQ(out.Levels[2], kAbsentLevel);
    EXPECT_EQ(out.Levels[3], 30);
    EXPECT_EQ(out.Levels[4], 20);
    EXPECT_EQ(out.Levels[5], kAbsentLevel);
}

TEST(FilterTest, FloorsRemoveQuietBins) {
    TSF6Params p = SpecParams();
    // The strongest bin is at 5, so the relative floor lies at 5 + 20 = 25: 24 stays and 26 goes.
    p.RelativeRange = 20;
    TSF6Frame out;
    TFiltr filter(
        p, [&](int, TSF6Frame& f) { out = f; }, 1, 22050);
    TSF6Frame frame = SpectralFrame(512, 255);
    frame.Levels[0] = 70;  // below the absolute floor of 60 dB
    frame.Levels[1] = 5;
    frame.Levels[2] = 24;
    frame.Levels[3] = 26;  // more than 20 dB under the strongest
    filter.FilterFrame(0, frame);
    EXPECT_EQ(out.Levels[0], kAbsentLevel);
    EXPECT_EQ(out.Levels[2], 24);
    EXPECT_EQ(out.Levels[3], kAbsentLevel);
}

TEST(SintezatorTest, BlendKeepsTheLength) {
    TSF6Params p = SpecParams();
    std::vector<int> delivered;
    {
        TSintezator synth(
            p, [&](int, const int16_t*, int count) { delivered.push_back(count); }, 22050, 0);
        TSF6Frame frame = SpectralFrame(512, 255);
        // The first frame yields nothing, because its last 64 samples must wait to be blended with
        // whatever follows. The second releases 448, and the destructor delivers the final 512:
        // 960 in total, which is 2 x 512 - 64.
        synth.SynthesiseFrame(frame);
        EXPECT_TRUE(delivered.empty());
        synth.SynthesiseFrame(frame);
        EXPECT_EQ(delivered, std::vector<int>{448});
    }
    EXPECT_EQ(delivered, (std::vector<int>{448, 512}));
}

TEST(SintezatorTest, PauseRendersSilenceAndBlends) {
    TSF6Params p = SpecParams();
    std::vector<int16_t> samples;
    {
        TSintezator synth(
            p, [&](int, const int16_t* s, int count) { samples.insert(samples.end(), s, s + count); }, 22050,
            0);
        TSF6Frame pause;
        pause.Kind = kPause;
        pause.Length = 100;
        // Pauses overlap like spectral frames, and by a share of their own length: 12 samples
        // here, not the 64 of a 512-sample frame, which leaves 188.
        synth.SynthesiseFrame(pause);
        synth.SynthesiseFrame(pause);
    }
    // The overlap is round(100 x 12.5 / 100) = 12: 12.5 ties to even.
    ASSERT_EQ(samples.size(), 100u + 100 - 12);
    for (int16_t s : samples) ASSERT_EQ(s, 0);
}

}  // namespace
}  // namespace qrv
