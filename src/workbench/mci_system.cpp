/*
 * Plays, records and saves one sound at a time behind the commands and flags of an MCI device,
 * with pipelines doing the work. Open finds the file's format and length and gets a pipeline, if
 * possible one kept from an earlier sound. Play hands it the part to play, or builds a padded copy
 * for a slowed part of a WAV file; StartRecording gives the pipeline up and gathers samples, which
 * Save writes. Play uses up the from, to and speed settings, so they must be set anew for each
 * play. Failed opens, plays, recordings and saves go through Raise, which notes the error and
 * throws.
 */
#include "workbench/mci_system.h"

#include "audio/sample_source.h"
#include "audio/wav_reader.h"
#include "audio/wav_writer.h"
#include "platform/atomic_file.h"
#include "platform/gst_audio.h"
#include "platform/paths.h"
#include "platform/translation.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>

namespace qrv {

namespace {
// DeviceTypeName() indexes this by the enum's value, so the order must follow MCIDeviceType and a
// value must lie in 0 ... 12.
constexpr const char* kTypeNames[] = {"",        "AVIVideo",  "CDAudio",  "DAT",     "DigitalVideo",
                                      "MMMovie", "Other",     "Overlay",  "Scanner", "Sequencer",
                                      "VCR",     "Videodisc", "WaveAudio"};
uint16_t g_nextDevice = 1;

// A private scratch folder for one file, removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder() {
        GError* error = nullptr;
        gchar* made = g_dir_make_tmp("qrv-slow-XXXXXX", &error);
        if (!made) {
            std::string why = error && error->message ? error->message : "unknown error";
            if (error) g_error_free(error);
            throw EAudioDeviceError(_("Can not make a sound copy: ") + why);
        }
        path_ = made;
        g_free(made);
    }
    ~ScratchFolder() { Remove(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string File() const { return path_ + "/slow.wav"; }
    // The pipeline holds the file open: its name can go at once.
    void Remove() {
        // An empty path marks the folder as gone, so the destructor does nothing after an early
        // Remove().
        if (path_.empty()) return;
        ::unlink(File().c_str());
        ::rmdir(path_.c_str());
        path_.clear();
    }

private:
    std::string path_;
};
}  // namespace

// A slowed play's own pipeline over its copy of the part.
struct TMCISystem::SlowCopy {
    std::unique_ptr<FilePlayback> playback;
};

const char* DeviceTypeName(MCIDeviceType type) {
    return kTypeNames[static_cast<int>(type)];
}

TMCISystem::TMCISystem() : alive_(std::make_shared<bool>(true)) {}

// The flag falls before the pipelines go, so a completion callback that runs during the teardown
// sees false and leaves the object alone. A notice still queued later finds its weak pointer
// expired.
TMCISystem::~TMCISystem() {
    *alive_ = false;
    slowCopy_.reset();
    playback_.reset();
    idle_.clear();
    recording_.reset();
}

void TMCISystem::Raise(const std::string& text) {
    LastError = 1;
    errorText_ = text;
    // Callers count on this throw: nothing after a Raise() runs. The thrown text is cut to 255
    // bytes, while errorText_ keeps it whole.
    throw EMCIDeviceError(ErrorMessage());
}

std::string TMCISystem::ErrorMessage() const {
    if (LastError == 0) return "The specified command was carried out.";
    return errorText_.empty() ? "Unknown error!" : errorText_.substr(0, 255);
}

void TMCISystem::CheckOpen() const {
    if (!Opened) throw EMCIDeviceError(_("MCI device not open."));
}

// Play and record notify unless told otherwise, once.
bool TMCISystem::NotifyThisCommand() {
    // Notify counts only when UseNotify was set for this command.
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
    // Built in a local: playback_ and Opened change only when nothing can raise any more, so a
    // failed open leaves the device closed.
    std::unique_ptr<FilePlayback> playback;
    bool isWave = false;
    if (!newElement) {
        if (!FileExists(FileName)) Raise("The specified file was not found: " + FileName);
        // A WAV file's own header gives the format to record in and an exact length.
        TWavFileReader reader(0);
        isWave = true;
        try {
            reader.Open(FileName);
        } catch (const EWaveFileError&) {
            // Not an error yet: a file that the WAV reader refuses is tried with the pipeline,
            // which may know its format.
            isWave = false;
        }
        if (isWave) {
            rate_ = reader.SampleRate();
            channels_ = reader.Channels();
            // What is recorded is 16-bit, whatever a wider file held.
            bytesPerSample_ = reader.BytesPerSample() == 1 ? 1 : 2;
            // The count is widened to 64 bits before it is multiplied. 33075 samples at 22050 Hz
            // give 1500 ms; a rate of 0 gives length 0 instead of a division by zero.
            lengthMs_ = rate_ > 0 ? static_cast<int64_t>(reader.SampleCount()) * 1000 / rate_ : 0;
        }
        // A WAV file without samples gets no pipeline, and Play() then ends at once.
        if (!isWave || lengthMs_ > 0) {
            try {
                // A WAV file's length is known: its pipeline prerolls on its own time.
                playback = TakeIdle();
                if (playback)
                    playback->Load(FileName, !isWave);
                else
                    playback = std::make_unique<FilePlayback>(FileName, !isWave);
            } catch (const EAudioDeviceError& error) {
                Raise(error.what());
            }
            // The other formats have their length from the pipeline; a negative answer counts as
            // 0.
            if (!isWave) lengthMs_ = std::max<int64_t>(0, playback->DurationMs());
        }
    }
    slowCopy_.reset();
    playback_ = std::move(playback);
    isWave_ = !newElement && isWave;
    openedFile_ = newElement ? std::string() : FileName;
    recording_.reset();
    Opened = true;
    LastError = 0;
    DeviceID = g_nextDevice++;
    // Close() takes a DeviceID of 0 for "not open", so the 16-bit counter skips it when it wraps:
    // after 65535 comes 1.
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
            // The callback owns the notice and frees it even when the device is gone.
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            auto alive = pending->alive.lock();
            if (alive && *alive && pending->device->OnNotify) pending->device->OnNotify(*pending->device);
        },
        new Pending{alive_, this});
}

