/*
 * Codes the levels and phases of one frame as bits. Each present bin is one cell in a grid of bins
 * by level steps, and the grid is cut again and again into parts, with one bit telling whether a
 * part holds a cell; empty parts cost nothing further. The phases follow, loudest step first, up
 * to MaxPhases. Encoder and decoder both take their cuts from Children and their phase order from
 * (step, bin), so the stream carries no positions, and both need the same LastBin and parameters.
 */
#include "codec/spectral_codec.h"

#include "codec/fft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qrv {

namespace {
constexpr double kTwoPi = 6.28318530717958647692;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// The parameters and the counter are kept by reference and must outlive this object. The number of
// steps is worked out anew for each frame, so parameters filled in after construction still count.
TSpectrCodec::TSpectrCodec(const TSF6Params& params, int64_t& bitCounter, TTransiver* reader,
                           TTransiver* writer)
    : params_(params), bits_(bitCounter), reader_(reader), writer_(writer) {}

void TSpectrCodec::Write(uint32_t value, int width) {
    writer_->WriteBits(value, width);
    bits_ += width;
}

bool TSpectrCodec::Read(int width, uint32_t& value) {
    // The counter grows by the full width even when the data runs out.
    bits_ += width;
    return reader_->ReadBits(width, value) == width;
}

uint32_t TSpectrCodec::QuantisePhase(double phase, int bits) {
    const uint32_t top = (1u << bits) - 1;
    // With no bits there is one value, and the step below would divide by zero.
    if (top == 0) return 0;
    const double step = kTwoPi / top;
    // Three bits give steps of 2 pi / 7. Bin 0 has one bit and a step of 2 pi, so a phase of pi
    // gives 0.5 + 0.5 = 1, which PhaseFromValue turns back into pi.
    double value = RoundEven(phase / step + 0.5);
    // A phase of 2 pi would need one value more than fits; 0 is the same
    // direction (and keeps bin 0's sign right, where the top value means pi).
    if (value > top || value < 0) return 0;
    return static_cast<uint32_t>(value);
}

double TSpectrCodec::PhaseFromValue(uint32_t value, int bits, bool binZero) {
    const uint32_t top = (1u << bits) - 1;
    if (top == 0) return 0;
    double phase = static_cast<double>(value) / top * kTwoPi;
    // The value 1 in one bit comes out as 2 pi, which would equal 0; for bin 0 it stands for pi.
    // The tolerance allows for floating-point error.
    if (binZero && std::fabs(phase - kTwoPi) < 0.001) phase = kPi;
    return phase;
}

// Children in order: step halves (lower steps first), inside each the bin
// halves (lower bins first); a side of size 1 is not cut.
int TSpectrCodec::Children(const Node& node, Node out[4]) {
    const int bins = node.k1 - node.k0 + 1, steps = node.q1 - node.q0 + 1;
    // An odd side leaves the extra cell in the upper half: bins 0 to 4 become 0 to 1 and 2 to 4.
    // There are four children, or two when one side is a single cell.
    const int hb = std::max(1, bins / 2), hs = std::max(1, steps / 2);
    int binRanges[2][2], stepRanges[2][2];
    int nb = 0, ns = 0;
    binRanges[nb][0] = node.k0;
    binRanges[nb++][1] = bins > 1 ? node.k0 + hb - 1 : node.k1;
    if (bins > 1) {
        binRanges[nb][0] = node.k0 + hb;
        binRanges[nb++][1] = node.k1;
    }
    stepRanges[ns][0] = node.q0;
    stepRanges[ns++][1] = steps > 1 ? node.q0 + hs - 1 : node.q1;
    if (steps > 1) {
        stepRanges[ns][0] = node.q0 + hs;
        stepRanges[ns++][1] = node.q1;
    }
    int n = 0;
    for (int s = 0; s < ns; ++s)
        for (int b = 0; b < nb; ++b)
            out[n++] = {binRanges[b][0], binRanges[b][1], stepRanges[s][0], stepRanges[s][1]};
    return n;
}

bool TSpectrCodec::Occupied(const Node& node) {
    for (int k = node.k0; k <= node.k1; ++k) {
        int q = binStep_[static_cast<size_t>(k)];
        if (q >= node.q0 && q <= node.q1) {
            stepUsed_[static_cast<size_t>(q)] = true;
            return true;
        }
    }
    return false;
}

void TSpectrCodec::EncodeNode(const Node& node) {
    Node children[4];
    int n = Children(node, children);
    bool bits[4];
    // All bits of a node are written before any child is entered; DecodeNode reads them in that
    // order.
    for (int i = 0; i < n; ++i) {
        bits[i] = Occupied(children[i]);
        Write(bits[i] ? 1 : 0, 1);
    }
    // The children of a node this small are single cells, so their bits have already said
    // everything.
    if (node.k1 - node.k0 + 1 <= 2 && node.q1 - node.q0 + 1 <= 2) return;
    for (int i = 0; i < n; ++i)
        if (bits[i]) EncodeNode(children[i]);
}

void TSpectrCodec::EncodeFrame(const TSF6Frame& frame) {
    const int bins = frame.LastBin + 1;
    steps_ = 1 << params_.LevelBits;
    // With LevelRange 85 and 4 LevelBits there are 16 steps of 5.3125. A level of 20 becomes step
    // 4 and is decoded as 21.25.
    const double step = std::abs(params_.LevelRange) / static_cast<double>(steps_);
    // Bins left at -1 match no node, since steps start at 0.
    binStep_.assign(static_cast<size_t>(bins), -1);
    stepUsed_.assign(static_cast<size_t>(steps_), false);
    present_.clear();
    for (int k = 0; k < bins; ++k) {
        double q = RoundEven(frame.Levels[static_cast<size_t>(k)] / step);
        // Levels beyond the last step are dropped; kAbsentLevel, 512, would be step 96 of 16 in
        // the example above.
        if (q >= 0 && q <= steps_ - 1) {
            binStep_[static_cast<size_t>(k)] = static_cast<int32_t>(q);
            present_.push_back(k);
        }
    }
    // A frame without present bins costs only the zero bits of this first node.
    EncodeNode({0, bins - 1, 0, steps_ - 1});

    // Step by step from the loudest, bins in increasing order.
    std::stable_sort(present_.begin(), present_.end(), [&](int a, int b) {
        return binStep_[static_cast<size_t>(a)] < binStep_[static_cast<size_t>(b)];
    });
    int phases = 0;
    for (int k : present_) {
        // Bins past the limit keep their level but send no phase; the decoder gives them pi / 2.
        if (phases >= params_.MaxPhases) break;
        if (!stepUsed_[static_cast<size_t>(binStep_[static_cast<size_t>(k)])]) continue;
        int width = k == 0 ? 1 : static_cast<int>(params_.PhaseBits);
        Write(QuantisePhase(frame.Phases[static_cast<size_t>(k)], width), width);
        ++phases;
    }
}

bool TSpectrCodec::DecodeNode(const Node& node, TSF6Frame& frame) {
    Node children[4];
    int n = Children(node, children);
    uint32_t bits[4];
    for (int i = 0; i < n; ++i)
        if (!Read(1, bits[i])) return false;
    const double range = std::abs(params_.LevelRange);
    for (int i = 0; i < n; ++i) {
        const Node& child = children[i];
        // A single cell has nothing below it: its bit is the result, and its position gives both
        // bin and level.
        if (child.k0 == child.k1 && child.q0 == child.q1) {
            if (!bits[i]) continue;
            cells_.emplace_back(child.q0, child.k0);
            ++stepCount_[static_cast<size_t>(child.q0)];
            frame.Levels[static_cast<size_t>(child.k0)] = static_cast<double>(child.q0) / steps_ * range;
            continue;
        }
        if (bits[i] && !DecodeNode(child, frame)) return false;
    }
    return true;
}

bool TSpectrCodec::DecodeFrame(TSF6Frame& frame) {
    const int bins = frame.LastBin + 1;
    steps_ = 1 << params_.LevelBits;
    // Bins the tree does not name keep these values, so absence needs no mark of its own in the
    // stream.
    frame.Levels.assign(static_cast<size_t>(bins), kAbsentLevel);
    frame.Phases.assign(static_cast<size_t>(bins), kPi / 2);
    cells_.clear();
    stepCount_.assign(static_cast<size_t>(steps_), 0);
    bool ok = DecodeNode({0, bins - 1, 0, steps_ - 1}, frame);
    if (ok) {
        // Phases go step by step from the loudest, bins in increasing order.
        std::sort(cells_.begin(), cells_.end());
        cells_.erase(std::unique(cells_.begin(), cells_.end()), cells_.end());
        int phases = 0;
        for (const auto& [q, k] : cells_) {
            if (phases >= params_.MaxPhases) break;
            int width = k == 0 ? 1 : static_cast<int>(params_.PhaseBits);
            uint32_t value = 0;
            if (!Read(width, value)) {
                ok = false;
                break;
            }
            frame.Phases[static_cast<size_t>(k)] = PhaseFromValue(value, width, k == 0);
            ++phases;
        }
    }
    // A frame that ended early is dropped whole, including the levels already decoded.
    if (!ok) ReleaseFrame(frame);
    return ok;
}

}  // namespace qrv
