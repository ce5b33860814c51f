/*
 * Checks the sample sources and receivers by passing audio through real files in a temporary
 * folder. Sources are opened on WAV images or raw u-law bytes, then read sample by sample or
 * through windows that the caller moves forward. Receivers are written to, completed by Close or
 * by destruction, and reopened with a source to see what reached the disk. That order matters,
 * because a receiver's file does not have its final name until it is complete.
 */
#include "audio/sample_source.h"

#include "test_support.h"
#include "wav_bytes.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

using test::WavBytes;

TEST(WavSourceTest, ReadSampleWalksTheFile) {
    test::TempFolder folder;
    std::string path = folder.Write(
        "a.wav", WavBytes().Format(1, 11025, 16).Chunk("data", WavBytes::Samples16({5, -6, 7})).Text());
    TWavFileSource source;
    source.Open(path);
    EXPECT_EQ(source.SampleRate, 11025);
    EXPECT_EQ(source.Channels, 1);
    EXPECT_EQ(source.BytesPerSample, 2);
    EXPECT_EQ(source.TotalSamples, 3);
    EXPECT_EQ(source.ReadSample(0), 5);
    EXPECT_EQ(source.ReadSample(0), -6);
    EXPECT_EQ(source.ReadSample(0), 7);
    // Reading beyond the last sample gives 0, which looks like silence, so only Eof tells the end
    // from a real zero.
    EXPECT_EQ(source.ReadSample(0), 0);
    EXPECT_TRUE(source.Eof());
}

// Each channel keeps its own place: reading the right channel first does not use up the left one's
// samples. Channel 2 does not exist and gives 0, adding nothing to Delivered, which sums both
// channels: 2 + 2 = 4.
TEST(WavSourceTest, StereoSourceReadsBothChannels) {
    test::TempFolder folder;
    std::string path = folder.Write(
        "s.wav", WavBytes().Format(2, 8000, 16).Chunk("data", WavBytes::Samples16({1, -1, 2, -2})).Text());
    TStereoWavFileSource source;
    source.Open(path);
    const int16_t* window = nullptr;
    ASSERT_EQ(source.Read(1, 0, 2, window), 2);
    EXPECT_EQ(window[1], -2);
    ASSERT_EQ(source.Read(0, 0, 2, window), 2);
    EXPECT_EQ(window[1], 2);
    EXPECT_EQ(source.Read(2, 0, 2, window), 0);
    EXPECT_EQ(source.Delivered, 4);
}

// The byte is stored inverted, with the sign in its top bit. 0x80 inverts to 0x7F, exponent 7 and
// mantissa 15: ((15 * 8 + 132) << 7) - 132 = 32124. 0xFF and 0x7F are the two zeros.
TEST(ULawTest, Expansion) {
    EXPECT_EQ(ULawToLinear(0xFF), 0);
    EXPECT_EQ(ULawToLinear(0x80), 32124);
    EXPECT_EQ(ULawToLinear(0x00), -32124);
    EXPECT_EQ(ULawToLinear(0x7F), 0);
    EXPECT_EQ(ULawToLinear(0xEF), 132);  // u = 0x10: exponent 1, mantissa 0
}

TEST(ULawTest, WindowsOverAFile) {
    test::TempFolder folder;
    std::string bytes(1000, '\x80');
    std::string path = folder.Write("a.ul", bytes);
    TULawFileSource source;
    source.Open(path);
    EXPECT_EQ(source.SampleRate, 8000);
    EXPECT_EQ(source.TotalSamples, 1000);
    EXPECT_FALSE(source.Eof());
    const int16_t* window = nullptr;
    EXPECT_EQ(source.Read(0, 0, 512, window), 512);
    EXPECT_EQ(window[0], 32124);
    // The second argument moves the window on before reading. Steps of 448 under windows of 512
    // overlap by 64 samples: the windows start at 0, 448 and 896, where 104 of the 1000 samples
    // remain, and then at 1344, past the end.
    EXPECT_EQ(source.Read(0, 448, 512, window), 512);
    EXPECT_EQ(source.Read(0, 448, 512, window), 104);
    EXPECT_EQ(source.Read(0, 448, 512, window), 0);
    EXPECT_TRUE(source.Eof());
}

TEST(ULawTest, AdvancePastTheEndAndMissingFile) {
    test::TempFolder folder;
    TULawFileSource source;
    source.Open(folder.Write("b.ul", std::string(10, '\xFF')));
    const int16_t* window = nullptr;
    EXPECT_EQ(source.Read(0, 0, 4, window), 4);  // no Eof call first: still reads
    // Moving on by 50 in a file of 10 samples must give an empty window, not a read outside the
    // data.
    EXPECT_EQ(source.Read(0, 50, 4, window), 0);
    TULawFileSource missing;
    EXPECT_THROW(missing.Open(folder.File("none.ul")), EInOutError);
}