// Building a pipeline and connecting its sink cost more than the file's own
// opening (tens of milliseconds with PulseAudio): a closed file's pipeline is
// kept for the next one.
void TMCISystem::KeepIdle() {
    if (!playback_) return;
    playback_->Unload();
    // The move leaves playback_ empty, so the device has no pipeline until Open() gives it one. Of
    // three kept ones the oldest is dropped.
    idle_.push_back(std::move(playback_));
    if (idle_.size() > 2) idle_.erase(idle_.begin());
}

// A kept pipeline for the sink of the settings, one that has settled first;
// none when a new one would not wait.
std::unique_ptr<FilePlayback> TMCISystem::TakeIdle() {
    const std::string sink = AudioSinkDescription();
    // After a change of the sink setting, the pipelines built for another sink are of no use and
    // go.
    std::erase_if(idle_, [&](const std::unique_ptr<FilePlayback>& kept) { return kept->Sink() != sink; });
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if (!(*it)->Settled()) continue;
        std::unique_ptr<FilePlayback> taken = std::move(*it);
        idle_.erase(it);
        return taken;
    }
    // Only one pipeline, still settling: a second one is built.
    if (idle_.size() < 2) return nullptr;
    // Both are still settling; the front one was put aside first and has had the most time.
    std::unique_ptr<FilePlayback> taken = std::move(idle_.front());
    idle_.erase(idle_.begin());
    return taken;
}

void TMCISystem::Close() {
    Playing = Recording = false;
    if (DeviceID == 0) return;
    slowCopy_.reset();
    KeepIdle();
    if (recording_) recording_->Stop();
    Opened = false;
    DeviceID = 0;
}

int64_t TMCISystem::GetLength() {
    CheckOpen();
    // While a new recording is still shorter than the sound before it, the old length stands;
    // Stop() then sets the recorded one.
    if (recording_) return std::max(lengthMs_, recording_->RecordedMs());
    return lengthMs_;
}

int64_t TMCISystem::GetPosition() {
    if (!Opened) return 0;
    if (Recording && recording_) return recording_->RecordedMs();
    if (Playing && throughPipeline_ && slowCopy_ && !slowCopy_->playback->Ended()) {
        int64_t position = slowCopy_->playback->PositionMs();
        // The copy starts at the part, so its position is shifted: a part from 1000 ms with the
        // copy at 200 gives 1200. The cap hides the silence at the copy's end. A negative position
        // leaves the last known one.
        if (position >= 0) positionMs_ = std::min(slowFromMs_ + position, playEndMs_);
    } else if (Playing && throughPipeline_ && playback_ && !slowCopy_ && !playback_->Ended()) {
        int64_t position = playback_->PositionMs();
        if (position >= 0) positionMs_ = std::min(position, lengthMs_);
    }
    return positionMs_;
}

