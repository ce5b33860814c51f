// Where the recording check draws its lines: the levels it measures on
// recordings a learner's microphone gives. Words of espeak-ng, flite and
// festival voices are put into 2.3 s of room noise (pink noise, a 50 Hz hum)
// at realistic levels and must be usable; a muted microphone, noise alone,
// a clipped tone and overdriven words must not. Prints the range of every
// measure per kind of recording and each recording judged wrongly; exits 1
// when there is one.
#include "eval_voices.h"

#include "audio/sample_source.h"
#include "audio/wav_file.h"
#include "tools/tts.h"
#include "workbench/recording_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using qrv::bench::RunQuietly;
namespace fs = std::filesystem;
constexpr int kRate = 22050;
constexpr double kSeconds = 2.3;  // a one-second model's recording: 1 s + 1.3 s

struct Voice {
    const char* name;
    const char* engine;  // espeak, flite, festival
    const char* voice;
};
const Voice kVoices[] = {
    {"espeak en", "espeak", "en"},       {"espeak en+f3", "espeak", "en+f3"},
    {"espeak en+m7", "espeak", "en+m7"}, {"flite slt", "flite", "slt"},
    {"flite kal16", "flite", "kal16"},   {"festival ked", "festival", "voice_ked_diphone"},
};
const char* kWords[] = {"ship", "sheep", "full", "fool", "cat", "cut", "bed", "bad"};

// The word at 22,050 Hz as floating-point samples; empty when the voice is missing.
std::vector<double> Say(const Voice& voice, const std::string& word, const fs::path& folder) {
    const fs::path raw = folder / "raw.wav", wav = folder / "word.wav";
    std::error_code ignored;
    fs::remove(raw, ignored);
    const std::string engine = voice.engine;
    bool made = false;
    if (engine == "espeak") {
        qrv::Speech speech = qrv::SpeakWithMarks(voice.voice, word);
        qrv::TWavFileReceive out;
        out.Open(raw.string(), speech.sampleRate, 1, 2);
        out.WriteBlock(0, speech.samples.data(), static_cast<int>(speech.samples.size()));
        out.Close();
        made = true;
    } else if (engine == "flite") {
        made = RunQuietly({"flite", "-voice", voice.voice, "-t", word, "-o", raw.string()});
    } else {
        const fs::path text = folder / "word.txt";
        std::ofstream(text) << word << "\n";
        made = RunQuietly(
            {"text2wave", "-eval", std::string("(") + voice.voice + ")", "-o", raw.string(), text.string()});
    }
    if (!made ||
        !RunQuietly({"sox", raw.string(), "-r", std::to_string(kRate), "-b", "16", "-c", "1", wav.string()}))
        return {};
    int rate = 0;
    std::vector<int16_t> samples = qrv::ReadWavChannel(wav.string(), 0, rate);
    return {samples.begin(), samples.end()};
}

// Room noise of an RMS level (dBFS): pink noise and a 50 Hz hum 6 dB under it.
std::vector<double> RoomNoise(double levelDb, std::mt19937& random) {
    const size_t n = static_cast<size_t>(kRate * kSeconds);
    std::vector<double> noise(n);
    std::normal_distribution<double> white(0, 1);
    double b0 = 0, b1 = 0, b2 = 0, sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = white(random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        noise[i] = b0 + b1 + b2 + w * 0.1848;
        sum += noise[i] * noise[i];
    }
    const double target = 32768 * std::pow(10, levelDb / 20);
    const double gain = target / std::sqrt(sum / static_cast<double>(n));
    for (size_t i = 0; i < n; ++i)
        noise[i] = noise[i] * gain + target / 2 * std::sqrt(2.0) * std::sin(2 * M_PI * 50 * i / kRate);
    return noise;
}

std::vector<int16_t> Quantize(const std::vector<double>& x) {
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(x[i]), -32768L, 32767L));
    return out;
}

// The word, its peak at peakDb (over 0: overdriven), 0.35 s into the noise.
std::vector<int16_t> Recording(const std::vector<double>& word, double peakDb, std::vector<double> noise) {
    double peak = 0;
    for (double v : word) peak = std::max(peak, std::abs(v));
    const double gain = peak > 0 ? 32767 * std::pow(10, peakDb / 20) / peak : 0;
    const size_t at = static_cast<size_t>(kRate * 0.35);
    for (size_t i = 0; i < word.size() && at + i < noise.size(); ++i) noise[at + i] += word[i] * gain;
    return Quantize(noise);
}

