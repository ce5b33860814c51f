// The analyses the library keeps: PrepareData and FillDebugForm are handed
// the same two waves, and a learner's attempts the same model.
#pragma once

#include <valuation/valuation.h>

#include "valuation/acoustics.h"
#include "valuation/formants.h"

#include <cstdint>
#include <memory>

namespace qrv::valuation {

// A hash of all of a wave's samples.
uint64_t WaveHash(const TWave* wave);
// The analysis of a wave, from the last two analysed when it is one of them.
const Analysis& Cached(const TWave* wave, int rate, const Settings& settings);
// The model's formant tracker of the attempt before, when it is the same
// model at the same ceiling (a learner tries a word again and again).
std::shared_ptr<const FormantTracker> ModelTracker(const TWave& wave, int rate, double ceiling, double fromMs,
                                                   double toMs, double floorHz);

}  // namespace qrv::valuation