void TMCISystem::Rewind() {
    CheckOpen();
    positionMs_ = 0;
    slowCopy_.reset();
    if (playback_) playback_->Stop();
}

void TMCISystem::Play() {
    CheckOpen();
    // With no part asked for, a play that would start at the very end starts over instead.
    if (AutoRewind && !UseFrom && !UseTo && GetPosition() == GetLength()) Rewind();
    int64_t from = UseFrom ? StartPos : positionMs_;
    int64_t to = UseTo ? EndPos : -1;
    UseFrom = UseTo = false;
    const double speed = Speed;
    // Reset before the pipeline is asked for anything, so a play that fails does not slow the next
    // one.
    Speed = 1.0;
    bool notify = NotifyThisCommand();
    // Nothing to hear (an empty file, or a part that ends before it
    // starts): the play ends at once where it stands.
    const bool emptyPart = to >= 0 && to < from;
    throughPipeline_ = playback_ && !emptyPart;
    if (!throughPipeline_) {
        slowCopy_.reset();
        if (playback_) playback_->Stop();
        // From 900 to 400 in a sound of 1500 ms leaves the position at 900; with no pipeline at
        // all it goes to the end.
        positionMs_ = emptyPart ? std::clamp<int64_t>(from, 0, lengthMs_) : lengthMs_;
        Playing = true;
        LastError = 0;
        if (notify && OnNotify) NotifyLater();
        return;
    }
    playEndMs_ = to >= 0 ? std::min<int64_t>(to, lengthMs_) : lengthMs_;
    std::weak_ptr<bool> alive = alive_;
    slowCopy_.reset();
    try {
        FilePlayback* player = playback_.get();
        int64_t playFrom = from, playTo = to;
        // The copy is cut from samples that ReadWavChannel() reads, so only WAV files get one.
        // Other files, and speeds outside the range, go to the main pipeline with the speed as
        // given.
        if (speed != 1.0 && isWave_ && speed >= FilePlayback::kMinSpeed && speed <= FilePlayback::kMaxSpeed) {
            slowCopy_ = PaddedCopy(from, playEndMs_);
            slowFromMs_ = std::max<int64_t>(0, from);
            player = slowCopy_->playback.get();
            playFrom = 0;
            // The copy holds just the part, so it runs to its own end; a stop at the part's end
            // would cut off the silence it was made for.
            playTo = -1;
        }
        if (playTo >= lengthMs_) playTo = -1;  // to the end, whatever the header rounded
        player->Play(
            playFrom, playTo,
            [this, alive, notify, player] {
                if (alive.expired() || !*alive.lock()) return;
                // The asked end, not the pipeline's position, which for a slowed copy lies in the
                // added silence.
                positionMs_ = playEndMs_;
                if (!player->LastErrorText().empty()) {
                    LastError = 1;
                    errorText_ = player->LastErrorText();
                }
                if (notify && OnNotify) OnNotify(*this);
            },
            speed);
    } catch (const EAudioDeviceError& error) {
        // A copy left here would have GetPosition() ask a play that never started.
        slowCopy_.reset();
        Raise(error.what());
    }
    positionMs_ = from;
    Playing = true;
    LastError = 0;
}

