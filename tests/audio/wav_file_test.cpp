/*
 * Checks the WAV readers and writers on images built in memory by WavBytes and on files in a
 * temporary folder. The opening tests run tables of headers, good and bad, through OpenMemory and
 * look at the samples or the error that comes back; the conversion tests call the PCM block
 * functions directly. The writer tests set the format, open, write through the buffer and then
 * finish, close, abandon or simply destroy the writer, since each ending leaves a different file.
 * What was written is judged by header bytes at fixed offsets or by reading it back.
 */
#include "audio/wav_reader.h"
#include "audio/wav_writer.h"
#include "test_support.h"
#include "wav_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace qrv {
namespace {

using test::WavBytes;

// Collects the left or only channel in windows of up to 100 samples. ReadNext first steps over the
// count it is given, so passing the size of the last window leaves neither gap nor overlap. Three
// samples come as one window of 3, then a count of 0 ends the loop; that last step is also what
// brings the reader to Eof.
std::vector<int16_t> ReadAll(TWavFileReader& reader) {
    std::vector<int16_t> out;
    const int16_t* window = nullptr;
    int n = reader.Buffer.ReadAt(0, 100, window);
    while (n > 0) {
        out.insert(out.end(), window, window + n);
        n = reader.Buffer.ReadNext(n, 100, window);
    }
    return out;
}

// The LIST and JUNK chunks hold 5 and 3 bytes, so the reader finds the next chunk only if it steps
// over the pad byte too.
TEST(WavOpenTest, ExtraChunksAndLongFormatBlocks) {
    auto data = WavBytes::Samples16({1, -2, 3});
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"plain", WavBytes().Format(1, 8000, 16).Chunk("data", data).Bytes()},
        {"LIST between",
         WavBytes().Format(1, 8000, 16).Chunk("LIST", {'I', 'N', 'F', 'O', 'x'}).Chunk("data", data).Bytes()},
        {"chunk before fmt",
         WavBytes().Chunk("JUNK", {1, 2, 3}).Format(1, 8000, 16).Chunk("data", data).Bytes()},
        {"18-byte format", WavBytes().Format(1, 8000, 16, 1, true).Chunk("data", data).Bytes()},
    };
    for (auto& c : cases) {
        TWavFileReader reader(64);
        reader.OpenMemory(c.what, c.bytes);
        EXPECT_EQ(reader.SampleCount(), 3) << c.what;
        EXPECT_EQ(ReadAll(reader), (std::vector<int16_t>{1, -2, 3})) << c.what;
        EXPECT_TRUE(reader.Eof()) << c.what;
    }
}

// espeak-ng --stdout writes 0x7FFFF000 as the data size; a cut recording
// claims what it once held. Both read up to the last whole frame there is.
TEST(WavOpenTest, DataChunkClaimingMoreThanTheFileEndsWithTheFile) {
    // The second case holds 10 bytes of 4-byte frames: two whole frames are read and the 2 bytes
    // left over are ignored.
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int samples;
    } cases[] = {
        {"streamed size",
         WavBytes().Format(1, 8000, 16).Chunk("data", WavBytes::Samples16({1, -2, 3}), 0x7FFFF000).Bytes(),
         3},
        {"cut inside a frame",
         WavBytes().Format(2, 8000, 16).Chunk("data", {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}, 400).Bytes(), 2},
    };
    for (auto& c : cases) {
        TWavFileReader reader(64);
        reader.OpenMemory(c.what, c.bytes);
        EXPECT_EQ(reader.SampleCount(), c.samples) << c.what;
        std::vector<int16_t> samples = ReadAll(reader);
        EXPECT_EQ(samples.size(), static_cast<size_t>(c.samples)) << c.what;
        EXPECT_TRUE(reader.Eof()) << c.what;
    }
}

