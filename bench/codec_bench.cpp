// SF6 coding and decoding speed on a second of 22,050 Hz speech. The report's
// "speech_seconds/s" counter is how many seconds of speech one core codes or
// decodes per second.
#include "audio/sample_source.h"
#include "codec/sf6_file.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The lambda initializes a function-local static, so one folder is made per process and both
// benchmarks share it. mkdtemp overwrites the XXXXXX in place, which is why it gets a mutable
// string's buffer.
std::string Folder() {
    static std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qrv-bench-XXXXXX").string();
        return std::string(::mkdtemp(pattern.data()));
    }();
    return folder;
}

// espeak-ng speech resampled by sox to 22,050 Hz; a vowel-like harmonic
// signal when they are missing.
std::string SpeechFile() {
    static std::string path = [] {
        std::string raw = Folder() + "/raw.wav", out = Folder() + "/speech.wav";
        std::string command =
            "espeak-ng -w " + raw +
            " 'The quick brown fox jumps over the lazy dog, and then it sleeps.' 2>/dev/null"
            " && sox " +
            raw + " -r 22050 " + out + " 2>/dev/null";
        // The && makes the status zero only when both espeak-ng and sox succeeded, so a missing
        // sox also leads to the fallback signal.
        if (std::system(command.c_str()) == 0) return out;
        qrv::TWavFileReceive receive;
        receive.Open(out, 22050, 1, 2);
        for (int i = 0; i < 22050 * 3; ++i) {
            double t = i / 22050.0, v = 0;
            // Harmonics 1 to 29 of 120 Hz reach 3,480 Hz, well under the 11,025 Hz limit of this
            // rate, so nothing aliases.
            for (int h = 1; h < 30; ++h) v += std::sin(2 * M_PI * 120 * h * t) / h;
            // The 3 Hz swell moves the gain between 0.2 and 1.0. The harmonic sum stays below
            // 1.86, so samples stay under about 11,200 and fit 16 bits.
            receive.WriteSample(0, static_cast<int32_t>(6000 * v * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t))));
        }
        receive.Close();
        return out;
    }();
    return path;
}

double Seconds(const std::string& wav) {
    qrv::TWavFileSource source;
    source.Open(wav);
    return static_cast<double>(source.TotalSamples) / source.SampleRate;
}

void BM_AnalyseFilterCode(benchmark::State& state) {
    const std::string wav = SpeechFile(), sf6 = Folder() + "/speech.sf6";
    const double seconds = Seconds(wav);
    for (auto _ : state) qrv::EncodeWavFile(qrv::DefaultParams(), wav, sf6);
    // kIsRate divides by the elapsed time: 100 passes over a 3 s file in 2 s report 150.
    state.counters["speech_seconds/s"] =
        benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyseFilterCode)->Unit(benchmark::kMillisecond);

void BM_ReadSynthesise(benchmark::State& state) {
    const std::string wav = SpeechFile(), sf6 = Folder() + "/speech-d.sf6", out = Folder() + "/back.wav";
    // Coded once before the timed loop, so only decoding is measured.
    qrv::EncodeWavFile(qrv::DefaultParams(), wav, sf6);
    const double seconds = Seconds(wav);
    for (auto _ : state) {
        TSF6Params params{};
        qrv::DecodeToWavFile(params, sf6, out);
    }
    state.counters["speech_seconds/s"] =
        benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadSynthesise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