void TMCISystem::StartRecording() {
    CheckOpen();
    // Only the length of the range matters: from 500 to 2000 gives a limit of 1500 ms. Without an
    // end, -1 is passed.
    int64_t limit = UseTo ? EndPos - (UseFrom ? StartPos : 0) : -1;
    UseFrom = UseTo = false;
    // Called for its side effect: it uses up UseNotify and UseWait.
    NotifyThisCommand();
    slowCopy_.reset();
    // The recording takes the place of the opened sound, so Play() has no pipeline from here until
    // the next Open().
    KeepIdle();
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

int64_t TMCISystem::RecordedMs() const {
    // -1 tells "nothing heard yet" from a recording that is 0 ms long.
    if (!Recording || !recording_ || !recording_->Heard()) return -1;
    return recording_->RecordedMs();
}

void TMCISystem::Stop() {
    CheckOpen();
    if (Recording && recording_) {
        recording_->Stop();
        lengthMs_ = recording_->RecordedMs();
        positionMs_ = lengthMs_;
    }
    if (Playing && playback_) {
        // Read before the pipeline stops and the slowed copy goes, since GetPosition() asks them
        // where the play stands.
        positionMs_ = GetPosition();
        playback_->Stop();
    }
    slowCopy_.reset();
    Playing = Recording = false;
    UseNotify = UseWait = false;
    LastError = 0;
}

// scaletempo keeps back the last few tens of milliseconds of its input when
// the stream ends, so a slowed play runs over a copy of the part (in a scratch
// folder, unnamed once opened) with silence after it: the word is heard to its end.
std::unique_ptr<TMCISystem::SlowCopy> TMCISystem::PaddedCopy(int64_t fromMs, int64_t toMs) {
    constexpr int kPadMs = 150;
    int rate = 0;
    std::vector<int16_t> left = ReadWavChannel(openedFile_, 0, rate), right;
    if (channels_ == 2) right = ReadWavChannel(openedFile_, 1, rate);
    if (rate <= 0) throw EAudioDeviceError(_("Can not open file!\r") + openedFile_);
    // Times outside the sound are brought to its nearest end. 250 ms at 22050 Hz is frame 5512.
    auto frame = [&](int64_t ms) {
        return static_cast<size_t>(
            std::clamp<int64_t>(ms * rate / 1000, 0, static_cast<int64_t>(left.size())));
    };
    const size_t first = frame(fromMs), last = std::max(first, frame(toMs));
    const size_t pad = static_cast<size_t>(rate) * kPadMs / 1000;
    std::vector<int16_t> partLeft(left.begin() + static_cast<long>(first),
                                  left.begin() + static_cast<long>(last));
    partLeft.resize(partLeft.size() + pad, 0);
    std::vector<int16_t> partRight;
    if (channels_ == 2) {
        partRight.assign(right.begin() + static_cast<long>(first), right.begin() + static_cast<long>(last));
        // WriteStereo() gets one frame count for both channels, so the right one is padded to the
        // left one's length.
        partRight.resize(partLeft.size(), 0);
    }
    // When a step below throws, the destructor takes the file and its folder away.
    ScratchFolder scratch;
    try {
        TStereoWavFileWriter writer(65536);
        writer.SetFormat(channels_, 2, rate);
        writer.Open(scratch.File());
        writer.StereoBuffer().WriteStereo(partLeft.data(), channels_ == 2 ? partRight.data() : nullptr,
                                          static_cast<int>(partLeft.size()));
        writer.Finish();
        writer.Close();
    } catch (const EWaveFileError& error) {
        throw EAudioDeviceError(error.what());
    }
    auto copy = std::make_unique<SlowCopy>();
    copy->playback = std::make_unique<FilePlayback>(scratch.File());
    // Only after the pipeline is built: before that it would find no file under the name.
    scratch.Remove();
    return copy;
}

void TMCISystem::Save() {
    CheckOpen();
    if (FileName.empty()) return;
    UseNotify = UseWait = false;
    if (!recording_ && !openedFile_.empty()) {
        // Nothing recorded since the open: the sound is the opened file's.
        if (FileName != openedFile_) {
            // The bytes are copied as they are, so the file keeps its format, even one that is not
            // WAV. Under the opened name there is nothing to write.
            std::string bytes;
            std::error_code error;
            if (!ReadBoundedFile(openedFile_, FileKind::Sound, bytes))
                error = std::make_error_code(std::errc::io_error);
            else
                error = WriteFileAtomically(FileName, bytes);
            if (error) Raise("Can not create file!\r" + FileName + ": " + error.message());
        }
        LastError = 0;
        return;
    }
    // With neither a recording nor an opened file this goes on with no samples and writes a sound
    // of length 0 in the format set by Open().
    std::vector<int16_t> samples = recording_ ? recording_->Samples() : std::vector<int16_t>();
    const int frames = static_cast<int>(samples.size() / static_cast<size_t>(channels_));
    TStereoWavFileWriter writer(65536);
    try {
        writer.SetFormat(channels_, bytesPerSample_, rate_);
        writer.Open(FileName);
        std::vector<int16_t> left(static_cast<size_t>(frames)), right;
        if (channels_ == 2) right.resize(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            // Stereo samples lie interleaved: 8 samples are 4 frames, with the left channel at
            // even and the right at odd indexes.
            left[static_cast<size_t>(i)] = samples[static_cast<size_t>(i) * channels_];
            if (channels_ == 2) right[static_cast<size_t>(i)] = samples[static_cast<size_t>(i) * 2 + 1];
        }
        writer.StereoBuffer().WriteStereo(left.data(), channels_ == 2 ? right.data() : nullptr, frames);
        writer.Finish();
        writer.Close();
    } catch (const EWaveFileError& error) {
        // Has to come before Raise(), which does not return.
        writer.Abandon();
        Raise(error.what());
    }
    LastError = 0;
}

}  // namespace qrv
