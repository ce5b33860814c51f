/*
 * Carries frames between samples and spectrum. When coding, the analyser fills a frame's levels
 * and phases and the filter removes bins that are out of band, too quiet or too many; when
 * decoding, the synthesiser turns frames back into blocks and crossfades neighbours. Levels count
 * downwards from loud, so a larger value is a quieter bin. The stages keep a reference to the
 * parameters, which must outlive them.
 */
#include "codec/analysis.h"

#include <algorithm>
#include <vector>

namespace qrv {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

void RemoveBin(TSF6Frame& frame, int bin) {
    frame.Levels[static_cast<size_t>(bin)] = kAbsentLevel;
    frame.Phases[static_cast<size_t>(bin)] = kPi / 2;
}

TAnalizator::TAnalizator(const TSF6Params& params, FrameOutput output)
    : params_(params), output_(std::move(output)), fft_(RoundedLog2(params.FrameLength)) {}

void TAnalizator::AnalyseFrame(int channel, const int16_t* samples, TSF6Frame& frame) {
    // A frame of another kind stops here: the next stage is not called for it.
    if (frame.Kind < kSpectral || frame.Kind > kNoFrame) return;
    const size_t bins = static_cast<size_t>(fft_.HalfSize);
    if (frame.Levels.size() != bins) frame.Levels.assign(bins, 0);
    if (frame.Phases.size() != bins) frame.Phases.assign(bins, 0);
    frame.LastBin = fft_.HalfSize - 1;
    fft_.Analyse(samples, frame.Length, frame.Phases.data(), frame.Levels.data());
    if (output_) output_(channel, frame);
}

TFiltr::TFiltr(const TSF6Params& params, FrameOutput output, int channels, int sampleRate)
    : SampleRate(sampleRate),
      Channels(channels),
      UpperCutoff(static_cast<int32_t>(std::min<uint32_t>(params.UpperCutoff, INT32_MAX))),
      params_(params),
      output_(std::move(output)) {}

// A frame without bins skips the filtering but is still passed on.
void TFiltr::FilterFrame(int channel, TSF6Frame& frame) {
    const int last = std::min<int>(frame.LastBin, static_cast<int>(frame.Levels.size()) - 1);
    if (last >= 0) {
        // 1. band
        const int spacing = frame.Length > 0 ? SampleRate / frame.Length : 0;
        // Starts at 1, so the cutoffs leave bin 0 alone. The spacing is in whole hertz: at 44,100
        // Hz and 1,024 samples it is 43, which puts bin 100 at 4,300 Hz.
        for (int k = 1; k <= last; ++k) {
            const int64_t frequency = static_cast<int64_t>(k) * spacing;
            if (frequency < LowCutoff || frequency > UpperCutoff) RemoveBin(frame, k);
        }
        // 2. absolute floor
        for (int k = 0; k <= last; ++k)
            if (frame.Levels[static_cast<size_t>(k)] > params_.LevelRange) RemoveBin(frame, k);
        // 3. relative floor
        double m = kAbsentLevel;
        // The smallest level is the loudest bin. With m at 20 and a RelativeRange of 60, bins
        // above 80 go.
        for (int k = 0; k <= last; ++k) m = std::min(m, frame.Levels[static_cast<size_t>(k)]);
        for (int k = 0; k <= last; ++k)
            if (frame.Levels[static_cast<size_t>(k)] > m + params_.RelativeRange) RemoveBin(frame, k);
        // 4. count limit: the quietest go first, the lowest bin first among equals
        std::vector<int> kept;
        // Bin 0 does not count towards MaxBins.
        for (int k = 1; k <= last; ++k)
            if (frame.Levels[static_cast<size_t>(k)] <= params_.LevelRange) kept.push_back(k);
        // Also keeps the unsigned subtraction below from wrapping.
        if (kept.size() > params_.MaxBins) {
            // For levels 30, 50, 50 in bins 1 to 3 and MaxBins 2, the order is 2, 3, 1 and bin 2
            // is removed.
            std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) {
                return frame.Levels[static_cast<size_t>(a)] > frame.Levels[static_cast<size_t>(b)];
            });
            for (size_t i = 0; i < kept.size() - params_.MaxBins; ++i) RemoveBin(frame, kept[i]);
        }
    }
    if (output_) output_(channel, frame);
}

TSintezator::TSintezator(const TSF6Params& params, BlockOutput output, int sampleRate, int channel)
    : params_(params), output_(std::move(output)), sampleRate_(sampleRate), channel_(channel) {}

TSintezator::~TSintezator() {
    // Calls output_, so whatever that function uses must still exist when the synthesiser is
    // destroyed.
    Finish();
}

void TSintezator::Finish() {
    while (!blocks_.empty()) {
        Block& block = blocks_.front();
        // The samples are freed right after the call, so the receiver must copy what it wants to
        // keep.
        if (output_ && block.length > 0) output_(channel_, block.samples.data(), block.length);
        blocks_.pop_front();
    }
}

bool TSintezator::SynthesiseFrame(const TSF6Frame& frame) {
    const int length = std::max(0, frame.Length);
    Block block{std::vector<int16_t>(static_cast<size_t>(length), 0), length};
    // Other kinds leave the block silent at full length, which keeps the timing of the stream.
    if ((frame.Kind == kSpectral || frame.Kind == kSpectral2) && length > 0) {
        const int order = std::clamp(RoundedLog2(length), 4, 16);
        if (!fft_ || fft_->Order != order) fft_ = std::make_unique<TFFTObject>(order);
        fft_->Synthesise(block.samples.data(), length, frame.Phases.data(), frame.Levels.data(),
                         static_cast<int>(std::min(frame.Levels.size(), frame.Phases.size())));
    }
    blocks_.push_back(std::move(block));

    if (blocks_.size() >= 2) {
        Block& previous = blocks_[blocks_.size() - 2];
        Block& current = blocks_.back();
        int overlap = static_cast<int>(RoundEven(previous.length * params_.Overlap / 100));
        // Streams from other coders may overlap more than a block holds.
        overlap = std::clamp(overlap, 0, std::min(previous.length, current.length));
        // The weight of the new block climbs from 0 to 1: for five samples 0, 0.25, 0.5, 0.75, 1.
        // A single sample keeps the previous block's value.
        for (int i = 0; i < overlap; ++i) {
            const double w = overlap > 1 ? static_cast<double>(i) / (overlap - 1) : 0.0;
            const double mixed =
                w * current.samples[static_cast<size_t>(i)] +
                (1 - w) * previous.samples[static_cast<size_t>(previous.length - overlap + i)];
            current.samples[static_cast<size_t>(i)] =
                static_cast<int16_t>(std::clamp(RoundEven(mixed), -32768.0, 32767.0));
        }
        // The tail now lives on in the current block. With 1,000 samples and an Overlap of 10, the
        // previous block delivers 900.
        previous.length -= overlap;
    }
    // The newest block stays back because its tail must still be mixed with the next frame, so
    // output runs one frame late until Finish().
    while (blocks_.size() > 1) {
        Block& block = blocks_.front();
        if (output_ && block.length > 0) output_(channel_, block.samples.data(), block.length);
        blocks_.pop_front();
    }
    return true;
}

}  // namespace qrv
