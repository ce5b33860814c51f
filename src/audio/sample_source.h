// The two ends sound flows through: sources hand out 16-bit samples of one
// channel through a window the caller slides; receivers take blocks or
// single samples per channel.
#pragma once

#include "audio/block_list.h"
#include "audio/io_error.h"
#include "audio/wav_reader.h"
#include "audio/wav_writer.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv {

class TSampleSource {
public:
    virtual ~TSampleSource() = default;
    virtual void Start();
    virtual void Close() {}
    virtual bool Eof() { return true; }
    // The window of up to count samples, advance samples after the last one;
    // returns how many are valid (0 or less: none).
    virtual int Read(int channel, int advance, int count, const int16_t*& window);
    // The next sample of the channel; 0 after the end.
    virtual int32_t ReadSample(int channel);
    virtual int64_t Length(int channel);
    virtual int64_t CurrentPosition(int channel);

    int64_t Delivered = 0;
    int32_t SampleRate = 0;
    int32_t BytesPerSample = 0;
    int32_t Channels = 0;
    int64_t TotalSamples = 0;
};

class TWavFileSource : public TSampleSource {
public:
    TWavFileSource();
    ~TWavFileSource() override;

    void Open(const std::string& name);
    void Start() override;
    void Close() override;
    bool Eof() override;
    int Read(int channel, int advance, int count, const int16_t*& window) override;
    int64_t Length(int channel) override;
    int64_t CurrentPosition(int channel) override;

    std::unique_ptr<TWavFileReader> Reader;
    std::string FileName;

protected:
    explicit TWavFileSource(std::unique_ptr<TWavFileReader> reader);
};

class TStereoWavFileSource : public TWavFileSource {
public:
    TStereoWavFileSource();
    int Read(int channel, int advance, int count, const int16_t*& window) override;
    int64_t CurrentPosition(int channel) override;

private:
    TStereoWavFileReader& StereoReader() { return static_cast<TStereoWavFileReader&>(*Reader); }
};

// Every sample of one channel of a WAV file, and its rate; throws the
// EWaveFileError family.
std::vector<int16_t> ReadWavChannel(const std::string& path, int channel, int& sampleRate);

// G.711 µ-law, expanded to linear 16-bit (magnitudes up to 32,124).
int16_t ULawToLinear(uint8_t byte);

// Bare µ-law bytes: no header, mono, 8,000 samples per second.
class TULawFileSource : public TSampleSource {
public:
    TULawFileSource();
    ~TULawFileSource() override;

    // Throws EInOutError when the file cannot be opened.
    void Open(const std::string& name);
    void Close() override;
    bool Eof() override;
    int Read(int channel, int advance, int count, const int16_t*& window) override;

private:
    void Refill();

    int fd_ = -1;
    std::string fileName_;
    std::vector<uint8_t> raw_;
    int readIndex_ = 0;
    int avail_ = 0;
    std::vector<int16_t> output_;
};

class TSampleReceive {
public:
    virtual ~TSampleReceive() = default;
    virtual int64_t CountSamples(int64_t n);
    virtual void Start();
    virtual void Close() {}
    virtual int32_t WriteBlock(int channel, const int16_t* samples, int count);
    virtual void WriteSample(int channel, int32_t value);

    int64_t Received = 0;
    int32_t SampleRate = 0;
};

class TWavFileReceive : public TSampleReceive {
public:
    TWavFileReceive();
    // Closes (and so completes) the file; errors on the way out are lost.
    ~TWavFileReceive() override;

    void Open(const std::string& name, int rate, int channels, int bytesPerSample);
    void Start() override;
    void Close() override;
    // For a failure on the way: drops the file, what was at its name stays.
    void Abandon() { Writer->Abandon(); }
    int32_t WriteBlock(int channel, const int16_t* samples, int count) override;
    // Throws std::out_of_range for a value outside -32,768 .. 32,767.
    void WriteSample(int channel, int32_t value) override;

    std::unique_ptr<TWavFileWriter> Writer;
    std::string FileName;

protected:
    explicit TWavFileReceive(std::unique_ptr<TWavFileWriter> writer);
};

// Collects the channels separately and writes them interleaved in runs of
// at least FlushThreshold frames.
class TStereoWavFileReceive : public TWavFileReceive {
public:
    TStereoWavFileReceive();
    ~TStereoWavFileReceive() override;

    void Start() override;
    void Close() override;
    int32_t WriteBlock(int channel, const int16_t* samples, int count) override;
    void WriteSample(int channel, int32_t value) override;

    TSampleList Left;
    TSampleList Right;
    int32_t FlushThreshold;

private:
    void FlushTest();
    void WriteLists(int n);
    TStereoWavFileWriter& StereoWriter() { return static_cast<TStereoWavFileWriter&>(*Writer); }
};

}  // namespace qrv