TEST(WavOpenTest, BadInputIsAnOpenErrorNamingTheFile) {
    auto data = WavBytes::Samples16({1, 2});
    std::vector<uint8_t> truncated = WavBytes().Format(1, 8000, 16).Chunk("data", data).Bytes();
    // The RIFF header takes 12 bytes and the format chunk's header 8, so the cut at 30 falls 10
    // bytes into the 16-byte format block.
    truncated.resize(30);
    // Order counts as well as content: data ahead of fmt is refused although both chunks are
    // there. Floats (tag 3) fail here at 16 bits, while the next test reads them at 32 and 64. The
    // short extensible block has the 0xFFFE tag in only 18 bytes, so there is no sub-format to
    // look up.
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not RIFF", std::vector<uint8_t>(64, 'x')},
        {"truncated header", truncated},
        {"no data chunk", WavBytes().Format(1, 8000, 16).Bytes()},
        {"no fmt chunk", WavBytes().Chunk("data", data).Bytes()},
        {"data before fmt", WavBytes().Chunk("data", data).Format(1, 8000, 16).Bytes()},
        {"fmt runs past the end", WavBytes().Chunk("fmt ", {1, 0, 1, 0}, 1000).Bytes()},
        {"short format block",
         WavBytes().Chunk("fmt ", {1, 0, 1, 0, 0x40, 0x1F, 0, 0}).Chunk("data", data).Bytes()},
        {"not PCM", WavBytes().Format(1, 8000, 16, 3).Chunk("data", data).Bytes()},
        {"zero channels", WavBytes().Format(0, 8000, 16).Chunk("data", data).Bytes()},
        {"three channels", WavBytes().Format(3, 8000, 16).Chunk("data", data).Bytes()},
        {"A-law", WavBytes().Format(1, 8000, 8, 6).Chunk("data", data).Bytes()},
        {"16-bit floats", WavBytes().Format(1, 8000, 16, 3).Chunk("data", data).Bytes()},
        {"more than 32 bits", WavBytes().Format(1, 8000, 48).Chunk("data", std::vector<uint8_t>(12)).Bytes()},
        {"extensible A-law", WavBytes().Extensible(1, 8000, 8, 8, 6).Chunk("data", data).Bytes()},
        {"extensible, short", WavBytes().Format(1, 8000, 16, 0xFFFE, true).Chunk("data", data).Bytes()},
        {"zero block align", WavBytes().Format(1, 8000, 16, 1, false, 0).Chunk("data", data).Bytes()},
        {"zero rate", WavBytes().Format(1, 0, 16).Chunk("data", data).Bytes()},
    };
    for (auto& c : cases) {
        TWavFileReader reader(64);
        try {
            reader.OpenMemory(std::string("/x/") + c.what + ".wav", c.bytes);
            ADD_FAILURE() << c.what << " opened";
        } catch (const EOpenWaveError& error) {
            // The case's name is part of the path, so the message is compared whole, including the
            // carriage return before the file name.
            EXPECT_EQ(std::string(error.what()), std::string("Can not open file!\r/x/") + c.what + ".wav");
        }
        EXPECT_FALSE(reader.IsOpen()) << c.what;
    }
}