struct Range {
    double low = 1e9, high = -1e9;
    void Add(double v) { low = std::min(low, v), high = std::max(high, v); }
};
struct Kind {
    qrv::RecordingVerdict expected;
    int count = 0, wrong = 0;
    Range voice, floor, above, clipped;
};

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("qrv-recording-levels-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::mt19937 random(7);
    std::map<std::string, Kind> kinds;
    auto judge = [&](const std::string& kind, qrv::RecordingVerdict expected, const std::string& what,
                     const std::vector<int16_t>& samples) {
        Kind& k = kinds[kind];
        k.expected = expected;
        const qrv::RecordingLevels levels = qrv::MeasureRecording(samples, kRate);
        const qrv::RecordingVerdict verdict = qrv::JudgeRecording(levels);
        ++k.count;
        k.voice.Add(levels.voiceDb);
        k.floor.Add(levels.floorDb);
        k.above.Add(levels.voiceDb - levels.floorDb);
        k.clipped.Add(levels.clippedShare * 100);
        if (verdict == expected) return;
        ++k.wrong;
        std::printf("  wrong: %s: %s (voice %.1f, floor %.1f, peak %.1f dBFS, %.3f %% near the peak)\n",
                    kind.c_str(), what.c_str(), levels.voiceDb, levels.floorDb, levels.peakDb,
                    levels.clippedShare * 100);
    };
    using V = qrv::RecordingVerdict;

    // A muted microphone, a source that is not one, noise without a word.
    judge("muted (digital zero)", V::NoVoice, "zeros", std::vector<int16_t>(kRate * kSeconds, 0));
    for (double level : {-96.0, -80.0, -70.0, -60.0, -50.0, -45.0, -35.0}) {
        char what[64];
        std::snprintf(what, sizeof what, "room noise %.0f dBFS", level);
        judge("noise alone", V::NoVoice, what, Quantize(RoomNoise(level, random)));
    }
    // A tone that the sound card clips, or one just at the rail.
    for (double over : {0.0, 3.0, 6.0, 20.0}) {
        std::vector<double> tone(static_cast<size_t>(kRate * kSeconds));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 32767 * std::pow(10, over / 20) * std::sin(2 * M_PI * 440 * i / kRate);
        judge("tone at or over the rail", V::Clipped,
              "440 Hz +" + std::to_string(static_cast<int>(over)) + " dB", Quantize(tone));
    }

    int voices = 0;
    for (const Voice& voice : kVoices) {
        bool spoke = false;
        for (const char* word : kWords) {
            std::vector<double> said = Say(voice, word, folder);
            if (said.empty()) break;
            spoke = true;
            const std::string what = std::string(voice.name) + " \"" + word + "\"";
            // Quiet to loud speakers over quiet to loud rooms; the word's peak
            // at least 20 dB over the noise.
            for (double noise : {-75.0, -60.0, -50.0, -45.0})
                for (double peak : {-40.0, -30.0, -20.0, -10.0, -3.0, -0.1}) {
                    if (peak - noise < 20) continue;
                    char at[64];
                    std::snprintf(at, sizeof at, " peak %.1f, noise %.0f dBFS", peak, noise);
                    judge("word in room noise", V::Usable, what + at,
                          Recording(said, peak, RoomNoise(noise, random)));
                }
            for (double over : {6.0, 12.0})
                judge("word overdriven", V::Clipped,
                      what + " +" + std::to_string(static_cast<int>(over)) + " dB",
                      Recording(said, over, RoomNoise(-50, random)));
        }
        voices += spoke;
        if (!spoke) std::printf("  (%s is not installed)\n", voice.name);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    int wrong = 0;
    std::printf("%-26s %6s %6s  %-16s %-16s %-16s %-16s\n", "recordings", "count", "wrong", "voice dBFS",
                "floor dBFS", "voice-floor dB", "near peak %");
    for (const auto& [name, k] : kinds) {
        std::printf("%-26s %6d %6d  %6.1f .. %6.1f %6.1f .. %6.1f %6.1f .. %6.1f %6.3f .. %6.3f\n",
                    name.c_str(), k.count, k.wrong, k.voice.low, k.voice.high, k.floor.low, k.floor.high,
                    k.above.low, k.above.high, k.clipped.low, k.clipped.high);
        wrong += k.wrong;
    }
    std::printf("voices: %d; judged wrongly: %d\n", voices, wrong);
    return wrong == 0 ? 0 : 1;
}
