// Reading WAV files as 16-bit samples through a sliding window.
#pragma once

#include "audio/sample_buffers.h"
#include "audio/wav_file.h"

#include <string>
#include <vector>

namespace qrv {

class TWavFileReader {
public:
    // capacity in sample frames (the program passes 65,536)
    explicit TWavFileReader(int capacity);
    virtual ~TWavFileReader();
    TWavFileReader(const TWavFileReader&) = delete;
    TWavFileReader& operator=(const TWavFileReader&) = delete;

    // Throws EOpenWaveError "Can not open file!" CR name.
    void Open(const std::string& name);
    // The same over a file image in memory; name is for messages.
    void OpenMemory(const std::string& name, std::vector<uint8_t> bytes);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    virtual void Reset();
    virtual bool Eof() const;

    int Channels() const { return info_.Channels; }
    int BytesPerSample() const { return info_.BytesPerSample; }
    int SampleRate() const { return static_cast<int>(info_.SampleRate); }
    int BitsPerSample() const { return info_.BitsPerSample; }
    int SampleCount() const;
    // The sample frame at the start of the current window.
    int Position() const;
    void SeekSample(int frame);
    const TWaveInfo& Info() const { return info_; }

    TReadBuffer Buffer;
    std::string FileName;

protected:
    int FrameSize() const { return info_.BytesPerSample * info_.Channels; }
    // Reads up to count data bytes at the file's current position.
    int ReadBytes(uint8_t* destination, int count);
    // Reads up to count data bytes of the channel's own stream.
    int ReadChannelBytes(int channel, uint8_t* destination, int count);
    void AfterOpen(int code);
    // raw, grown to hold frames whole frames of the open file.
    uint8_t* RawSpace(std::vector<uint8_t>& raw, int frames) const;

    WavHandlePtr handle_;
    TWaveInfo info_;
    std::vector<uint8_t> rawBuffer_;
    int32_t bytesRead_ = 0;
    int32_t rightBytesRead_ = 0;
};

// Both channels, each through its own window and read position.
class TStereoWavFileReader : public TWavFileReader {
public:
    explicit TStereoWavFileReader(int capacity);
    void Reset() override;
    bool Eof() const override;
    int RightPosition() const;

    TReadBuffer RightBuffer;

private:
    std::vector<uint8_t> rightRawBuffer_;
};

}  // namespace qrv
