// A sound device for one file at a time: play with optional start and end
// (milliseconds), record into a prepared WAV file's format and save, stop,
// length and position. Play and record run on their own; completion is
// reported through OnNotify on the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv {

class FilePlayback;
class SourceRecording;

class EMCIDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class MCIDeviceType {
    None = 0,
    AVIVideo,
    CDAudio,
    DAT,
    DigitalVideo,
    MMMovie,
    Other,
    Overlay,
    Scanner,
    Sequencer,
    VCR,
    Videodisc,
    WaveAudio
};
const char* DeviceTypeName(MCIDeviceType type);

// The element name that stands for a new, unnamed recording.
constexpr const char* kNewElement = "NULL\r";

class TMCISystem {
public:
    TMCISystem();
    ~TMCISystem();
    TMCISystem(const TMCISystem&) = delete;
    TMCISystem& operator=(const TMCISystem&) = delete;

    void Open();
    void Close();
    void Play();
    void StartRecording();
    void Stop();
    void Rewind();
    void Save();
    int64_t GetLength();
    int64_t GetPosition();
    // Milliseconds recorded so far; -1 until the source's first sound has come.
    int64_t RecordedMs() const;

    void SetFileName(const std::string& name) { FileName = name; }
    void SetNotify(bool value) {
        Notify = value;
        UseNotify = true;
    }
    void SetStartPos(int32_t value) {
        StartPos = value;
        UseFrom = true;
    }
    void SetEndPos(int32_t value) {
        EndPos = value;
        UseTo = true;
    }
    void SetDeviceType(MCIDeviceType type) { DeviceType = type; }
    // The next play only runs at speed times the file's tempo, its pitch
    // kept (positions stay the file's own milliseconds); then back to 1.
    void SetSpeed(double speed) { Speed = speed; }
    std::string ErrorMessage() const;

    std::function<void(TMCISystem&)> OnNotify;
    bool Opened = false;
    bool CanPlay = false, CanStep = false, CanEject = false, CanRecord = false, HasVideo = false;
    bool Wait = false, Notify = false, UseWait = false, UseNotify = false;
    bool UseFrom = false, UseTo = false;
    uint16_t DeviceID = 0;
    MCIDeviceType DeviceType = MCIDeviceType::None;
    int32_t EndPos = 0, StartPos = 0;
    double Speed = 1.0;
    int32_t Frames = 0;
    int32_t LastError = 0;
    int32_t DisplayWidth = 0, DisplayHeight = 0;
    std::string FileName;
    bool AutoRewind = true;
    bool Shareable = false;
    bool Playing = false, Recording = false;
    bool RecordInsert = false, RecordOverwrite = false;

private:
    void CheckOpen() const;
    [[noreturn]] void Raise(const std::string& text);
    bool NotifyThisCommand();
    void NotifyLater();

    std::string openedFile_;  // empty for a new element
    int rate_ = 22050, channels_ = 1, bytesPerSample_ = 2;
    int64_t lengthMs_ = 0;
    int64_t positionMs_ = 0;
    int64_t playEndMs_ = 0;
    struct SlowCopy;
    std::unique_ptr<SlowCopy> PaddedCopy(int64_t fromMs, int64_t toMs);
    bool throughPipeline_ = false;  // the current play is heard, not an empty one
    std::unique_ptr<FilePlayback> playback_;
    // Closed files' pipelines, ready for the next: two, so that the next file
    // need not wait while the last one's sink stops.
    std::vector<std::unique_ptr<FilePlayback>> idle_;
    void KeepIdle();
    std::unique_ptr<FilePlayback> TakeIdle();
    std::unique_ptr<SlowCopy> slowCopy_;  // a slowed play's own pipeline
    int64_t slowFromMs_ = 0;
    bool isWave_ = false;
    std::unique_ptr<SourceRecording> recording_;
    std::string errorText_;
    std::shared_ptr<bool> alive_;
};

}  // namespace qrv