// What recorders write: integers of 8 to 32 bits and floats of 32 and 64,
// mono or stereo, in the plain or the extensible header, read as 16-bit
// samples of either channel.
TEST(WavOpenTest, EveryRecorderFormatReadsAsSixteenBits) {
    // Writes the low bytes of each value, lowest first. The cast to unsigned keeps the two's
    // complement pattern of negative values: -16 in three bytes is F0 FF FF.
    auto integers = [](int bytes, std::initializer_list<int64_t> values) {
        std::vector<uint8_t> out;
        for (int64_t v : values)
            for (int i = 0; i < bytes; ++i)
                out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return out;
    };
    // The bit pattern is copied into an integer and shifted out from the low end, so the bytes do
    // not depend on the host's byte order.
    auto floats = [](bool wide, std::initializer_list<double> values) {
        std::vector<uint8_t> out;
        for (double v : values) {
            uint64_t bits = 0;
            if (wide) {
                std::memcpy(&bits, &v, 8);
            } else {
                const float f = static_cast<float>(v);
                uint32_t narrow = 0;
                std::memcpy(&narrow, &f, 4);
                bits = narrow;
            }
            for (int i = 0; i < (wide ? 8 : 4); ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
        return out;
    };
    // NaN is expected to read as 0, while 2.0 and -3.0 stop at the ends of the 16-bit range.
    const double nan = std::nan("");
    // Frames (left, right) of stereo data; a mono file holds the left ones.
    struct Case {
        // bits is the container's width. validBits reaches only the extensible header, as the
        // plain one has no field for it, yet both must give the same samples. subFormat serves as
        // the plain header's tag too.
        const char* what;
        uint16_t bits, validBits, subFormat;
        std::vector<uint8_t> stereo, mono;
        std::vector<int16_t> left, right;
    } cases[] = {
        {"8-bit", 8, 8, 1, {0, 255, 128, 129}, {0, 128}, {-32768, 0}, {32512, 256}},
        {"16-bit",
         16,
         16,
         1,
         integers(2, {-32768, 32767, 1, -1}),
         integers(2, {-32768, 1}),
         {-32768, 1},
         {32767, -1}},
        // rounded to the nearest, ties to even, the largest kept in range
        {"24-bit",
         24,
         24,
         1,
         integers(3, {-8388608, 8388607, 256 * 1000 + 128, -256 * 1000 - 129}),
         integers(3, {-8388608, 256 * 1000 + 128}),
         {-32768, 1000},
         {32767, -1001}},
        {"20 bits in 24",
         24,
         20,
         1,
         integers(3, {0x7FFFF0, -16, 0x123480, 0x1234C0}),
         integers(3, {0x7FFFF0, 0x123480}),
         {32767, 0x1234},
         {0, 0x1235}},
        {"32-bit",
         32,
         32,
         1,
         integers(4, {INT32_MIN, INT32_MAX, 65536 * 7 + 32768, -65536 * 7 - 32769}),
         integers(4, {INT32_MIN, 65536 * 7 + 32768}),
         {-32768, 8},
         {32767, -8}},
        {"32-bit float",
         32,
         32,
         3,
         floats(false, {-1.0, 1.0, 0.5, -0.25}),
         floats(false, {-1.0, 0.5}),
         {-32768, 16384},
         {32767, -8192}},
        {"32-bit float beyond full scale",
         32,
         32,
         3,
         floats(false, {2.0, -3.0, nan, 1e-9}),
         floats(false, {2.0, nan}),
         {32767, 0},
         {-32768, 0}},
        {"64-bit float",
         64,
         64,
         3,
         floats(true, {0.1, -0.1, -1.5, 0.999}),
         floats(true, {0.1, -1.5}),
         {3277, -32768},
         {-3277, 32735}},
    };
    // Each case makes four files of two frames. In 24 bits, 256 * 1000 + 128 is 1000.5 and goes to
    // the even 1000, and -256 * 1000 - 129 is just past -1000.5 and goes to -1001; in 32 bits, 7.5
    // goes to 8. Floats are scaled by 32768: 0.1 gives 3276.8 and reads as 3277, while 1.0 would
    // give 32768 and is held at 32767.
    for (const Case& c : cases) {
        for (bool extensible : {false, true}) {
            for (int channels : {1, 2}) {
                const std::string what = std::string(c.what) + (extensible ? " extensible" : " plain") +
                                         (channels == 2 ? " stereo" : " mono");
                WavBytes file;
                if (extensible)
                    file.Extensible(static_cast<uint16_t>(channels), 44100, c.bits, c.validBits, c.subFormat);
                else
                    file.Format(static_cast<uint16_t>(channels), 44100, c.bits, c.subFormat);
                const auto bytes = file.Chunk("data", channels == 2 ? c.stereo : c.mono).Bytes();
                TStereoWavFileReader reader(64);
                reader.OpenMemory(what, bytes);
                EXPECT_EQ(reader.SampleCount(), 2) << what;
                EXPECT_EQ(reader.SampleRate(), 44100) << what;
                EXPECT_EQ(reader.Channels(), channels) << what;
                EXPECT_EQ(ReadAll(reader), c.left) << what;
                if (channels == 2) {
                    const int16_t* window = nullptr;
                    // ReadAll has used up the left buffer only; the right one still starts at its
                    // first sample. Ten are asked for and the two there are come back.
                    ASSERT_EQ(reader.RightBuffer.ReadAt(0, 10, window), 2) << what;
                    EXPECT_EQ(std::vector<int16_t>(window, window + 2), c.right) << what;
                }
            }
        }
    }
}

// The same reader is used after the throw, so a failed Open must leave nothing behind that blocks
// the next one.
TEST(WavOpenTest, FailedOpenLeavesTheReaderUsable) {
    TWavFileReader reader(64);
    EXPECT_THROW(reader.Open("/no/such/file.wav"), EOpenWaveError);
    reader.OpenMemory("ok", WavBytes().Format(1, 8000, 16).Chunk("data", WavBytes::Samples16({7})).Bytes());
    EXPECT_EQ(ReadAll(reader), std::vector<int16_t>{7});
}

TEST(PcmConversionTest, EightBitBothWays) {
    const uint8_t bytes[] = {0, 128, 255};
    int16_t decoded[3];
    // The last argument is the input's length in bytes and the result the output's: 3 bytes become
    // three 16-bit samples, 6 bytes. A byte decodes as (byte - 128) * 256, so 255 gives 32512 and
    // not 32767.
    EXPECT_EQ(DecodePcmBlock(bytes, decoded, nullptr, 8, 1, 1, 3), 6);
    EXPECT_EQ(decoded[0], -32768);
    EXPECT_EQ(decoded[1], 0);
    EXPECT_EQ(decoded[2], 32512);

    const int16_t samples[] = {-32768, -1, 0, 32767};
    uint8_t encoded[4];
    // Encoding rounds down, not towards zero: -1 falls in the step below 0 and becomes 127, while
    // 0 becomes 128.
    EXPECT_EQ(EncodePcmBlock(samples, nullptr, encoded, 8, 1, 1, 8), 4);
    EXPECT_EQ(std::vector<uint8_t>(encoded, encoded + 4), (std::vector<uint8_t>{0, 127, 128, 255}));
}

// With one array for both channels, the right sample must be the last one stored. The frames (1,
// 2) and (3, 4) therefore leave 2 and 4.
TEST(PcmConversionTest, SameArrayForBothSidesKeepsTheSecondChannel) {
    const uint8_t frames[] = {1, 0, 2, 0, 3, 0, 4, 0};  // two stereo 16-bit frames
    int16_t out[2];
    DecodePcmBlock(frames, out, out, 16, 4, 2, 8);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 4);
}

TEST(StereoReaderTest, ChannelsThroughBothReaders) {
    // frames (L, R): (10, -10), (20, -20), (30, -30)
    auto data = WavBytes::Samples16({10, -10, 20, -20, 30, -30});
    auto bytes = WavBytes().Format(2, 8000, 16).Chunk("data", data).Bytes();

    TWavFileReader mono(64);
    mono.OpenMemory("s", bytes);
    EXPECT_EQ(ReadAll(mono), (std::vector<int16_t>{10, 20, 30}));

    TStereoWavFileReader stereo(64);
    stereo.OpenMemory("s", bytes);
    const int16_t* window = nullptr;
    // The right channel is read before the left: each buffer has its own position, and reading one
    // must not use up the other.
    ASSERT_EQ(stereo.RightBuffer.ReadAt(0, 3, window), 3);
    EXPECT_EQ(std::vector<int16_t>(window, window + 3), (std::vector<int16_t>{-10, -20, -30}));
    ASSERT_EQ(stereo.Buffer.ReadAt(0, 3, window), 3);
    EXPECT_EQ(std::vector<int16_t>(window, window + 3), (std::vector<int16_t>{10, 20, 30}));
    // The windows cover the last frame, but nothing has stepped past it, so this is not yet the
    // end.
    EXPECT_FALSE(stereo.Eof());
}

// A mono file has no right channel, so that buffer is at its end from the moment of opening and
// gives 0 samples, while the left one reads as usual.
TEST(StereoReaderTest, MonoFileHasTheRightBufferAtItsEnd) {
    TStereoWavFileReader stereo(64);
    stereo.OpenMemory("m", WavBytes().Format(1, 8000, 16).Chunk("data", WavBytes::Samples16({1, 2})).Bytes());
    EXPECT_TRUE(stereo.RightBuffer.EndReached);
    const int16_t* window = nullptr;
    EXPECT_EQ(stereo.RightBuffer.ReadAt(0, 2, window), 0);
    EXPECT_EQ(stereo.Buffer.ReadAt(0, 2, window), 2);
}

TEST(ReaderPositionTest, PositionAndSeek) {
    std::vector<int16_t> samples(1000);
    // Each sample holds its own index, so window[0] shows where a window really starts.
    for (int i = 0; i < 1000; ++i) samples[i] = static_cast<int16_t>(i);
    TWavFileReader reader(256);
    reader.OpenMemory("p",
                      WavBytes().Format(1, 8000, 16).Chunk("data", WavBytes::Samples16(samples)).Bytes());
    const int16_t* window = nullptr;
    reader.Buffer.ReadAt(0, 100, window);
    // Three steps of 90 with windows of 100: the windows overlap by 10 samples, and the position
    // moves by the step and not by the window's length.
    for (int start = 90; start <= 270; start += 90) reader.Buffer.ReadNext(90, 100, window);
    EXPECT_EQ(reader.Position(), 270);  // the buffer was refilled on the way
    EXPECT_EQ(window[0], 270);
    reader.SeekSample(777);
    // The offset counts from the current position, so 0 after the seek is sample 777.
    ASSERT_GT(reader.Buffer.ReadAt(0, 3, window), 0);
    EXPECT_EQ(window[0], 777);
    EXPECT_EQ(reader.Position(), 777);
}

class WavWriterTest : public ::testing::Test {
protected:
    // folder has to be declared before path, whose initialiser uses it.
    test::TempFolder folder;
    std::string path = folder.File("out.wav");
    // Each char goes through uint8_t first; where char is signed, a byte of 0x80 or more would
    // otherwise spread its sign over the higher bits. The tests read the RIFF size at 4, the rate
    // at 24, the byte rate at 28 and the data size at 40.
    static uint32_t Le32At(const std::string& bytes, size_t at) {
        return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
               static_cast<uint8_t>(bytes[at + 2]) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    }
};

TEST_F(WavWriterTest, EmptyFileIsAValidHeader) {
    TWavFileWriter writer(65536);
    writer.SetFormat(1, 2, 22050);
    writer.Open(path);
    writer.Finish();
    writer.Close();
    std::string bytes = test::ReadFile(path);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // A 44-byte header less the 8 bytes that the RIFF size does not count. The byte rate below is
    // 22050 * 1 * 2 = 44100.
    EXPECT_EQ(Le32At(bytes, 4), 36u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32At(bytes, 24), 22050u);
    EXPECT_EQ(Le32At(bytes, 28), 44100u);
    EXPECT_EQ(Le32At(bytes, 40), 0u);
}

TEST_F(WavWriterTest, FinishPatchesTheSizesAndReadsBack) {
    std::vector<int16_t> samples(3000);
    // The unsigned sum wraps for small i and the cast brings it back: the values run from -10000
    // to 10993.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7 - 10000);
    {
        TWavFileWriter writer(65536);
        writer.SetFormat(1, 2, 8000);
        writer.Open(path);
        for (size_t at = 0; at < samples.size(); at += 512)
            writer.Buffer().Write(samples.data() + at,
                                  static_cast<int>(std::min<size_t>(512, samples.size() - at)));
        // There is no Close here: once Finish has written the sizes, the destructor is enough to
        // put the file under its name.
        writer.Finish();
    }
    std::string bytes = test::ReadFile(path);
    EXPECT_EQ(Le32At(bytes, 4), 6000u + 36);
    EXPECT_EQ(Le32At(bytes, 40), 6000u);
    TWavFileReader reader(65536);
    reader.Open(path);
    EXPECT_EQ(ReadAll(reader), samples);
}

TEST_F(WavWriterTest, BlockLongerThanTheBufferIsWrittenWhole) {
    // 100,000 samples, or 200,000 bytes, go in by a single Write. The values wrap after 32767 and
    // go on from -32768, so a lost or swapped stretch would show in the comparison.
    std::vector<int16_t> samples(100000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
    TWavFileWriter writer(65536);
    writer.SetFormat(1, 2, 8000);
    writer.Open(path);
    writer.Buffer().Write(samples.data(), 100000);
    writer.Finish();
    writer.Close();
    TWavFileReader reader(65536);
    reader.Open(path);
    EXPECT_EQ(reader.SampleCount(), 100000);
    EXPECT_EQ(ReadAll(reader), samples);
}

// Only Finish writes the real sizes. Without it the file still appears, but its header has the
// sizes of an empty one, 36 and 0, although ten samples were written.
TEST_F(WavWriterTest, DestroyedWithoutFinishLeavesPlaceholderSizes) {
    {
        TWavFileWriter writer(64);
        writer.SetFormat(1, 2, 8000);
        writer.Open(path);
        int16_t s[10] = {};
        writer.Buffer().Write(s, 10);
    }
    std::string bytes = test::ReadFile(path);
    EXPECT_EQ(Le32At(bytes, 4), 36u);
    EXPECT_EQ(Le32At(bytes, 40), 0u);
}

// The old file stays whole until the new one is complete; an abandoned
// write leaves it and no temporary file behind.
TEST_F(WavWriterTest, TheFileTakesItsNameOnlyWhenClosed) {
    folder.Write("out.wav", "old contents");
    int16_t s[10] = {1, 2, 3};
    {
        TWavFileWriter writer(64);
        writer.SetFormat(1, 2, 8000);
        writer.Open(path);
        writer.Buffer().Write(s, 10);
        writer.Finish();
        // Finish completes the contents, but path still shows the old file; Close makes the
        // exchange.
        EXPECT_EQ(test::ReadFile(path), "old contents");
        writer.Close();
    }
    // 44 bytes of header and 10 samples of 2 bytes.
    EXPECT_EQ(test::ReadFile(path).size(), 64u);
    folder.Write("out.wav", "old contents");
    {
        TWavFileWriter writer(64);
        writer.SetFormat(1, 2, 8000);
        writer.Open(path);
        writer.Buffer().Write(s, 10);
        writer.Abandon();
    }
    EXPECT_EQ(test::ReadFile(path), "old contents");
    // Counts the folder's entries: the old file alone, so the abandoned write's temporary file is
    // gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(WavWriterTest, EightBitStereoThroughTheStereoWriter) {
    TStereoWavFileWriter writer(64);
    // The second argument is bytes per sample, unlike WavBytes::Format, which takes bits.
    writer.SetFormat(2, 1, 8000);
    writer.Open(path);
    const int16_t left[] = {-32768, 32767};
    const int16_t right[] = {0, -1};
    writer.StereoBuffer().WriteStereo(left, right, 2);
    writer.Finish();
    writer.Close();
    std::string bytes = test::ReadFile(path);
    ASSERT_EQ(bytes.size(), 48u);
    // The channels alternate, left first: -32768 and 0 become 0 and 128, then 32767 and -1 become
    // 255 and 127.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()),
              (std::vector<uint8_t>{0, 128, 255, 127}));
}

TEST_F(WavWriterTest, Errors) {
    TWavFileWriter writer(64);
    EXPECT_THROW(writer.SetFormat(3, 2, 8000), ECreateWaveError);
    EXPECT_THROW(writer.SetFormat(1, 3, 8000), ECreateWaveError);
    // A valid format is set first, so that the Open below can fail only over the missing folders.
    writer.SetFormat(1, 2, 8000);
    try {
        writer.Open(folder.File("no/such/dir/x.wav"));
        ADD_FAILURE();
    } catch (const ECreateWaveError& error) {
        EXPECT_EQ(std::string(error.what()), "Can not create file!\r" + folder.File("no/such/dir/x.wav"));
    }
    int16_t s = 1;
    // With no file open, a single sample just waits in the buffer; the error comes at Flush, and
    // as EOpenWaveError, not the ECreateWaveError of the calls above.
    writer.Buffer().Write(&s, 1);
    try {
        writer.Buffer().Flush();
        ADD_FAILURE();
    } catch (const EOpenWaveError& error) {
        EXPECT_STREQ(error.what(), "Not open file!");
    }
}

}  // namespace
}  // namespace qrv
