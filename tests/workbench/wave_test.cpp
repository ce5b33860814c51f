/*
 * Checks how TWave turns WAV bytes into samples and how it reports input it can't use. WavBytes
 * builds small files in memory, which go straight to LoadFromMemory or are first written to disk
 * for LoadFromFile. Where a load is meant to fail, a RecordingBoxes is installed beforehand, and
 * the code words it collects are compared in the order of the calls. The memory test does its
 * loading in a child process, which reports back only through its exit code.
 */
#include "workbench/wave.h"

#include "../audio/wav_bytes.h"
#include "platform/message_box.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace qrv {
namespace {

using test::WavBytes;

// The right channel holds the negated values, so a mix-up shows: index 999 of the raw interleaved
// data is the right half of frame 499, which is -499, not 999. SampleCount counts frames, not
// single values.
TEST(WaveTest, StereoKeepsTheLeftChannel) {
    std::vector<int16_t> frames;
    for (int i = 0; i < 1000; ++i) {
        frames.push_back(static_cast<int16_t>(i));
        frames.push_back(static_cast<int16_t>(-i));
    }
    TWave wave;
    ASSERT_TRUE(wave.LoadFromMemory(
        WavBytes().Format(2, 22050, 16).Chunk("data", WavBytes::Samples16(frames)).Bytes()));
    EXPECT_EQ(wave.SampleCount, 1000);
    EXPECT_EQ(wave.GetSample(999), 999);
    EXPECT_EQ(wave.Fmt.Channels, 2);
    EXPECT_EQ(wave.Fmt.BytesPerSample, 2);
    // Reading outside 0..SampleCount-1 gives silence.
    EXPECT_EQ(wave.GetSample(-1), 0);
    EXPECT_EQ(wave.GetSample(1000), 0);
}

TEST(WaveTest, DurationTruncates) {
    // 11024 samples at 22050 Hz last 499.95 ms, which must come out as 499, not 500.
    for (auto [count, ms] : {std::pair{11025, 500}, std::pair{11024, 499}}) {
        TWave wave;
        wave.LoadFromMemory(WavBytes()
                                .Format(1, 22050, 16)
                                .Chunk("data", WavBytes::Samples16(std::vector<int16_t>(count)))
                                .Bytes());
        EXPECT_EQ(wave.DurationMs(), ms);
    }
    EXPECT_EQ(TWave().DurationMs(), 0);
}

TEST(WaveTest, EightAndThirtyTwoBits) {
    TWave wave;
    // 8-bit samples are unsigned with silence at 128, so 128, 0 and 255 become 0, -128 and 127.
    wave.LoadFromMemory(WavBytes().Format(1, 8000, 8).Chunk("data", {128, 0, 255}).Bytes());
    EXPECT_EQ(wave.Samples, (std::vector<double>{0, -128, 127}));
    // Reusing the same wave also shows that a load replaces the earlier samples.
    wave.LoadFromMemory(WavBytes().Format(1, 8000, 32).Chunk("data", {0, 0, 0, 0x80, 1, 0, 0, 0}).Bytes());
    EXPECT_EQ(wave.Samples, (std::vector<double>{-2147483648.0, 1}));
    // PCM in the extensible header is PCM.
    ASSERT_TRUE(wave.LoadFromMemory(
        WavBytes().Extensible(1, 8000, 16, 16, 1).Chunk("data", {1, 0, 0xFF, 0xFF}).Bytes()));
    EXPECT_EQ(wave.Samples, (std::vector<double>{1, -1}));
}

TEST(WaveTest, FailuresShowTheirCodeWord) {
    RecordingBoxes boxes;
    ScopedBoxes installed(boxes);
    TWave wave;
    EXPECT_FALSE(wave.LoadFromMemory(WavBytes().Format(1, 8000, 16, 3).Chunk("data", {0, 0}).Bytes()));
    EXPECT_FALSE(wave.LoadFromFile("/no/such.wav"));
    std::vector<uint8_t> cut =
        WavBytes().Format(1, 8000, 16).Chunk("data", std::vector<uint8_t>(100)).Bytes();
    // The chunk still declares 100 data bytes, more than the 60 left in the whole file.
    cut.resize(60);
    EXPECT_FALSE(wave.LoadFromMemory(cut));
    // One box per failed load, no more.
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].text, "erwavBadFormat");
    EXPECT_EQ(boxes.shown[1].text, "erwavFileError");
    EXPECT_EQ(boxes.shown[2].text, "erwavReadError");
    EXPECT_EQ(wave.SampleCount, 0);
    // A sample size the conversion does not know: loaded, samples zero.
    EXPECT_TRUE(
        wave.LoadFromMemory(WavBytes().Format(1, 8000, 24).Chunk("data", {1, 2, 3, 4, 5, 6}).Bytes()));
    EXPECT_EQ(boxes.shown.back().text, "Fmt.BytesPerSample");
    EXPECT_EQ(wave.Samples, (std::vector<double>{0, 0}));
    wave.SetSample(5, 1);
    EXPECT_EQ(boxes.shown.back().text, "Ошибка TWave::Data > SetData \"Неверный индекс\"");
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro, while Clang answers through __has_feature. That test is nested because a
// compiler without __has_feature could not parse the call.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Under a memory limit: a small file claiming 2 GB is refused without the
// 2 GB allocation, and a file that really is too big for memory says so.
TEST(WaveTest, AllocationsAreBoundedByTheFile) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory does not fit a memory limit";
    test::TempFolder folder;
    std::vector<uint8_t> claim =
        WavBytes().Format(1, 22050, 16).Chunk("data", std::vector<uint8_t>(100), 0x7FFFFF00).Bytes();
    std::string small = folder.File("claim.wav");
    std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(claim.data()), claim.size());
    // Within what a sound file may be, beyond what the memory limit holds.
    const uint32_t bigData = 200u << 20;
    std::vector<uint8_t> header = WavBytes().Format(1, 22050, 16).Chunk("data", {}, bigData).Bytes();
    std::string big = folder.File("big.wav");
    {
        std::ofstream out(big, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
    }
    // Extends the file to its declared length, so the load can't fail for missing data.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(header.size() + bigData)), 0);  // sparse
    auto loadUnderLimit = [&] {
        // The lowered limit stays in the child that EXPECT_EXIT runs.
        rlimit limit{300u << 20, 300u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        RecordingBoxes boxes;
        ScopedBoxes installed(boxes);
        TWave wave;
        bool claimLoaded = wave.LoadFromFile(small);
        bool bigLoaded = wave.LoadFromFile(big);
        bool right = !claimLoaded && !bigLoaded && boxes.shown.size() == 2 &&
                     boxes.shown[0].text == "erwavReadError" && boxes.shown[1].text == "erwavNoMem" &&
                     wave.SampleCount == 0;
        // Leaves without running destructors, so the child doesn't clean up the parent's folder.
        std::_Exit(right ? 0 : 1);
    };
    EXPECT_EXIT(loadUnderLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qrv
