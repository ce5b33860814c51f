// The recording check on what microphones give: words in room noise pass,
// a muted microphone, noise alone and clipped sound do not.
#include "workbench/recording_check.h"

#include "tools/tts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace qrv {
namespace {

// The one sample rate for the synthesized noise and tones, for the spoken words and for the
// measuring, so that sample counts and times agree throughout.
constexpr int kRate = 22050;

// White Gaussian noise whose RMS is levelDb relative to full scale: -45 gives a standard deviation
// of about 184 sample steps, -96 only about half a step. The fixed seed makes repeated runs see
// the same noise.
std::vector<double> Noise(size_t count, double levelDb, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 32768 * std::pow(10, levelDb / 20));
    std::vector<double> noise(count);
    for (double& v : noise) v = white(random);
    return noise;
}

// Rounds to 16 bits and holds whatever lies beyond the range at its limit, which is how the
// overdriven cases get their flat tops. Without the clamp the cast could not keep such values, and
// a loud peak would turn into an unrelated sample.
std::vector<int16_t> Quantize(const std::vector<double>& x) {
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp<long>(std::lround(x[i]), -32768, 32767));
    return out;
}

// 2.3 s of noise with the word 0.3 s in, its peak at peakDb (over 0: driven
// past the rail).
std::vector<int16_t> WordInNoise(const Speech& word, double peakDb, double noiseDb) {
    std::vector<double> x = Noise(static_cast<size_t>(kRate * 2.3), noiseDb, 3);
    // Starting at 1 keeps the gain finite for a word without samples or with only zeros.
    int peak = 1;
    for (short v : word.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
    // Scales the word by its own largest sample, so peakDb holds however loud the speech came out:
    // -40 puts the peak near 328, +6 near 65378, which Quantize then cuts off.
    const double gain = 32767 * std::pow(10, peakDb / 20) / peak;
    const size_t at = kRate * 3 / 10;
    // The word is added to the noise before any rounding, and a word too long for the recording
    // loses its end.
    for (size_t i = 0; i < word.samples.size() && at + i < x.size(); ++i) x[at + i] += word.samples[i] * gain;
    return Quantize(x);
}

// A tone without noise; at 0 dB its crests just reach the rail, at 6 dB the sine would go to about
// twice the limit and is flattened for roughly two thirds of the time.
std::vector<int16_t> ToneAt(double overRailDb) {
    std::vector<double> x(static_cast<size_t>(kRate * 2.3));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 32767 * std::pow(10, overRailDb / 20) * std::sin(2 * M_PI * 440 * static_cast<double>(i) / kRate);
    return Quantize(x);
}

TEST(RecordingCheck, WordsInNoiseMutedMicrophonesAndClipping) {
    const Speech quiet = SpeakWithMarks("en", "sheep");
    const Speech other = SpeakWithMarks("en+f3", "full");
    // WordInNoise copies samples one for one without resampling, so another rate would change the
    // word's pitch and length.
    ASSERT_EQ(quiet.sampleRate, kRate);
    ASSERT_EQ(other.sampleRate, kRate);
    struct Case {
        const char* what;
        std::vector<int16_t> samples;
        RecordingVerdict expected;
    } cases[] = {
        {"a quiet speaker in a quiet room", WordInNoise(quiet, -40, -62), RecordingVerdict::Usable},
        {"a normal word over a fan", WordInNoise(other, -12, -45), RecordingVerdict::Usable},
        {"a loud word just under the rail", WordInNoise(quiet, -0.1, -55), RecordingVerdict::Usable},
        {"a muted microphone", std::vector<int16_t>(kRate * 23 / 10, 0), RecordingVerdict::NoVoice},
        {"the quantization noise of an open but silent input", Quantize(Noise(kRate * 2, -96, 4)),
         RecordingVerdict::NoVoice},
        {"room noise without a word", Quantize(Noise(kRate * 2, -45, 5)), RecordingVerdict::NoVoice},
        {"loud hiss without a word", Quantize(Noise(kRate * 2, -30, 6)), RecordingVerdict::NoVoice},
        {"nothing after the device's start", std::vector<int16_t>(400, 9000), RecordingVerdict::NoVoice},
        {"a tone at the rail", ToneAt(0), RecordingVerdict::Clipped},
        {"a tone clipped by 6 dB", ToneAt(6), RecordingVerdict::Clipped},
        {"a word overdriven by 6 dB", WordInNoise(other, 6, -50), RecordingVerdict::Clipped},
    };
    for (const Case& c : cases) {
        // The verdict is drawn from the measured levels alone, hence a failure prints them all.
        const RecordingLevels levels = MeasureRecording(c.samples, kRate);
        EXPECT_EQ(JudgeRecording(levels), c.expected)
            << c.what << ": voice " << levels.voiceDb << ", floor " << levels.floorDb << ", peak "
            << levels.peakDb << " dBFS, near the peak " << levels.clippedShare * 100 << " %";
    }
}

}  // namespace
}  // namespace qrv
