// Live playback of decoded sound: a per-channel queue that a playback thread
// drains into the sound output in runs of 16,384 frames through two
// alternating buffers.
#pragma once

#include "audio/sample_source.h"

#include <sf6/sf6.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qrv {

class SampleOutput;

constexpr int kPlayFrames = 16384;
constexpr int64_t kHoldAbove = 1760000;

class TSndBuffer {
public:
    TSndBuffer(int channels, TSF6DecodingProgress* progress);

    // Waits while Hold is set, then queues a copy of the block.
    void Append(int channel, const int16_t* samples, int count);
    // Fills destination (channels x 16,384 samples) with zeros, then with up
    // to 16,384 interleaved frames; false when nothing was queued. With
    // keepLocked the mutex stays held until Unlock().
    bool Take(int16_t* destination, bool keepLocked = false);
    void Unlock() { mutex_.unlock(); }
    int64_t MinQueued() const;
    void SetHold(bool hold);
    bool Hold() const { return hold_; }

private:
    struct Channel {
        std::deque<std::vector<int16_t>> blocks;
        size_t taken = 0;  // of the first block
        std::atomic<int64_t> queued{0};
    };
    mutable std::mutex mutex_;
    std::atomic<bool> hold_{false};
    std::vector<Channel> channels_;
    TSF6DecodingProgress* progress_;
};

class TSamplePlayer : public TSampleReceive {
public:
    using ProgressFn = std::function<void(TSF6DecodingProgress&)>;

    // Opens the sound output (EAudioDeviceError when there is none) and
    // starts the playback thread.
    TSamplePlayer(int sampleRate, ProgressFn progress, TSF6DecodingProgress* record, int bytesPerSample,
                  int channels);
    // Plays what is queued (unless stopped), then ends the thread.
    ~TSamplePlayer() override;
    // What destruction does, for a caller that must know when it is over.
    void Finish();

    int32_t WriteBlock(int channel, const int16_t* samples, int count) override;
    void WriteSample(int, int32_t) override {}
    // The frame being played and the frames left in its buffer; nullptr and
    // 0 when nothing plays.
    const int16_t* CurrentFrame(int32_t& count) const;

    int Channels;

private:
    void Execute();
    void WaitWhilePaused();
    uint8_t State() const;
    void SetState(uint8_t state);

    ProgressFn progress_;
    TSF6DecodingProgress* record_;
    int bytesPerSample_;
    std::unique_ptr<TSndBuffer> buffer_;
    std::unique_ptr<SampleOutput> output_;
    std::vector<int16_t> buffers_[2];
    std::atomic<int> playingBuffer_{1};
    std::atomic<bool> running_{false};
    std::atomic<bool> producerDone_{false};
    std::thread thread_;
};

}  // namespace qrv
