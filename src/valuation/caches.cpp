#include "valuation/caches.h"

#include <algorithm>
#include <cstring>

namespace qrv::valuation {

// The analysis of a wave already analysed (PrepareData and FillDebugForm
// are handed the same two waves, and a learner's attempts the same model),
// known by a hash of all its samples.
uint64_t WaveHash(const TWave* wave) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the samples
    const int32_t count = std::max(0, wave->SampleCount);
    for (int32_t i = 0; i < count; ++i) {
        uint64_t bits = 0;
        std::memcpy(&bits, &wave->Samples[i], sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    return hash;
}

const Analysis& Cached(const TWave* wave, int rate, const Settings& settings) {
    struct Entry {
        uint64_t hash = 0;
        int32_t count = -1;
        int rate = 0;
        Analysis analysis;
    };
    static Entry entries[2];
    static int next = 0;
    const uint64_t hash = WaveHash(wave);
    for (Entry& e : entries)
        if (e.hash == hash && e.count == wave->SampleCount && e.rate == rate) return e.analysis;
    Entry& e = entries[next];
    next = (next + 1) % 2;
    e.hash = hash;
    e.count = wave->SampleCount;
    e.rate = rate;
    e.analysis = Analyse(wave->Samples, std::max(0, wave->SampleCount), rate, settings);
    return e.analysis;
}

// The model's formant tracker of the attempt before, when it is the same
// model at the same ceiling (a learner tries a word again and again).
std::shared_ptr<const FormantTracker> ModelTracker(const TWave& wave, int rate, double ceiling, double fromMs,
                                                   double toMs, double floorHz) {
    struct Entry {
        uint64_t hash = 0;
        int32_t count = -1;
        int rate = 0;
        double ceiling = 0, fromMs = 0, toMs = 0, floorHz = 0;
        std::shared_ptr<const FormantTracker> tracker;
    };
    static Entry last;
    const uint64_t hash = WaveHash(&wave);
    if (last.hash == hash && last.count == wave.SampleCount && last.rate == rate && last.ceiling == ceiling &&
        last.fromMs == fromMs && last.toMs == toMs && last.floorHz == floorHz)
        return last.tracker;
    last = Entry{hash,
                 wave.SampleCount,
                 rate,
                 ceiling,
                 fromMs,
                 toMs,
                 floorHz,
                 std::make_shared<FormantTracker>(wave.Samples, wave.SampleCount, rate, ceiling, fromMs, toMs,
                                                  floorHz)};
    return last.tracker;
}

}  // namespace qrv::valuation
