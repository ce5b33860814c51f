// The spectral data of one SF6 frame: the occupancy tree of (bin, level step)
// pairs, then the phases of the loudest present bins.
#pragma once

#include "codec/sf6_types.h"
#include "codec/transceiver.h"

#include <utility>
#include <vector>

namespace qrv {

class TSpectrCodec {
public:
    // Exactly one of reader and writer is given.
    TSpectrCodec(const TSF6Params& params, int64_t& bitCounter, TTransiver* reader, TTransiver* writer);

    // Levels and Phases hold LastBin + 1 values.
    void EncodeFrame(const TSF6Frame& frame);
    // frame.LastBin is set by the caller; false when the data ended early
    // (the arrays are then freed).
    bool DecodeFrame(TSF6Frame& frame);

    // A phase quantised with b bits, and back (bin 0 uses b = 1).
    static uint32_t QuantisePhase(double phase, int bits);
    static double PhaseFromValue(uint32_t value, int bits, bool binZero);

private:
    void Write(uint32_t value, int width);
    bool Read(int width, uint32_t& value);
    struct Node {
        int k0, k1, q0, q1;
    };
    static int Children(const Node& node, Node out[4]);
    bool Occupied(const Node& node);
    void EncodeNode(const Node& node);
    bool DecodeNode(const Node& node, TSF6Frame& frame);

    const TSF6Params& params_;
    int64_t& bits_;
    TTransiver* reader_;
    TTransiver* writer_;
    int steps_ = 1;
    // coding
    std::vector<int32_t> binStep_;
    std::vector<bool> stepUsed_;
    std::vector<int> present_;  // bins with a step
    // decoding: present cells as (step, bin), in the order they were decoded
    std::vector<std::pair<int, int>> cells_;
    std::vector<int32_t> stepCount_;
};

}  // namespace qrv
