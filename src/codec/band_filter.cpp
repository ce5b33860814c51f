#include "codec/band_filter.h"

#include "codec/fft.h"

#include <algorithm>
#include <cmath>

namespace qrv {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The masking of one band by another falls this many dB per band towards
// higher bands and towards lower ones, below the masker's level less
// kMaskingOffset; a band under the threshold so made is not coded.
constexpr double kMaskingUpward = 8;
constexpr double kMaskingDownward = 25;
constexpr double kMaskingOffset = 20;
// Beyond this many bands the masking is below any floor the codec can code.
constexpr int kMaskingReach = 8;
// Power of a Hann-windowed frame over that of the frame, for steady sound.
constexpr double kHannPower = 0.375;
// Through a Hann window a steady line shows 2/3 of its power in its own bin
// and 1/6 in each of the two beside it: narrow bands see their neighbours'
// lines, and the decoder's lines are seen the same way.
constexpr double kSideShare = 1.0 / 6;
constexpr double kOwnShare = 2.0 / 3;
constexpr double kLeastShare = 0.01;
// A band within 1 % of what its neighbours' lines show in it is theirs.
constexpr double kSpillMargin = 1.01;
// Rounds of matching the kept bins' power, as the window shows it, to the
// bands' energies; and how much of it to take as adding up by phase.
constexpr int kShareRounds = 2;
constexpr double kCoherence = 0.75;

double Mel(double hz) {
    return 2595 * std::log10(1 + hz / 700);
}
// Power relative to full scale of a level in dB, and back.
double PowerOf(double level) {
    return std::exp(-2 * level / kDbFactor);
}
double LevelOf(double power) {
    return -0.5 * std::log(power) * kDbFactor;
}

}  // namespace

TBandFiltr::TBandFiltr(const TSF6Params& params, FrameOutput output, int channels, int sampleRate)
    : SampleRate(sampleRate),
      Channels(channels),
      params_(params),
      output_(std::move(output)),
      spread_(2 * kBands) {
    for (int d = -kBands; d < kBands; ++d)
        spread_[static_cast<size_t>(d + kBands)] =
            PowerOf((d > 0 ? d * kMaskingUpward : -d * kMaskingDownward) + kMaskingOffset);
}

void TBandFiltr::Layout(int bins, double hzPerBin) {
    if (bins == layoutBins_ && hzPerBin == layoutHz_) return;
    layoutBins_ = bins;
    layoutHz_ = hzPerBin;
    const double cutoff = std::min<double>(params_.UpperCutoff, SampleRate / 2.0);
    top_ = hzPerBin > 0 ? std::min(bins - 1, static_cast<int>(cutoff / hzPerBin)) : 0;
    band_.assign(static_cast<size_t>(bins), -1);
    first_.assign(kBands, -1);
    width_.assign(kBands, 0);
    const double melTop = Mel(cutoff);
    for (int k = 1; k <= top_; ++k) {
        const int b = std::min(kBands - 1, static_cast<int>(Mel(k * hzPerBin) / melTop * kBands));
        band_[static_cast<size_t>(k)] = b;
        if (first_[static_cast<size_t>(b)] < 0) first_[static_cast<size_t>(b)] = k;
        ++width_[static_cast<size_t>(b)];
    }
}

void TBandFiltr::FilterFrame(int channel, TSF6Frame& frame) {
    if ((frame.Kind == kSpectral || frame.Kind == kSpectral2) && frame.Length > 0) {
        const int bins = std::min<int>(frame.LastBin + 1,
                                       static_cast<int>(std::min(frame.Levels.size(), frame.Phases.size())));
        if (bins > 0) {
            Layout(bins, static_cast<double>(SampleRate) / frame.Length);
            ChooseBins(frame);
            Share();
            Quantise();
            // The coder writes the step above a phase; half a step lower it
            // writes the nearest one.
            const uint32_t top = (1u << params_.PhaseBits) - 1;
            const double halfStep = top > 0 ? kPi / top : 0;
            for (int k = 0; k < bins; ++k) {
                const double level = k <= top_ ? levels_[static_cast<size_t>(k)] : kAbsentLevel;
                if (level >= kAbsentLevel) {
                    RemoveBin(frame, k);
                    continue;
                }
                frame.Levels[static_cast<size_t>(k)] = level;
                frame.Phases[static_cast<size_t>(k)] =
                    std::max(0.0, frame.Phases[static_cast<size_t>(k)] - halfStep);
            }
        }
    }
    if (output_) output_(channel, frame);
}

