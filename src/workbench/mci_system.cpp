#include "workbench/mci_system.h"

#include "audio/wav_reader.h"
#include "audio/wav_writer.h"
#include "platform/atomic_file.h"
#include "platform/gst_audio.h"
#include "platform/paths.h"

#include <glib.h>

#include <algorithm>

namespace qrv {

namespace {
constexpr const char* kTypeNames[] = {"",        "AVIVideo",  "CDAudio",  "DAT",     "DigitalVideo",
                                      "MMMovie", "Other",     "Overlay",  "Scanner", "Sequencer",
                                      "VCR",     "Videodisc", "WaveAudio"};
uint16_t g_nextDevice = 1;
}  // namespace

const char* DeviceTypeName(MCIDeviceType type) {
    return kTypeNames[static_cast<int>(type)];
}

TMCISystem::TMCISystem() : alive_(std::make_shared<bool>(true)) {}

TMCISystem::~TMCISystem() {
    *alive_ = false;
    playback_.reset();
    recording_.reset();
}

void TMCISystem::Raise(const std::string& text) {
    LastError = 1;
    errorText_ = text;
    throw EMCIDeviceError(ErrorMessage());
}

std::string TMCISystem::ErrorMessage() const {
    if (LastError == 0) return "The specified command was carried out.";
    return errorText_.empty() ? "Unknown error!" : errorText_.substr(0, 255);
}

void TMCISystem::CheckOpen() const {
    if (!Opened) throw EMCIDeviceError("MCI device not open.");
}

// Play and record notify unless told otherwise, once.
bool TMCISystem::NotifyThisCommand() {
    bool notify = UseNotify ? Notify : true;
    UseNotify = false;
    UseWait = false;
    return notify;
}

void TMCISystem::Open() {
    if (Opened) Close();
    Playing = Recording = false;
    UseNotify = UseWait = false;
    const bool newElement = FileName.empty() || FileName == kNewElement;
    rate_ = 22050;
    channels_ = 1;
    bytesPerSample_ = 2;
    lengthMs_ = 0;
    std::unique_ptr<FilePlayback> playback;
    if (!newElement) {
        if (!FileExists(FileName)) Raise("The specified file was not found: " + FileName);
        // A WAV file's own header gives the format to record in and an exact length.
        TWavFileReader reader(0);
        bool isWave = true;
        try {
            reader.Open(FileName);
        } catch (const EWaveFileError&) {
            isWave = false;
        }
        if (isWave) {
            rate_ = reader.SampleRate();
            channels_ = reader.Channels();
            bytesPerSample_ = reader.BytesPerSample();
            lengthMs_ = rate_ > 0 ? static_cast<int64_t>(reader.SampleCount()) * 1000 / rate_ : 0;
        }
        if (!isWave || lengthMs_ > 0) {
            try {
                playback = std::make_unique<FilePlayback>(FileName);
            } catch (const EAudioDeviceError& error) {
                Raise(error.what());
            }
            if (!isWave) lengthMs_ = std::max<int64_t>(0, playback->DurationMs());
        }
    }
    playback_ = std::move(playback);
    openedFile_ = newElement ? std::string() : FileName;
    recording_.reset();
    Opened = true;
    LastError = 0;
    DeviceID = g_nextDevice++;
    if (g_nextDevice == 0) g_nextDevice = 1;
    positionMs_ = 0;
    Frames = static_cast<int32_t>(lengthMs_ / 10);
    CanPlay = true;
    CanRecord = DeviceType == MCIDeviceType::WaveAudio || DeviceType == MCIDeviceType::None;
    CanEject = false;
    HasVideo = false;
    CanStep = false;
}

// The completion notice comes from the main loop, as the device's would.
void TMCISystem::NotifyLater() {
    struct Pending {
        std::weak_ptr<bool> alive;
        TMCISystem* device;
    };
    g_idle_add_once(
        [](void* data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            auto alive = pending->alive.lock();
            if (alive && *alive && pending->device->OnNotify) pending->device->OnNotify(*pending->device);
        },
        new Pending{alive_, this});
}

void TMCISystem::Close() {
    Playing = Recording = false;
    if (DeviceID == 0) return;
    playback_.reset();
    if (recording_) recording_->Stop();
    Opened = false;
    DeviceID = 0;
}

int64_t TMCISystem::GetLength() {
    CheckOpen();
    if (recording_) return std::max(lengthMs_, recording_->RecordedMs());
    return lengthMs_;
}

int64_t TMCISystem::GetPosition() {
    if (!Opened) return 0;
    if (Recording && recording_) return recording_->RecordedMs();
    if (Playing && throughPipeline_ && playback_ && !playback_->Ended()) {
        int64_t position = playback_->PositionMs();
        if (position >= 0) positionMs_ = std::min(position, lengthMs_);
    }
    return positionMs_;
}

void TMCISystem::Rewind() {
    CheckOpen();
    positionMs_ = 0;
    if (playback_) playback_->Stop();
}

void TMCISystem::Play() {
    CheckOpen();
    if (AutoRewind && !UseFrom && !UseTo && GetPosition() == GetLength()) Rewind();
    int64_t from = UseFrom ? StartPos : positionMs_;
    int64_t to = UseTo ? EndPos : -1;
    UseFrom = UseTo = false;
    bool notify = NotifyThisCommand();
    // Nothing to hear (an empty file, or a part that ends before it
    // starts): the play ends at once where it stands.
    const bool emptyPart = to >= 0 && to < from;
    throughPipeline_ = playback_ && !emptyPart;
    if (!throughPipeline_) {
        if (playback_) playback_->Stop();
        positionMs_ = emptyPart ? std::clamp<int64_t>(from, 0, lengthMs_) : lengthMs_;
        Playing = true;
        LastError = 0;
        if (notify && OnNotify) NotifyLater();
        return;
    }
    playEndMs_ = to >= 0 ? std::min<int64_t>(to, lengthMs_) : lengthMs_;
    std::weak_ptr<bool> alive = alive_;
    try {
        playback_->Play(from, to, [this, alive, notify] {
            if (alive.expired() || !*alive.lock()) return;
            positionMs_ = playEndMs_;
            if (!playback_->LastErrorText().empty()) {
                LastError = 1;
                errorText_ = playback_->LastErrorText();
            }
            if (notify && OnNotify) OnNotify(*this);
        });
    } catch (const EAudioDeviceError& error) {
        Raise(error.what());
    }
    positionMs_ = from;
    Playing = true;
    LastError = 0;
}

void TMCISystem::StartRecording() {
    CheckOpen();
    int64_t limit = UseTo ? EndPos - (UseFrom ? StartPos : 0) : -1;
    UseFrom = UseTo = false;
    NotifyThisCommand();
    playback_.reset();
    recording_ = std::make_unique<SourceRecording>(rate_, channels_);
    try {
        recording_->Start(limit);
    } catch (const EAudioDeviceError& error) {
        recording_.reset();
        Raise(error.what());
    }
    Recording = true;
    LastError = 0;
}

void TMCISystem::Stop() {
    CheckOpen();
    if (Recording && recording_) {
        recording_->Stop();
        lengthMs_ = recording_->RecordedMs();
        positionMs_ = lengthMs_;
    }
    if (Playing && playback_) {
        positionMs_ = GetPosition();
        playback_->Stop();
    }
    Playing = Recording = false;
    UseNotify = UseWait = false;
    LastError = 0;
}

void TMCISystem::Save() {
    CheckOpen();
    if (FileName.empty()) return;
    UseNotify = UseWait = false;
    if (!recording_ && !openedFile_.empty()) {
        // Nothing recorded since the open: the sound is the opened file's.
        if (FileName != openedFile_) {
            std::string bytes;
            std::error_code error;
            if (!ReadWholeFile(openedFile_, bytes))
                error = std::make_error_code(std::errc::io_error);
            else
                error = WriteFileAtomically(FileName, bytes);
            if (error) Raise("Can not create file!\r" + FileName + ": " + error.message());
        }
        LastError = 0;
        return;
    }
    std::vector<int16_t> samples = recording_ ? recording_->Samples() : std::vector<int16_t>();
    const int frames = static_cast<int>(samples.size() / static_cast<size_t>(channels_));
    TStereoWavFileWriter writer(65536);
    try {
        writer.SetFormat(channels_, bytesPerSample_, rate_);
        writer.Open(FileName);
        std::vector<int16_t> left(static_cast<size_t>(frames)), right;
        if (channels_ == 2) right.resize(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            left[static_cast<size_t>(i)] = samples[static_cast<size_t>(i) * channels_];
            if (channels_ == 2) right[static_cast<size_t>(i)] = samples[static_cast<size_t>(i) * 2 + 1];
        }
        writer.StereoBuffer().WriteStereo(left.data(), channels_ == 2 ? right.data() : nullptr, frames);
        writer.Finish();
        writer.Close();
    } catch (const EWaveFileError& error) {
        writer.Abandon();
        Raise(error.what());
    }
    LastError = 0;
}

}  // namespace qrv
