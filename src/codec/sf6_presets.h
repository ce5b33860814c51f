// Coding parameters for a target bit rate: points on the codec's best
// measured curve of quality against rate (bench/sf6_rate_quality).
#pragma once

#include "codec/sf6_types.h"

#include <vector>

namespace qrv {

// The rates of the presets, kbit/s, ascending.
std::vector<double> PresetBitrates();
// The preset whose rate is nearest to kbps (the lowest or highest preset
// outside their span). Throws std::invalid_argument for a rate that is not
// a positive finite number.
TSF6Params ParamsForBitrate(double kbps);
// The rate DefaultParams() codes at.
double DefaultBitrate();

}  // namespace qrv