void TBandFiltr::ChooseBins(const TSF6Frame& frame) {
    const size_t n = static_cast<size_t>(top_) + 2;
    spectrum_.assign(n, 0);
    for (size_t k = 0; k < n && k < frame.Levels.size(); ++k)
        if (frame.Levels[k] < kAbsentLevel)
            spectrum_[k] = std::polar(std::exp(-frame.Levels[k] / kDbFactor), frame.Phases[k]);
    power_.assign(n, 0);
    energy_.assign(kBands, 0);
    strongest_.assign(kBands, -1);
    for (size_t k = 1; k <= static_cast<size_t>(top_); ++k) {
        const size_t b = static_cast<size_t>(band_[k]);
        power_[k] = std::norm(spectrum_[k]);
        energy_[b] +=
            std::norm(0.5 * spectrum_[k] - 0.25 * (spectrum_[k - 1] + spectrum_[k + 1])) / kHannPower;
        if (strongest_[b] < 0 || power_[k] > power_[static_cast<size_t>(strongest_[b])])
            strongest_[b] = static_cast<int>(k);
    }

    // Which bands are heard: above the floors and above the masking of the others.
    double loudest = 0;
    for (size_t b = 0; b < kBands; ++b)
        if (width_[b] > 0) loudest = std::max(loudest, energy_[b] / width_[b]);
    masked_.assign(kBands, 0);
    for (int m = 0; m < kBands; ++m) {
        if (width_[static_cast<size_t>(m)] == 0) continue;
        const double perBin = energy_[static_cast<size_t>(m)] / width_[static_cast<size_t>(m)];
        for (int b = std::max(0, m - kMaskingReach); b <= std::min(kBands - 1, m + kMaskingReach); ++b)
            if (b != m && width_[static_cast<size_t>(b)] > 0)
                masked_[static_cast<size_t>(b)] = std::max(
                    masked_[static_cast<size_t>(b)],
                    perBin * spread_[static_cast<size_t>(b - m + kBands)] * width_[static_cast<size_t>(b)]);
    }
    const double absoluteFloor = PowerOf(params_.LevelRange);
    const double relativeFloor = loudest * PowerOf(params_.RelativeRange);
    order_.clear();
    for (size_t b = 0; b < kBands; ++b) {
        if (strongest_[b] < 0 || !(energy_[b] > 0) || !(power_[static_cast<size_t>(strongest_[b])] > 0))
            continue;
        if (energy_[b] < absoluteFloor || energy_[b] / width_[b] < relativeFloor || energy_[b] <= masked_[b])
            continue;
        order_.push_back(static_cast<int>(b));
    }
    // The floor is the threshold of a band nothing masks.
    for (double& threshold : masked_) threshold = std::max(threshold, absoluteFloor);
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        return energy_[static_cast<size_t>(a)] * masked_[static_cast<size_t>(b)] >
               energy_[static_cast<size_t>(b)] * masked_[static_cast<size_t>(a)];
    });

    // One bin for each band heard, the least masked first.
    kept_.assign(n, 0);
    heard_.assign(kBands, 0);
    uint32_t left = params_.MaxBins;
    for (int b : order_) {
        if (left == 0) break;
        kept_[static_cast<size_t>(strongest_[static_cast<size_t>(b)])] = 1;
        heard_[static_cast<size_t>(b)] = 1;
        --left;
    }
    // A band whose energy is no more than what the bins of the bands beside
    // it show in it (a line at a band's edge shows 5/6 of itself in its band,
    // 1/6 across the edge) needs none of its own.
    spill_.assign(kBands, 0);
    for (size_t k = 1; k <= static_cast<size_t>(top_); ++k) {
        if (!kept_[k]) continue;
        const int b = band_[k];
        const double shown = energy_[static_cast<size_t>(b)] * kSideShare / (kOwnShare + kSideShare);
        if (k > 1 && band_[k - 1] != b) spill_[static_cast<size_t>(band_[k - 1])] += shown;
        if (k < static_cast<size_t>(top_) && band_[k + 1] != b)
            spill_[static_cast<size_t>(band_[k + 1])] += shown;
    }
    for (size_t b = 0; b < kBands; ++b)
        if (heard_[b] && energy_[b] <= kSpillMargin * spill_[b]) {
            heard_[b] = 0;
            kept_[static_cast<size_t>(strongest_[b])] = 0;
            ++left;
        }

    // Then the strongest bins of the bands heard, but none that would carry
    // less than a hundredth of its band.
    if (left == 0) return;
    order_.clear();
    for (size_t k = 1; k <= static_cast<size_t>(top_); ++k)
        if (!kept_[k] && heard_[static_cast<size_t>(band_[k])] &&
            power_[k] > kLeastShare * energy_[static_cast<size_t>(band_[k])])
            order_.push_back(static_cast<int>(k));
    const size_t extra = std::min<size_t>(left, order_.size());
    if (extra < order_.size())
        std::nth_element(
            order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(extra), order_.end(),
            [&](int a, int b) {
                return power_[static_cast<size_t>(a)] > power_[static_cast<size_t>(b)] ||
                       (power_[static_cast<size_t>(a)] == power_[static_cast<size_t>(b)] && a < b);
            });
    for (size_t i = 0; i < extra; ++i) kept_[static_cast<size_t>(order_[i])] = 1;
}

