#include "codec/sf6_presets.h"

#include <cmath>
#include <stdexcept>

namespace qrv {

namespace {

struct Preset {
    double Kbps;
    TSF6Params Params;
};

// FrameLength, Overlap, LevelBits, PhaseBits, MaxPhases, LevelRange,
// RelativeRange, MaxBins, UpperCutoff.
// Chosen by bench/sf6_rate_quality --full --set tune --choose: for each rate
// the best of its parameter grid at 90 to 100 % of that rate, on voices and a
// passage of their own, that is better than the preset below it on every one
// of those voices (three phase bits at least, overlaps up to 25 %: see the
// bench).
const Preset kPresets[] = {
    {13, {512, 12.5, 4, 3, 14, 95, 95, 24, 8000}},
    {17, {512, 12.5, 4, 3, 22, 85, 85, 36, 8000}},
    {20, {512, 25, 5, 3, 18, 85, 85, 30, 8000}},
    {24, {512, 25, 5, 3, 36, 85, 85, 36, 8000}},
    {32, {512, 25, 5, 4, 44, 85, 85, 44, 8000}},
};

constexpr double kDefaultKbps = 17;

}  // namespace

std::vector<double> PresetBitrates() {
    std::vector<double> rates;
    for (const Preset& p : kPresets) rates.push_back(p.Kbps);
    return rates;
}

TSF6Params ParamsForBitrate(double kbps) {
    if (!std::isfinite(kbps) || kbps <= 0) throw std::invalid_argument("the bit rate must be a positive number");
    const Preset* best = &kPresets[0];
    for (const Preset& p : kPresets)
        if (std::fabs(std::log(p.Kbps / kbps)) < std::fabs(std::log(best->Kbps / kbps))) best = &p;
    return best->Params;
}

double DefaultBitrate() {
    return kDefaultKbps;
}

}  // namespace qrv
