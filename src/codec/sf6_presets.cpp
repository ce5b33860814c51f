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
// Chosen from bench/sf6_rate_quality: on the best curve of mel LSD against
// rate, the points that keep three phase bits (two make speech rough for a
// saving of a tenth). Below 13 kbit/s the curve only holds without phases.
const Preset kPresets[] = {
    {13, {512, 6.25, 3, 3, 10, 70, 70, 70, 8000}},
    {17, {512, 6.25, 3, 3, 15, 75, 75, 100, 8000}},
    {20, {512, 12.5, 3, 3, 16, 75, 75, 110, 8000}},
    {24, {512, 12.5, 3, 3, 46, 75, 75, 186, 8000}},
    {32, {512, 12.5, 4, 3, 60, 75, 75, 120, 8000}},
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
