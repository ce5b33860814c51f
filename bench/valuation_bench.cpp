// The valuation of a learner's attempt as the program makes it: PrepareData,
// FillDebugForm, every segment's ValuationVowel and MarkCommon
// (ValuateSound). The clock runs over that whole call and nothing else; the
// recordings are made before it starts.
//
// Every iteration values a new recording (the learner's word with 1.3 s of
// silence after it, as the program records, and a hiss of its own), so no
// analysis of the recording comes from the library's cache. The model is the
// same one each time, as when a learner tries again; BM_NewModel changes the
// model too (the first attempt at a new word). Sentence counts 1 (2.1 s), 2, 4 and 8
// show how the cost grows with the length. BM_Calibrated values with both
// speakers' statistics in use (the learner calibrated), BM_NewRecording
// before his calibration; the calibration itself and the model's
// statistics are made before the clock starts; BM_Word is one word with the
// silence after it, 2 s in all. The library is told what is said, so that
// its acoustic model (when installed) finds the learner's vowels: the time
// includes that. Target: a 2 s word within 100 ms.
#include "platform/paths.h"
#include "tools/tts.h"
#include "workbench/valuation_client.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

struct Case {
    std::vector<std::vector<double>> models, users;  // cycled through
    int modelRate = 0, userRate = 0;
    std::string segments;
    double seconds = 0;
    std::string text;  // what is said, for the acoustic model's phones
};

constexpr int kVariants = 6;  // more than the library's cache holds

Case MakeCase(int sentences, const std::string& word = "") {
    std::string text = word;
    for (int i = 0; i < sentences; ++i) text += "An unbelievably comfortable old armchair. ";
    qrv::Speech model = qrv::SpeakWithMarks("en", text);
    qrv::Speech user = qrv::SpeakWithMarks("en+f3", text);
    Case c;
    c.modelRate = model.sampleRate;
    c.userRate = user.sampleRate;
    c.segments = model.segments;
    c.seconds = static_cast<double>(model.samples.size()) / model.sampleRate;
    c.text = text;
    std::mt19937 random(1);
    std::normal_distribution<double> hiss(0, 20);
    for (int v = 0; v < kVariants; ++v) {
        std::vector<double> u(user.samples.begin(), user.samples.end());
        u.resize(u.size() + static_cast<size_t>(user.sampleRate * 13 / 10), 0.0);
        for (double& x : u) x += hiss(random);
        c.users.push_back(std::move(u));
        std::vector<double> m(model.samples.begin(), model.samples.end());
        for (double& x : m) x += hiss(random) / 4;
        c.models.push_back(std::move(m));
    }
    return c;
}

// A speaker's statistics from his saying the calibration page's words.
TSpeakerStats Calibration(const qrv::ValuationLibrary& library, const char* voice) {
    std::vector<std::vector<double>> samples;
    for (const char* word :
         {"seed", "big", "red", "black", "park", "dog", "ball", "book", "food", "bus", "girl"}) {
        qrv::Speech s = qrv::SpeakWithMarks(voice, word);
        samples.emplace_back(s.samples.begin(), s.samples.end());
    }
    std::vector<::TWave> waves;
    waves.reserve(samples.size());
    std::vector<TSpeakerRecording> recordings;
    for (auto& x : samples) {
        waves.push_back(qrv::WaveView(x, 22050));
        recordings.push_back({&waves.back(), nullptr, nullptr, nullptr, 0});
    }
    TSpeakerStats stats{};
    library.SpeakerStatistics(recordings.data(), static_cast<int32_t>(recordings.size()), &stats);
    return stats;
}

void Run(benchmark::State& state, bool newModel, bool calibrated = false, const std::string& word = "") {
    std::string here = qrv::FolderOfPath(qrv::ProgramFile()), message;
    auto library = qrv::ValuationLibrary::Load({here}, message);
    if (!library) {
        state.SkipWithError(message.c_str());
        return;
    }
    if (library->UseSpeakers) {
        TSpeakerStats model{}, learner{};
        if (calibrated) {
            model = Calibration(*library, "en");
            learner = Calibration(*library, "en+f3");
        }
        library->UseSpeakers(calibrated ? &model : nullptr, calibrated ? &learner : nullptr);
    } else if (calibrated) {
        state.SkipWithError("the library does not measure speakers");
        return;
    }
    const Case c = MakeCase(static_cast<int>(state.range(0)), word);
    if (library->UseWord && library->UseWord(c.text.c_str()) != 1) {
        state.SkipWithError("no acoustic model, or a word it does not know");
        return;
    }
    state.counters["model_s"] = c.seconds;
    // Whether the acoustic model found the learner's vowels (its goodness
    // in the library's own values; the segments and the word's vowels must
    // pair up).
    const auto first =
        qrv::ValuateSound(*library, c.models[0], c.modelRate, c.users[0], c.userRate, c.segments, c.text);
    state.counters["acoustic_model"] = !first.tags.empty() && first.tags[0].Own[20] <= 0 ? 1 : 0;
    state.counters["user_s"] = static_cast<double>(c.users[0].size()) / c.userRate;
    size_t i = 0;
    for (auto _ : state) {
        const auto& model = c.models[newModel ? i % kVariants : 0];
        const auto& user = c.users[i % kVariants];
        benchmark::DoNotOptimize(
            qrv::ValuateSound(*library, model, c.modelRate, user, c.userRate, c.segments, c.text));
        ++i;
    }
}

void BM_NewRecording(benchmark::State& state) {
    Run(state, false);
}
void BM_NewModel(benchmark::State& state) {
    Run(state, true);
}
void BM_Calibrated(benchmark::State& state) {
    Run(state, false, true);
}
// One word, recorded as the program does (2 s with the silence after it).
void BM_Word(benchmark::State& state) {
    Run(state, false, false, "pineapple");
}
BENCHMARK(BM_NewRecording)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewModel)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calibrated)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Word)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