TEST(WavReceiveTest, SampleByByteAndRange) {
    test::TempFolder folder;
    {
        TWavFileReceive receive;
        receive.Open(folder.File("r.wav"), 22050, 1, 2);
        EXPECT_EQ(receive.SampleRate, 22050);
        receive.WriteSample(0, 100);
        receive.WriteSample(0, -100);
        // 40000 does not fit in 16 bits. The rejected sample is neither counted nor written: two
        // samples and a block of three make the 5 found here and in the reopened file.
        EXPECT_THROW(receive.WriteSample(0, 40000), std::out_of_range);
        int16_t block[3] = {1, 2, 3};
        EXPECT_EQ(receive.WriteBlock(0, block, 3), 3);
        EXPECT_EQ(receive.Received, 5);
    }  // destruction completes the file
    TWavFileSource source;
    source.Open(folder.File("r.wav"));
    EXPECT_EQ(source.TotalSamples, 5);
    EXPECT_EQ(source.ReadSample(0), 100);
    EXPECT_EQ(source.ReadSample(0), -100);
}

TEST(WavReceiveTest, EmptyFileByOpenAndDestruction) {
    test::TempFolder folder;
    {
        TWavFileReceive receive;
        receive.Open(folder.File("e.wav"), 8000, 1, 2);
    }
    // With no sample written, destruction still leaves a complete header, 44 bytes long, that a
    // source can open.
    EXPECT_EQ(test::ReadFile(folder.File("e.wav")).size(), 44u);
    TWavFileSource source;
    source.Open(folder.File("e.wav"));
    EXPECT_EQ(source.TotalSamples, 0);
}

TEST(StereoReceiveTest, FlushThresholdAndCloseWritesPairs) {
    test::TempFolder folder;
    TStereoWavFileReceive receive;
    EXPECT_EQ(receive.FlushThreshold, 16384);
    receive.Open(folder.File("s.wav"), 8000, 2, 2);
    // Only the left channel passes the threshold of 16384. Pairs need both sides, so nothing is
    // written until Close, which writes the 10000 complete pairs and drops the 10000 left samples
    // that have no partner.
    std::vector<int16_t> left(20000, 1), right(10000, -1);
    receive.WriteBlock(0, left.data(), 20000);
    receive.WriteBlock(1, right.data(), 10000);
    EXPECT_EQ(receive.Writer->BytesWritten(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.File("s.wav")));  // it takes its name when complete
    receive.Close();
    TStereoWavFileSource source;
    source.Open(folder.File("s.wav"));
    EXPECT_EQ(source.Reader->SampleCount(), 10000);
}

TEST(StereoReceiveTest, ReachingTheThresholdWritesInterleavedRuns) {
    test::TempFolder folder;
    TStereoWavFileReceive receive;
    receive.Open(folder.File("t.wav"), 8000, 2, 2);
    std::vector<int16_t> left(16384), right(16384);
    for (int i = 0; i < 16384; ++i) {
        left[i] = static_cast<int16_t>(i);
        right[i] = static_cast<int16_t>(-i);
    }
    receive.WriteBlock(0, left.data(), 16384);
    // A full left channel waits for the right one; the write that brings the right channel to the
    // threshold empties both.
    EXPECT_EQ(receive.Left.Count(), 16384);
    receive.WriteBlock(1, right.data(), 16384);
    EXPECT_EQ(receive.Left.Count(), 0);
    EXPECT_EQ(receive.Right.Count(), 0);
    EXPECT_EQ(receive.WriteBlock(5, left.data(), 10), 0);
    receive.Close();
    TStereoWavFileSource source;
    source.Open(folder.File("t.wav"));
    const int16_t* window = nullptr;
    ASSERT_EQ(source.Read(1, 0, 16384, window), 16384);
    EXPECT_EQ(window[100], -100);
}

// A file opened with one channel must not take samples for channel 1, or the 700 extra would show
// up in the count of 300.
TEST(StereoReceiveTest, OneChannelIgnoresTheSecond) {
    test::TempFolder folder;
    {
        TStereoWavFileReceive receive;
        receive.Open(folder.File("m.wav"), 8000, 1, 2);
        std::vector<int16_t> block(700, 9);
        receive.WriteBlock(0, block.data(), 300);
        receive.WriteBlock(1, block.data(), 700);
    }
    TWavFileSource source;
    source.Open(folder.File("m.wav"));
    EXPECT_EQ(source.TotalSamples, 300);
}

}  // namespace
}  // namespace qrv