// Each band's energy shared out over its kept bins in proportion to their
// power, then matched to the band energies that the decoded frame shows
// through the window: each line spreads into the bins beside it, and the
// lines the codec gives a phase (the loudest MaxPhases) also add up as their
// phases say. The two views are mixed, kCoherence of the second: across the
// frame's edges, where the next frame takes over, the phases hold only in part.
void TBandFiltr::Share() {
    const size_t n = static_cast<size_t>(top_) + 1;
    std::vector<double>& spread = spill_;  // reused: power kept in each band first
    spread.assign(kBands, 0);
    for (size_t k = 1; k < n; ++k)
        if (kept_[k]) spread[static_cast<size_t>(band_[k])] += power_[k];
    share_.assign(n, 0);
    order_.clear();
    for (size_t k = 1; k < n; ++k) {
        if (!kept_[k]) continue;
        share_[k] =
            power_[k] * energy_[static_cast<size_t>(band_[k])] / spread[static_cast<size_t>(band_[k])];
        order_.push_back(static_cast<int>(k));
    }
    const size_t phases =
        std::min<size_t>(static_cast<size_t>(std::max(0, params_.MaxPhases)), order_.size());
    for (int round = 0; round < kShareRounds; ++round) {
        if (phases < order_.size())
            std::nth_element(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(phases),
                             order_.end(), [&](int a, int b) {
                                 return share_[static_cast<size_t>(a)] > share_[static_cast<size_t>(b)];
                             });
        lines_.assign(n + 1, 0);
        for (size_t i = 0; i < phases; ++i) {
            const size_t k = static_cast<size_t>(order_[i]);
            lines_[k] = spectrum_[k] * std::sqrt(share_[k] / power_[k]);
        }
        spread.assign(kBands, 0);
        coherent_.assign(kBands, 0);
        for (size_t k = 1; k < n; ++k)
            coherent_[static_cast<size_t>(band_[k])] +=
                std::norm(0.5 * lines_[k] - 0.25 * (lines_[k - 1] + lines_[k + 1])) / kHannPower;
        for (size_t i = 0; i < order_.size(); ++i) {
            const size_t k = static_cast<size_t>(order_[i]);
            const size_t b = static_cast<size_t>(band_[k]);
            // What spreads below bin 1 or above the cutoff stays with the band.
            const size_t below = band_[k - 1] >= 0 ? static_cast<size_t>(band_[k - 1]) : b;
            const size_t above = k + 1 < n ? static_cast<size_t>(band_[k + 1]) : b;
            spread[b] += share_[k] * kOwnShare;
            spread[below] += share_[k] * kSideShare;
            spread[above] += share_[k] * kSideShare;
            if (i >= phases) {
                coherent_[b] += share_[k] * kOwnShare;
                coherent_[below] += share_[k] * kSideShare;
                coherent_[above] += share_[k] * kSideShare;
            }
        }
        for (size_t k = 1; k < n; ++k) {
            const size_t b = static_cast<size_t>(band_[k]);
            const double shown = kCoherence * coherent_[b] + (1 - kCoherence) * spread[b];
            if (kept_[k] && shown > 0) share_[k] *= energy_[b] / shown;
        }
    }
}

// The shares put on the codec's steps from the lowest bin of a band up, each
// bin taking on what the ones before it could not carry.
void TBandFiltr::Quantise() {
    const size_t n = static_cast<size_t>(top_) + 1;
    levels_.assign(n, kAbsentLevel);
    const int steps = 1 << params_.LevelBits;
    const double step = std::abs(params_.LevelRange) / static_cast<double>(steps);
    if (stepPower_.size() != static_cast<size_t>(steps) + 1 || stepOf_ != step) {
        stepOf_ = step;
        stepPower_.resize(static_cast<size_t>(steps) + 1);
        for (int q = 0; q <= steps; ++q) stepPower_[static_cast<size_t>(q)] = PowerOf(q * step);
    }
    std::vector<double>& carried = spill_;
    carried.assign(kBands, 0);
    for (size_t k = 1; k < n; ++k) {
        if (!kept_[k]) continue;
        const size_t b = static_cast<size_t>(band_[k]);
        const double wanted = share_[k] + carried[b];
        carried[b] = wanted;
        if (!(wanted > 0)) continue;
        const double lower = std::max(0.0, std::floor(LevelOf(wanted) / step));
        if (lower > steps - 1) continue;  // too quiet for the steps: the next bin of the band takes it on
        const size_t q = static_cast<size_t>(lower);
        const size_t chosen =
            std::fabs(wanted - stepPower_[q]) <= std::fabs(wanted - stepPower_[q + 1]) ? q : q + 1;
        if (chosen > static_cast<size_t>(steps) - 1) continue;
        levels_[k] = static_cast<double>(chosen) * step;
        carried[b] = wanted - stepPower_[chosen];
    }
}

}  // namespace qrv
