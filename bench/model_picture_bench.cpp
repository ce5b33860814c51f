// A 1.5 s model from an .sf6 source: staged, decoded, cut, normalized, its
// envelope built and its picture drawn and published. Every iteration is a
// new source (the one-entry cache is emptied), so the decode is measured.
// The clock runs from PrepareModelSound to the picture's file on disk.
// Target: under 30 ms.
#include "audio/sample_source.h"
#include "codec/sf6_file.h"
#include "course/fake_pane.h"
#include "platform/message_box.h"
#include "shell/phon_var.h"
#include "test_support.h"
#include "tools/tts.h"
#include "workbench/phon_view.h"

#include <benchmark/benchmark.h>
#include <sf6/sf6.h>

#include <filesystem>

namespace {

using namespace qrv;

void BM_PrepareAndDrawModel(benchmark::State& state) {
    test::TempFolder folder;
    TPhonVar store;
    store.SetInstallation(folder.Path(), "quorvane");
    store.options.WaveDir = folder.File("Wav");
    store.options.TempDir = folder.File("state");
    store.options.PhonViewId1 = "model";
    store.phonemesFont.name = "DejaVu Sans";
    store.phonemesFont.size = 10;
    std::filesystem::create_directories(folder.File("Wav"));

    // "ship" said slowly, padded with silence to 1.5 s.
    Speech speech = SpeakWithMarks("en", "ship");
    std::vector<short> samples = speech.samples;
    samples.resize(static_cast<size_t>(speech.sampleRate) * 3 / 2, 0);
    {
        TWavFileReceive out;
        out.Open(folder.File("ship.wav"), speech.sampleRate, 1, 2);
        for (short v : samples) out.WriteSample(0, v);
    }
    TSF6Params params = DefaultParams();
    if (WavToSF6(&params, folder.File("ship.wav").c_str(), folder.File("Wav/ship.sf6").c_str(), nullptr, 0) !=
        SF6_DONE) {
        state.SkipWithError("cannot code the model");
        return;
    }
    TSoundRec record;
    record.Name = "ship";
    record.FileName = "ship.sf6";
    record.StartMs = 0;
    record.EndMs = 1500;
    record.Segments = speech.segments;

    test::FakePane pane;
    pane.elements["model"] = {ElementKind::Image, {{"width", "500"}, {"height", "120"}}, ""};
    RecordingBoxes boxes;
    ScopedBoxes installed(boxes);
    TPhonView view(store, MakeMciSoundDevice(), MakeMainLoopTimer(), {});
    view.AttachBrowser(&pane);
    view.SoundLength = record.EndMs - record.StartMs;
    view.MarksText = record.Segments.substr(1);
    for (auto _ : state) {
        view.SourceSf6.clear();
        view.SourceWav.clear();
        view.RebuildVowels = true;
        view.PrepareModelSound(record);
        view.BuildModelEnvelope(500);
        view.DrawModelImage(true);
        benchmark::DoNotOptimize(view.Vowels.data());
    }
    state.counters["samples"] = view.ModelSampleCount;
    if (!std::filesystem::exists(folder.File("state/" + view.ModelGifName)))
        state.SkipWithError("no picture");
}
BENCHMARK(BM_PrepareAndDrawModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
