// The valuation of a two-second word: PrepareData, FillDebugForm and every
// segment's ValuationVowel. Target: under 20 ms.
#include "platform/paths.h"
#include "tools/tts.h"
#include "workbench/sound_base.h"
#include "workbench/valuation_client.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void BM_ValuateTwoSecondWord(benchmark::State& state) {
    std::string here = qrv::FolderOfPath(qrv::ProgramFile()), message;
    auto library = qrv::ValuationLibrary::Load({here}, message);
    if (!library) {
        state.SkipWithError(message.c_str());
        return;
    }
    // A long word, slowed down.
    qrv::Speech model = qrv::SpeakWithMarks("en", "unbelievably");
    qrv::Speech user = qrv::SpeakWithMarks("en+f3", "unbelievably");
    auto stretch = [](const std::vector<short>& s) {
        std::vector<double> out;
        // Each sample three times: a word of about two seconds.
        for (short v : s) out.insert(out.end(), 3, static_cast<double>(v));
        return out;
    };
    std::vector<double> m = stretch(model.samples), u = stretch(user.samples);
    std::string segments = "s";
    // The marks of the stretched model are three times as far.
    for (const qrv::SoundMark& mark : qrv::ParseSegments(model.segments).marks)
        segments +=
            (segments.size() > 1 ? "|" : "") + std::to_string(mark.positionMs * 3) + "\\" + mark.label;
    state.counters["seconds"] = static_cast<double>(m.size()) / model.sampleRate;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            qrv::ValuateSound(*library, m, model.sampleRate, u, user.sampleRate, segments));
}
BENCHMARK(BM_ValuateTwoSecondWord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
