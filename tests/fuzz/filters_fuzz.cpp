// Arbitrary bytes as the scoring library's Filters.xml, then one scoring.
#include "fuzz_support.h"
#include "valuation/valuation.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The filters are reloaded for every input, and scoring follows whether or not the file was
    // accepted.
    LoadFilters(qrv::fuzz::WriteInput("Filters.xml", data, size).c_str());
    // Built once, since the signal never varies. Its peak cannot exceed 8000 + 3000 = 11000, well
    // within 16-bit range.
    static std::vector<double> samples = [] {
        std::vector<double> s(1200);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = 8000 * std::sin(i * 0.07) * std::sin(i * 0.0007) + 3000 * std::sin(i * 0.31);
        return s;
    }();
    TWave wave{};
    wave.Samples = samples.data();
    wave.SampleCount = static_cast<int32_t>(samples.size());
    wave.Fmt.SampleRate = 22050;
    wave.Fmt.Channels = 1;
    wave.Fmt.BitsPerSample = 16;
    VowelTag tag{};
    tag.SegEndMs = 150;
    (void)ValuationVowel(&wave, &wave, &tag);
    return 0;
}
