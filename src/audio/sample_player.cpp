#include "audio/sample_player.h"

#include "platform/gst_audio.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qrv {

namespace {
void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

TSndBuffer::TSndBuffer(int channels, TSF6DecodingProgress* progress)
    : channels_(static_cast<size_t>(std::max(0, channels))), progress_(progress) {}

void TSndBuffer::Append(int channel, const int16_t* samples, int count) {
    while (hold_) {
        // A stopped player takes nothing more; do not wait for it.
        if (progress_ && progress_->State == SF6_STATE_STOP) return;
        SleepMs(1);
    }
    if (channel < 0 || channel >= static_cast<int>(channels_.size()) || count <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Channel& c = channels_[static_cast<size_t>(channel)];
    c.blocks.emplace_back(samples, samples + count);
    c.queued += count;
}

int64_t TSndBuffer::MinQueued() const {
    if (channels_.empty()) return std::numeric_limits<int64_t>::max();
    int64_t least = std::numeric_limits<int64_t>::max();
    for (const Channel& c : channels_) least = std::min<int64_t>(least, c.queued);
    return least;
}

void TSndBuffer::SetHold(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = hold;
}

bool TSndBuffer::Take(int16_t* destination, bool keepLocked) {
    mutex_.lock();
    const size_t channels = channels_.size();
    std::memset(destination, 0, channels * kPlayFrames * sizeof(int16_t));
    int64_t n = std::min<int64_t>(MinQueued(), kPlayFrames);
    bool took = n >= 1 && !channels_.empty();
    if (took) {
        for (size_t c = 0; c < channels; ++c) {
            Channel& channel = channels_[c];
            int64_t left = n;
            size_t j = 0;
            while (left > 0) {
                std::vector<int16_t>& block = channel.blocks.front();
                size_t available = block.size() - channel.taken;
                size_t use = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(available)));
                for (size_t i = 0; i < use; ++i, ++j)
                    destination[j * channels + c] = block[channel.taken + i];
                channel.taken += use;
                left -= static_cast<int64_t>(use);
                if (channel.taken == block.size()) {
                    channel.blocks.pop_front();
                    channel.taken = 0;
                }
            }
            channel.queued -= n;
        }
    }
    if (!keepLocked) mutex_.unlock();
    return took;
}

// --- player ---

TSamplePlayer::TSamplePlayer(int sampleRate, ProgressFn progress, TSF6DecodingProgress* record,
                             int bytesPerSample, int channels)
    : Channels(channels), progress_(std::move(progress)), record_(record), bytesPerSample_(bytesPerSample) {
    SampleRate = sampleRate;
    buffer_ = std::make_unique<TSndBuffer>(channels, record_);
    // Open on the caller's thread, so that a missing device is the caller's error.
    output_ = std::make_unique<SampleOutput>(sampleRate, channels);
    for (auto& b : buffers_) b.assign(static_cast<size_t>(channels) * kPlayFrames, 0);
    record_->SampleRate = sampleRate;
    record_->Channels = channels;
    SetState(1);
    running_ = true;
    thread_ = std::thread([this] { Execute(); });
}

uint8_t TSamplePlayer::State() const {
    return std::atomic_ref<uint8_t>(record_->State).load(std::memory_order_relaxed);
}
void TSamplePlayer::SetState(uint8_t state) {
    std::atomic_ref<uint8_t>(record_->State).store(state, std::memory_order_relaxed);
}

int32_t TSamplePlayer::WriteBlock(int channel, const int16_t* samples, int count) {
    buffer_->Append(channel, samples, count);
    if (buffer_->MinQueued() > 3 * static_cast<int64_t>(SampleRate) && State() == 1) SetState(0);
    return count;
}

// While paused the output is held too: a sink that kept its clock running
// would drop what comes after the pause as late.
void TSamplePlayer::WaitWhilePaused() {
    if (State() != 4) return;
    output_->SetPaused(true);
    while (State() == 4) SleepMs(10);
    output_->SetPaused(false);
}

void TSamplePlayer::Execute() {
    int current = 1;
    int64_t buffersWritten = 0, signalsUsed = 0;
    bool openSignal = true;  // the device signals once when it is opened
    for (;;) {
        while (State() == 1) SleepMs(10);
        WaitWhilePaused();
        if (State() == SF6_STATE_STOP) {
            // Drain the queue without sound and close at once.
            buffer_->SetHold(false);
            while (buffer_->Take(buffers_[current].data())) {
            }
            break;
        }
        current ^= 1;
        buffer_->SetHold(buffer_->MinQueued() > kHoldAbove);
        bool took = buffer_->Take(buffers_[current].data());
        bool written = false;
        if (took && State() == 0) {
            output_->Write(buffers_[current].data(), kPlayFrames);
            ++buffersWritten;
            written = true;
            playingBuffer_ = current ^ 1;
        }
        // Wait for the next signal: the opening, or a buffer that has been played.
        bool signalled = false;
        for (int waited = 0; waited < 3000 && State() != SF6_STATE_STOP; waited += 5) {
            if (State() == 4) {
                WaitWhilePaused();
                waited = 0;  // the device's three seconds run from the resumption
            }
            // The position can stop a hair short of a buffer end.
            int64_t completed =
                std::min<int64_t>(buffersWritten, (output_->PlayedFrames() + kPlayFrames / 64) / kPlayFrames);
            // Once the producer is done and everything written has been heard,
            // there is nothing to wait for.
            if (producerDone_ && buffer_->MinQueued() == 0 && completed >= buffersWritten && !openSignal) {
                signalled = false;
                break;
            }
            if (openSignal || completed > signalsUsed) {
                if (!openSignal) signalsUsed = completed;
                openSignal = false;
                signalled = true;
                break;
            }
            std::string error = output_->ErrorText();
            if (!error.empty()) {
                // The device failed: report it and stop rather than end the program.
                std::fprintf(stderr, "sound output: %s\n", error.c_str());
                SetState(SF6_STATE_STOP);
                break;
            }
            SleepMs(5);
        }
        if (State() == SF6_STATE_STOP) continue;
        if (!signalled) break;
        if (written) record_->PlayedSamples += static_cast<int64_t>(kPlayFrames) * Channels;
    }
    running_ = false;
}

TSamplePlayer::~TSamplePlayer() {
    Finish();
}

void TSamplePlayer::Finish() {
    if (!thread_.joinable()) return;
    // The producer is done: what is queued plays now, however short (a
    // stream of no frames at all included, which then ends at once).
    if (State() == 1) SetState(0);
    while (buffer_->MinQueued() > 0 && State() != SF6_STATE_STOP && running_) {
        if (progress_) progress_(*record_);
        SleepMs(20);
    }
    producerDone_ = true;
    thread_.join();
    // The end of the stream lets the sink play its last samples and a file
    // sink finish its file; a stopped player is torn down at once.
    if (State() != SF6_STATE_STOP) output_->Drain(5000);
    output_.reset();
}

const int16_t* TSamplePlayer::CurrentFrame(int32_t& count) const {
    count = 0;
    if (State() != 0 || !output_ || !running_) return nullptr;
    int64_t p = output_->PlayedFrames();
    while (p > kPlayFrames) p -= kPlayFrames;
    count = static_cast<int32_t>(kPlayFrames - p);
    return buffers_[playingBuffer_].data() + p * Channels;
}

}  // namespace qrv
