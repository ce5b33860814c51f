// Arbitrary bytes as a WAV file for the scoring interface's wave (any PCM).
#include "fuzz_support.h"
#include "workbench/wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::fuzz::SilenceBoxes();
    qrv::TWave wave;
    if (!wave.LoadFromMemory(std::vector<uint8_t>(data, data + size))) return 0;
    double sum = 0;
    for (int i = -1; i <= wave.SampleCount; ++i) sum += wave.GetSample(i);
    (void)wave.DurationMs();
    return sum > 1e300;
}
