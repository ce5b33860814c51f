// Sound through GStreamer: playing a file, recording from the configured
// source, and a raw sample output for the player thread. The sink and source
// are launch descriptions from the settings store ("Audio" Sink / Source),
// overridden by QUORVANE_AUDIO_SINK / QUORVANE_AUDIO_SOURCE.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace qrv {

class EAudioDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void EnsureGstreamer();
std::string AudioSinkDescription();
std::string AudioSourceDescription();

// Plays one file; completion is reported on the default main context.
class FilePlayback {
public:
    // Builds the pipeline and prerolls it, or with preroll false only starts
    // to (the duration is not known until it has); throws EAudioDeviceError.
    explicit FilePlayback(const std::string& file, bool preroll = true);
    ~FilePlayback();
    // Another file through the same pipeline: the sink is not built and
    // connected again. Throws EAudioDeviceError.
    void Load(const std::string& file, bool preroll = true);
    // Ends the sound and lets the file go; the sink stays ready for Load.
    // It returns at once: the pipeline settles on a thread of its own, and
    // whatever uses it next waits for that.
    void Unload();
    // No Unload is still settling.
    bool Settled() const;
    // The sink the pipeline was built with.
    const std::string& Sink() const { return sink_; }
    FilePlayback(const FilePlayback&) = delete;
    FilePlayback& operator=(const FilePlayback&) = delete;

    // Milliseconds; -1 when unknown.
    int64_t DurationMs() const;
    int64_t PositionMs() const;
    // Plays from fromMs to toMs (-1: to the end) at speed times the file's
    // own tempo with its pitch kept; positions stay the file's own times.
    // Throws EAudioDeviceError (also for a speed outside kMinSpeed..kMaxSpeed).
    void Play(int64_t fromMs, int64_t toMs, std::function<void()> onEnd, double speed = 1.0);
    static constexpr double kMinSpeed = 0.25, kMaxSpeed = 2.0;
    void Stop();
    bool Ended() const { return ended_; }
    const std::string& LastErrorText() const { return lastError_; }

private:
    static int OnBusMessage(void* bus, void* message, void* self);
    void Settle();
    std::string sink_;
    GstElement* pipeline_ = nullptr;
    std::future<void> settling_;  // an Unload's state change, while it runs
    unsigned busWatch_ = 0;
    std::function<void()> onEnd_;
    bool ended_ = false;
    bool fresh_ = false;  // loaded and not yet played, stopped or sought
    std::string lastError_;
};

// Records 16-bit samples of a fixed format from the source.
class SourceRecording {
public:
    SourceRecording(int sampleRate, int channels);
    ~SourceRecording();
    SourceRecording(const SourceRecording&) = delete;
    SourceRecording& operator=(const SourceRecording&) = delete;

    // Starts the source and returns at once: the first samples come when the
    // source has them (a sound server takes a good part of a second).
    // Throws EAudioDeviceError when the source cannot start.
    void Start(int64_t limitMs);
    // Ends the recording at once; the source's pipeline is let go on a
    // thread of its own (the sound server answers in its own time).
    void Stop();
    // The interleaved samples recorded so far.
    std::vector<int16_t> Samples() const;
    int64_t RecordedMs() const;
    // The first samples have come.
    bool Heard() const { return take_->heard; }
    const std::string& LastErrorText() const { return lastError_; }

private:
    // What the sink hands over; it outlives a stopped pipeline until that
    // has let its threads go.
    struct Take {
        std::mutex mutex;
        std::vector<int16_t> samples;
        int64_t limitFrames = -1;
        int channels = 1;
        bool closed = false;  // stopped: later buffers are not the recording's
        std::atomic<bool> heard{false};  // the source has given its first sound
    };
    static int OnNewSample(GstElement* sink, void* take);
    int rate_, channels_;
    GstElement* pipeline_ = nullptr;
    std::shared_ptr<Take> take_;
    std::string lastError_;
};

// Interleaved 16-bit samples pushed into the sink (the wave output device).
class SampleOutput {
public:
    // Throws EAudioDeviceError when the sink cannot be opened.
    SampleOutput(int sampleRate, int channels);
    ~SampleOutput();
    SampleOutput(const SampleOutput&) = delete;
    SampleOutput& operator=(const SampleOutput&) = delete;

    // Queues frames for playing; returns at once, except that the first
    // frames are waited for until they reach the sink, whose clock starts then.
    void Write(const int16_t* samples, int frames);
    // Frames the sink has played.
    int64_t PlayedFrames() const;
    int64_t WrittenFrames() const { return written_; }
    // Ends the stream and waits until the sink has played (or written)
    // everything, at most timeoutMs.
    void Drain(int timeoutMs);
    // Holds the sound where it is, so that nothing written is lost when it
    // goes on; frames written meanwhile wait for the resumption.
    void SetPaused(bool paused);
    // An error the pipeline reported, or "".
    std::string ErrorText() const;

private:
    void Open();
    void Close();
    void Push(const int16_t* samples, int64_t frames, int64_t firstFrame);
    void Start(bool waitForFrames);
    int64_t HeardFrames() const;
    int rate_, channels_;
    mutable std::mutex mutex_;  // the pipeline is replaced after a pause
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    int64_t written_ = 0;      // frames, over every stream
    int64_t streamStart_ = 0;  // the frame the current stream starts with
    mutable std::atomic<int64_t> played_{0};
    std::vector<int16_t> unheard_;  // interleaved, from frame keptFrom_ to written_
    int64_t keptFrom_ = 0;
    bool started_ = false;  // the clock runs: the first frames reached the sink
    bool closed_ = false;   // paused: the stream is closed
    std::string openError_;
    std::atomic<bool> reachedSink_{false};
};

}  // namespace qrv
