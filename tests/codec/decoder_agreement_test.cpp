// What the coder writes stays readable by the format as it stands: files of
// earlier versions decode to the same samples as when they were written, and
// every preset's output decodes through the program's decoder and through a
// second decoder written from the format alone, sample for sample.
#include "audio/sample_source.h"
#include "codec/sf6_codec.h"
#include "codec/sf6_file.h"
#include "codec/sf6_presets.h"
#include "codec/transceiver.h"

#include "reference_decoder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qrv {
namespace {

// FNV-1a over the samples as a 16-bit little-endian WAV file holds them,
// channels interleaved.
uint64_t SampleHash(const std::vector<std::vector<int16_t>>& channels) {
    uint64_t h = 0xcbf29ce484222325ull;
    const size_t n = channels.empty() ? 0 : channels[0].size();
    for (size_t i = 0; i < n; ++i)
        for (const auto& channel : channels) {
            const uint16_t v = static_cast<uint16_t>(channel[i]);
            for (uint8_t byte : {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}) {
                h ^= byte;
                h *= 0x100000001b3ull;
            }
        }
    return h;
}

// The program's decoder: the frames as it reads them, and the WAV file it writes.
struct Decoded {
    std::vector<TSF6Frame> frames;
    std::vector<int> frameChannels;
    std::vector<std::vector<int16_t>> samples;
};

Decoded DecodeWithProgram(const std::string& sf6, const test::TempFolder& folder) {
    Decoded d;
    {
        TSF6Params params{};
        TSF6Format format{};
        TFileTransiver file('r', sf6);
        TSF6Codec codec(params, file, format);
        TSF6Frame frame;
        int channel = 0;
        while (codec.ReadFrame(channel, frame)) {
            d.frames.push_back(frame);
            d.frameChannels.push_back(channel);
        }
    }
    TSF6Params params{};
    const std::string wav = folder.File("program.wav");
    DecodeToWavFile(params, sf6, wav);
    TStereoWavFileSource source;
    source.Open(wav);
    const int channels = source.Channels;
    source.Close();
    for (int c = 0; c < channels; ++c) {
        int rate = 0;
        d.samples.push_back(ReadWavChannel(wav, c, rate));
    }
    return d;
}

void ExpectSameDecoding(const std::string& sf6, const test::TempFolder& folder) {
    const Decoded program = DecodeWithProgram(sf6, folder);
    const test::ReferenceStream reference = test::ReferenceDecodeFile(sf6);
    EXPECT_FALSE(reference.cutShort);
    ASSERT_EQ(reference.frames.size(), program.frames.size());
    for (size_t i = 0; i < program.frames.size(); ++i) {
        const TSF6Frame& a = program.frames[i];
        const test::ReferenceFrame& b = reference.frames[i];
        ASSERT_EQ(program.frameChannels[i], b.channel) << "frame " << i;
        ASSERT_EQ(a.Kind, b.kind) << "frame " << i;
        ASSERT_EQ(a.Length, b.length) << "frame " << i;
        ASSERT_EQ(a.Levels, b.levels) << "frame " << i;
        ASSERT_EQ(a.Phases, b.phases) << "frame " << i;
    }
    ASSERT_EQ(reference.samples.size(), program.samples.size());
    for (size_t c = 0; c < program.samples.size(); ++c)
        EXPECT_EQ(reference.samples[c], program.samples[c]) << "channel " << c;
}

std::string Data(const std::string& name) {
    return std::string(QRV_CODEC_TEST_DATA) + "/" + name;
}

// Written by the coder of an earlier version (the 17 kbit/s preset of then,
// and the parameters the tools used before there were presets, in stereo at
// 16 kHz); the hashes are of what that version decoded.
TEST(DecoderAgreementTest, FilesOfEarlierVersionsDecodeAsBefore) {
    struct Case {
        const char* file;
        int channels, rate;
        size_t samples;
        uint64_t hash;
    };
    const Case cases[] = {
        {"old-preset17.sf6", 1, 22050, 31736, 0xc4de549c6fd2c5d1ull},
        {"old-stereo.sf6", 2, 16000, 15618, 0x4fa55752d6f9b121ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        test::TempFolder folder;
        const Decoded program = DecodeWithProgram(Data(c.file), folder);
        ASSERT_EQ(program.samples.size(), static_cast<size_t>(c.channels));
        EXPECT_EQ(program.samples[0].size(), c.samples);
        EXPECT_EQ(SampleHash(program.samples), c.hash);
        const test::ReferenceStream reference = test::ReferenceDecodeFile(Data(c.file));
        EXPECT_EQ(reference.sampleRate, c.rate);
        EXPECT_EQ(SampleHash(reference.samples), c.hash);
        ExpectSameDecoding(Data(c.file), folder);
    }
}

// Speech of a man and of a woman, and a stereo file at another rate.
TEST(DecoderAgreementTest, EveryPresetDecodesTheSameThroughBothDecoders) {
    test::TempFolder folder;
    const std::string man = folder.File("man.wav"), woman = folder.File("woman.wav"),
                      stereo = folder.File("stereo.wav");
    const std::string text = "'Six thick slabs of blue cheese, and a snack for her brother.'";
    ASSERT_EQ(std::system(("espeak-ng -v en-gb -w '" + man + "' " + text + " 2>/dev/null").c_str()), 0)
        << "espeak-ng is needed";
    ASSERT_EQ(std::system(("espeak-ng -v en-us+f2 -w '" + woman + "' " + text + " 2>/dev/null").c_str()), 0);
    {
        int rate = 0;
        std::vector<int16_t> a = ReadWavChannel(man, 0, rate), b = ReadWavChannel(woman, 0, rate);
        const size_t n = std::min(a.size(), b.size()) / 2;  // 11,025 Hz: each second sample
        TStereoWavFileReceive out;
        out.Open(stereo, 11025, 2, 2);
        for (size_t i = 0; i < n; ++i) {
            out.WriteSample(0, a[2 * i]);
            out.WriteSample(1, b[2 * i]);
        }
        out.Close();
    }
    for (double kbps : PresetBitrates()) {
        for (const std::string& wav : {man, woman, stereo}) {
            SCOPED_TRACE("preset " + std::to_string(kbps) + ", " + wav);
            const std::string sf6 = folder.File("coded.sf6");
            EncodeWavFile(ParamsForBitrate(kbps), wav, sf6);
            ExpectSameDecoding(sf6, folder);
        }
    }
}

}  // namespace
}  // namespace qrv
