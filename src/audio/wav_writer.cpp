/*
 * Collects 16-bit samples in a write buffer and, on each flush, encodes them to the chosen format
 * and appends them to the file. Both kinds of writer end in WriteFrames, which keeps
 * bytesWritten_, the size that Finish() later puts into the header. The format must be set before
 * Open(), because the file is created from it.
 */
#include "audio/wav_writer.h"

#include "platform/translation.h"

#include <limits>

namespace qrv {

TWavFileWriter::TWavFileWriter(int capacity) : buffer_(std::make_unique<TWriteBuffer>(capacity)) {
    if (capacity > 0) rawBuffer_.resize(static_cast<size_t>(capacity) * 4);
    // The mono writer gives both channels of a two-channel format the same signal.
    buffer_->OnFlush = [this](const int16_t* samples, int n) { WriteFrames(samples, samples, n); };
}

// The tag picks the constructor that puts a TStereoWriteBuffer into buffer_; the cast in
// StereoBuffer() relies on that.
TWavFileWriter::TWavFileWriter(int capacity, StereoTag) {
    auto stereo = std::make_unique<TStereoWriteBuffer>(capacity);
    stereo->OnStereoFlush = [this](const int16_t* left, const int16_t* right, int n) {
        WriteFrames(left, right, n);
    };
    buffer_ = std::move(stereo);
    if (capacity > 0) rawBuffer_.resize(static_cast<size_t>(capacity) * 4);
}

TWavFileWriter::~TWavFileWriter() {
    // An exception leaving a destructor would end the program.
    try {
        Close();
    } catch (const EWaveFileError&) {
        // Close() is there for callers who must know.
    }
}

void TWavFileWriter::SetFormat(int channels, int bytesPerSample, int rate) {
    // The last test keeps the bytes per second within the header's 32-bit field.
    if (channels < 1 || channels > 2 || bytesPerSample < 1 || bytesPerSample > 2 || rate <= 0 ||
        static_cast<int64_t>(rate) * channels * bytesPerSample > std::numeric_limits<uint32_t>::max())
        throw ECreateWaveError("Unsupported wave format: " + std::to_string(channels) + " channels, " +
                               std::to_string(bytesPerSample) + " bytes per sample, " + std::to_string(rate) +
                               " Hz");
    info_ = TWaveInfo{};
    info_.DataSize = 0;
    // A plain PCM header: 12 bytes of RIFF, 24 of format chunk and 8 of data chunk header.
    info_.DataOffset = 44;
    info_.Format.FormatTag = 1;
    info_.Format.Channels = static_cast<uint16_t>(channels);
    info_.Format.SamplesPerSec = static_cast<uint32_t>(rate);
    info_.Format.AvgBytesPerSec = static_cast<uint32_t>(channels * rate * bytesPerSample);
    info_.Format.BlockAlign = static_cast<uint16_t>(channels * bytesPerSample);
    info_.Format.BitsPerSample = static_cast<uint16_t>(bytesPerSample * 8);
    info_.Channels = info_.Format.Channels;
    info_.BitsPerSample = info_.Format.BitsPerSample;
    info_.SampleRate = info_.Format.SamplesPerSec;
    info_.BytesPerSample = static_cast<uint16_t>(bytesPerSample);
}

void TWavFileWriter::Open(const std::string& name) {
    Close();
    FileName = name;
    // SetFormat refuses zero channels, so zero here means no format was set.
    if (info_.Channels == 0) throw ECreateWaveError(_("Can not create file!\r") + name);
    if (WavCreate(name, info_.Channels, info_.BytesPerSample, info_.SampleRate, handle_) < 0)
        throw ECreateWaveError(_("Can not create file!\r") + name);
    Reset();
}

void TWavFileWriter::Reset() {
    bytesWritten_ = 0;
    buffer_->Clear();
}

void TWavFileWriter::WriteFrames(const int16_t* left, const int16_t* right, int n) {
    if (!handle_) throw EOpenWaveError(_("Not open file!"));
    int frame = info_.BytesPerSample * info_.Channels;
    int produced =
        EncodePcmBlock(left, right, rawBuffer_.data(), info_.BitsPerSample, frame, info_.Channels, n * 2);
    int64_t written = WavWrite(*handle_, rawBuffer_.data(), produced);
    // Counted before the throw, so a short write still leaves bytesWritten_ at what really reached
    // the file.
    if (written > 0) bytesWritten_ += static_cast<int32_t>(written);
    if (written < produced) throw EWriteWaveError(_("Write file error!\r") + FileName);
}

void TWavFileWriter::Finish() {
    if (!handle_) return;
    // The flush comes first because it can still raise bytesWritten_, which the next step stores.
    buffer_->Flush();
    if (WavPatchSizes(*handle_, bytesWritten_) < 0)
        throw EWriteWaveError(_("Write head file error!\r") + FileName);
}

void TWavFileWriter::Close() {
    // Does not flush: samples still in the buffer are not written unless Finish() ran before. A
    // second call does nothing.
    if (!handle_) return;
    if (WavClose(handle_) < 0) throw EWriteWaveError(_("Write file error!\r") + FileName);
}

void TWavFileWriter::Abandon() {
    WavAbandon(handle_);
}

TStereoWavFileWriter::TStereoWavFileWriter(int capacity) : TWavFileWriter(capacity, StereoTag{}) {}

}  // namespace qrv
