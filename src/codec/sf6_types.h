// The codec's records: parameters and format (the public ones), frames and
// statistics.
#pragma once

#include <sf6/sf6.h>

#include <cstddef>
#include <cstdint>
#include <vector>

static_assert(sizeof(TSF6Params) == 40);
static_assert(offsetof(TSF6Params, FrameLength) == 0);
static_assert(offsetof(TSF6Params, Overlap) == 4);
static_assert(offsetof(TSF6Params, LevelBits) == 12);
static_assert(offsetof(TSF6Params, PhaseBits) == 16);
static_assert(offsetof(TSF6Params, MaxPhases) == 20);
static_assert(offsetof(TSF6Params, LevelRange) == 24);
static_assert(offsetof(TSF6Params, RelativeRange) == 28);
static_assert(offsetof(TSF6Params, MaxBins) == 32);
static_assert(offsetof(TSF6Params, UpperCutoff) == 36);
static_assert(sizeof(TSF6Format) == 12);
static_assert(offsetof(TSF6Format, SampleRate) == 4);

namespace qrv {

// A level of this or more marks an absent bin.
constexpr double kAbsentLevel = 512;

enum FrameKind : uint8_t { kPause = 0, kSpectral = 1, kSpectral2 = 2, kNoFrame = 3 };

struct TSF6Frame {
    int32_t Length = 0;
    uint8_t Kind = kPause;
    std::vector<double> Levels;  // bins 0 ... LastBin (kinds 1 and 2)
    std::vector<double> Phases;
    int32_t LastBin = 0;
};

// Releasing a frame frees its arrays; the record belongs to its owner.
inline void ReleaseFrame(TSF6Frame& frame) {
    std::vector<double>().swap(frame.Levels);
    std::vector<double>().swap(frame.Phases);
}

struct TSF6Stat {
    explicit TSF6Stat(int32_t sampleRate) : SampleRate(sampleRate) {}
    int32_t SampleRate;
    int64_t Samples[4] = {};  // by kind 0 ... 3
    int64_t Frames[4] = {};   // kinds 1 ... 3 (index 0 unused)
    int64_t Bins[3] = {};     // present bins of kinds 1 and 2
    int64_t Bits[4] = {};     // by kind 0 ... 3
    void Update(const TSF6Frame& frame, int64_t bits);
};

// Throws std::invalid_argument when the parameters are outside what the
// coder can write (the ranges of sf6.h).
void CheckCodingParams(const TSF6Params& params);

}  // namespace qrv
