// The per-frame chains: analysis -> filter -> codec when coding, codec ->
// synthesis -> receiver when decoding. Each stage hands its result to the
// next through a function; no stage owns the next.
#pragma once

#include "codec/fft.h"
#include "codec/sf6_types.h"

#include <deque>
#include <functional>
#include <memory>

namespace qrv {

using FrameOutput = std::function<void(int channel, TSF6Frame& frame)>;
using BlockOutput = std::function<void(int channel, const int16_t* samples, int count)>;

class TAnalizator {
public:
    TAnalizator(const TSF6Params& params, FrameOutput output);
    // frame.Length and Kind are set by the caller; samples is the window.
    void AnalyseFrame(int channel, const int16_t* samples, TSF6Frame& frame);

private:
    const TSF6Params& params_;
    FrameOutput output_;
    TFFTObject fft_;
};

class TFiltr {
public:
    TFiltr(const TSF6Params& params, FrameOutput output, int channels, int sampleRate);
    void FilterFrame(int channel, TSF6Frame& frame);

    int32_t SampleRate;
    int32_t Channels;
    int32_t LowCutoff = 0;
    int32_t UpperCutoff;

private:
    const TSF6Params& params_;
    FrameOutput output_;
};

// Removing a bin: level 512, phase pi/2.
void RemoveBin(TSF6Frame& frame, int bin);

class TSintezator {
public:
    TSintezator(const TSF6Params& params, BlockOutput output, int sampleRate, int channel);
    // Delivers the blocks still held.
    ~TSintezator();
    TSintezator(const TSintezator&) = delete;
    TSintezator& operator=(const TSintezator&) = delete;

    bool SynthesiseFrame(const TSF6Frame& frame);
    // Delivers everything still held (what the destructor does).
    void Finish();

private:
    struct Block {
        std::vector<int16_t> samples;
        int length;
    };
    const TSF6Params& params_;
    BlockOutput output_;
    int sampleRate_;
    int channel_;
    std::unique_ptr<TFFTObject> fft_;
    std::deque<Block> blocks_;
};

}  // namespace qrv
