// Coding a real voice and decoding it again.
#include "audio/sample_source.h"
#include "codec/sf6_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace qrv {
namespace {

// Speaks text with espeak-ng into a WAV file (its own rate, 22,050 Hz mono).
std::string Speak(const test::TempFolder& folder, const std::string& text, const std::string& voice = "en") {
    // The command goes through the shell, with path and text inside single quotes, so a text with
    // an apostrophe would end its quote early. If espeak-ng is absent or fails, the result is an
    // empty path, which the callers assert on before they use it. Each call on the same folder
    // writes the same voice.wav.
    std::string path = folder.File("voice.wav");
    std::string command = "espeak-ng -v " + voice + " -w '" + path + "' '" + text + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return path;
}

std::vector<int16_t> ReadSamples(const std::string& path, int channel = 0) {
    int rate = 0;
    return ReadWavChannel(path, channel, rate);
}

// Root mean square over the half-open range [from, to), summed in double so that long ranges
// cannot overflow. The divisor is at least 1, so an empty range gives 0. The lengths are unsigned,
// so from must not exceed to.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / std::max<size_t>(1, to - from));
}

TEST(RoundTripTest, VoiceComesBackWithTheSameLength) {
    test::TempFolder folder;
    std::string voice = Speak(folder, "She sells sea shells by the sea shore.");
    ASSERT_FALSE(voice.empty()) << "espeak-ng is needed (scripts/install-deps installs it)";
    TSF6Params params = DefaultParams();
    int64_t lastCoded = 0;
    EncodeWavFile(params, voice, folder.File("voice.sf6"),
                  [&](const TSF6CodingProgress& p) { lastCoded = p.CodedSamples; });
    std::vector<int16_t> original = ReadSamples(voice);
    EXPECT_EQ(lastCoded, static_cast<int64_t>(original.size()));

    // Starts zeroed, so an Overlap equal to the coder's can only have been read back from the
    // stream.
    TSF6Params decodeParams{};
    int64_t decoded = 0;
    DecodeToWavFile(decodeParams, folder.File("voice.sf6"), folder.File("back.wav"),
                    [&](TSF6DecodingProgress& p) { decoded = p.DecodedSamples; });
    std::vector<int16_t> back = ReadSamples(folder.File("back.wav"));
    ASSERT_EQ(back.size(), original.size());
    EXPECT_DOUBLE_EQ(decodeParams.Overlap, params.Overlap);

    // The speech is there, at about the same loudness, in the same places.
    const size_t n = original.size();
    // Multiplying before dividing makes the four ranges meet without gaps: n = 10 gives 0-2, 2-5,
    // 5-7 and 7-10. Speech moved in time or lost in one place then shows in its own quarter, where
    // a single figure for the whole recording could hide it.
    for (size_t part = 0; part < 4; ++part) {
        size_t from = n * part / 4, to = n * (part + 1) / 4;
        double a = Rms(original, from, to), b = Rms(back, from, to);
        // For a quarter with an RMS of 1,000 the decoded one may lie from 470 to 1,530. The
        // constant 30 leaves room for coding noise in a quarter that is nearly silent, where half
        // of a would be close to nothing.
        EXPECT_NEAR(b, a, 0.5 * a + 30) << "quarter " << part;
    }
    // Compressed well below the 16-bit original.
    std::string sf6 = test::ReadFile(folder.File("voice.sf6"));
    // The samples take n * 2 bytes, so the coded file must stay under a quarter of that: 40,000
    // samples make 80,000 bytes and allow fewer than 20,000.
    EXPECT_LT(sf6.size() * 4, n * 2);
}

TEST(RoundTripTest, StereoDecodesToTwoChannels) {
    test::TempFolder folder;
    {
        // The braces end the writer's life before the coder opens the same file.
        TStereoWavFileReceive out;
        out.Open(folder.File("st.wav"), 16000, 2, 2);
        std::vector<int16_t> left(8000), right(8000);
        for (int i = 0; i < 8000; ++i) {
            left[i] = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / 16000.0));
            // The channels differ in pitch and in onset, so swapped or mixed channels would break
            // the loudness checks on the first half.
            right[i] =
                static_cast<int16_t>(i < 4000 ? 0 : 8000 * std::sin(2 * 3.14159265 * 300 * i / 16000.0));
        }
        out.WriteBlock(0, left.data(), 8000);
        out.WriteBlock(1, right.data(), 8000);
    }
    EncodeWavFile(DefaultParams(), folder.File("st.wav"), folder.File("st.sf6"));
    TSF6Params params{};
    DecodeToWavFile(params, folder.File("st.sf6"), folder.File("st-back.wav"));
    TStereoWavFileSource back;
    back.Open(folder.File("st-back.wav"));
    EXPECT_EQ(back.Channels, 2);
    EXPECT_EQ(back.SampleRate, 16000);
    std::vector<int16_t> left = ReadSamples(folder.File("st-back.wav"), 0);
    std::vector<int16_t> right = ReadSamples(folder.File("st-back.wav"), 1);
    ASSERT_EQ(left.size(), 8000u);
    ASSERT_EQ(right.size(), 8000u);
    // A sine of amplitude 8000 has an RMS of about 5,657, so 3000 leaves room for coding loss but
    // not for a missing tone.
    EXPECT_GT(Rms(left, 0, 4000), 3000);
    // The silent half stays silent, but for the frame that reaches into the onset.
    EXPECT_LT(Rms(right, 0, 3400), 50);
    EXPECT_GT(Rms(right, 4000, 8000), 3000);
}

TEST(RoundTripTest, BadFilesAreNamedErrors) {
    test::TempFolder folder;
    TSF6Params params{};
    EXPECT_THROW(DecodeToWavFile(params, folder.File("none.sf6"), folder.File("x.wav")), std::runtime_error);
    folder.Write("short.sf6", "SF6");
    try {
        DecodeToWavFile(params, folder.File("short.sf6"), folder.File("x.wav"));
        ADD_FAILURE();
    } catch (const ESF6Error& error) {
        // The message has to name the file that failed. An exception of another type is not caught
        // here and fails the test as well.
        EXPECT_NE(std::string(error.what()).find("short.sf6"), std::string::npos);
    }
    TSF6Params bad = DefaultParams();
    bad.FrameLength = 500;
    folder.Write("a.wav", "");
    EXPECT_THROW(EncodeWavFile(bad, folder.File("a.wav"), folder.File("a.sf6")), std::exception);
}

TEST(RoundTripTest, StopStateEndsDecodingWithACompleteFile) {
    test::TempFolder folder;
    std::string voice = Speak(folder, "one two three four five six");
    ASSERT_FALSE(voice.empty());
    EncodeWavFile(DefaultParams(), voice, folder.File("v.sf6"));
    TSF6Params params{};
    int calls = 0;
    // The progress record comes by non-const reference, because the decoder reads State back after
    // the call. The tenth report asks for the stop, and what was decoded until then must still
    // form a readable WAV file.
    DecodeToWavFile(params, folder.File("v.sf6"), folder.File("part.wav"), [&](TSF6DecodingProgress& p) {
        if (++calls == 10) p.State = SF6_STATE_STOP;
    });
    std::vector<int16_t> part = ReadSamples(folder.File("part.wav"));
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), ReadSamples(voice).size() / 2);
}

}  // namespace
}  // namespace qrv
