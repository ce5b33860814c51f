// Writing 16-bit samples into WAV files. Order: SetFormat, Open, writes,
// Finish, Close; destroying the writer closes the file without Finish, and
// Abandon drops it.
#pragma once

#include "audio/sample_buffers.h"
#include "audio/wav_file.h"

#include <memory>
#include <string>
#include <vector>

namespace qrv {

class TWavFileWriter {
public:
    explicit TWavFileWriter(int capacity);
    virtual ~TWavFileWriter();
    TWavFileWriter(const TWavFileWriter&) = delete;
    TWavFileWriter& operator=(const TWavFileWriter&) = delete;

    // One or two channels of one or two bytes; anything else is refused
    // with ECreateWaveError.
    void SetFormat(int channels, int bytesPerSample, int rate);
    // Throws ECreateWaveError "Can not create file!" CR name.
    void Open(const std::string& name);
    virtual void Reset();
    // Flushes and writes the sizes into the header.
    void Finish();
    // The file takes its name only now (it is written under a temporary
    // one); throws EWriteWaveError when that fails.
    void Close();
    // Drops the file being written: what was at its name stays.
    void Abandon();
    bool IsOpen() const { return handle_ != nullptr; }
    int Channels() const { return info_.Channels; }
    int SampleRate() const { return static_cast<int>(info_.SampleRate); }
    int32_t BytesWritten() const { return bytesWritten_; }

    TWriteBuffer& Buffer() { return *buffer_; }
    std::string FileName;

protected:
    struct StereoTag {};
    TWavFileWriter(int capacity, StereoTag);
    // Encodes and writes n frames; right may be the same as left.
    void WriteFrames(const int16_t* left, const int16_t* right, int n);

    std::unique_ptr<TWriteBuffer> buffer_;
    WavHandlePtr handle_;
    TWaveInfo info_;
    std::vector<uint8_t> rawBuffer_;
    int32_t bytesWritten_ = 0;
};

class TStereoWavFileWriter : public TWavFileWriter {
public:
    explicit TStereoWavFileWriter(int capacity);
    TStereoWriteBuffer& StereoBuffer() { return static_cast<TStereoWriteBuffer&>(*buffer_); }
};

}  // namespace qrv
