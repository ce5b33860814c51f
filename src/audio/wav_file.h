// RIFF/WAVE PCM files: the file routines with their integer codes, and the
// exception family of the readers and writers.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv {

// Codes of the file routines.
constexpr int kWavOk = 0;
constexpr int kWavSeekFailed = -11;
constexpr int kWavOpenFailed = -12;  // also: seek failed while patching the sizes
constexpr int kWavCloseFailed = -14;
constexpr int kWavNotWave = -15;     // not RIFF WAVE, no fmt or data, not PCM, a format we refuse
constexpr int kWavReadFailed = -16;  // format block or data read failed
constexpr int kWavWriteFailed = -17;

#pragma pack(push, 1)
struct TWaveFormat {
    uint16_t FormatTag;
    uint16_t Channels;
    uint32_t SamplesPerSec;
    uint32_t AvgBytesPerSec;
    uint16_t BlockAlign;
    uint16_t BitsPerSample;
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormat) == 16);

// Format tags: integer samples, floating-point samples, and the extensible
// header whose sub-format names one of the two.
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

struct TWaveInfo {
    int32_t DataSize = 0;    // bytes of the data chunk
    int32_t DataOffset = 0;  // file offset of its first byte
    TWaveFormat Format{};    // as stored (its tag may be the extensible one)
    uint16_t Channels = 0;
    uint16_t BitsPerSample = 0;
    uint32_t SampleRate = 0;
    uint16_t BytesPerSample = 0;      // of one channel: 1 to 4, or 8 for 64-bit floats
    const void* WholeData = nullptr;  // never loaded whole here
    uint16_t SampleFormat = 0;        // kWaveFormatPcm or kWaveFormatFloat, whatever the header's form
};

enum class WavUnit { Bytes, DataBytes, Milliseconds, Frames };

// An open WAV file: a real file or an image in memory.
class WavHandle {
public:
    virtual ~WavHandle() = default;
    // Bytes read or written, or -1.
    virtual int64_t Read(void* destination, int64_t count) = 0;
    virtual int64_t Write(const void* source, int64_t count) = 0;
    // Moves to an absolute offset; the new offset or -1.
    virtual int64_t Seek(int64_t offset) = 0;
    virtual int64_t Size() = 0;
    // For a created file: moves it into place.
    virtual int Close() = 0;
    // For a created file: drops it, leaving what was at its name before.
    virtual void Abandon() { Close(); }
};
using WavHandlePtr = std::unique_ptr<WavHandle>;

// Which formats a parse accepts: those the 16-bit conversion handles (one or
// two channels; integers of 8, 16, 24 or 32 bits, floats of 32 or 64 bits;
// a plain or an extensible header), whose data is cut at the end of the
// file when the chunk claims more; or any integer PCM layout for readers
// that convert for themselves, which get the chunk's own size and see a
// short read.
enum class WavFormats { Convertible, AnyPcm };

int WavOpenRead(const std::string& name, WavHandlePtr& handle, TWaveInfo& info);
// The same parse over bytes in memory (tests, fuzzing, embedded sounds).
int WavOpenMemory(std::vector<uint8_t> bytes, WavHandlePtr& handle, TWaveInfo& info,
                  WavFormats formats = WavFormats::Convertible);
// The file is written under a temporary name and takes its own name when
// closed; WavAbandon drops it instead.
int WavCreate(const std::string& name, int channels, int bytesPerSample, uint32_t rate, WavHandlePtr& handle);
int WavPatchSizes(WavHandle& handle, int32_t dataBytes);
// The new absolute offset, or a negative code.
int64_t WavSeek(WavHandle& handle, const TWaveInfo& info, int64_t position, WavUnit unit);
// Bytes read, or a negative code; count is in unit.
int64_t WavRead(WavHandle& handle, const TWaveInfo& info, void* destination, int64_t count, WavUnit unit);
int64_t WavWrite(WavHandle& handle, const void* source, int64_t count);
int WavClose(WavHandlePtr& handle);
void WavAbandon(WavHandlePtr& handle);

// File bytes to samples: one int16 per frame for the first channel and,
// when given and the data has two channels, the second. Returns the bytes of
// int16 output per channel. 8-bit data is unsigned; any other depth is read
// as the frame's first 16-bit word of each channel.
int DecodePcmBlock(const uint8_t* source, int16_t* first, int16_t* second, int bitsPerSample, int frameSize,
                   int channels, int byteCount);
// The same for any format the parse accepts: wider integers keep their
// upper 16 bits, floats are scaled by 32,768, rounded and limited to the
// 16-bit range.
int DecodeSampleBlock(const uint8_t* source, int16_t* first, int16_t* second, const TWaveInfo& info,
                      int byteCount);
// Samples to file bytes; byteCount is the size in bytes of one channel's
// int16 input. Returns the bytes produced.
int EncodePcmBlock(const int16_t* first, const int16_t* second, uint8_t* destination, int bitsPerSample,
                   int frameSize, int channels, int byteCount);

class EWaveFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EOpenWaveError : public EWaveFileError {
public:
    using EWaveFileError::EWaveFileError;
};
class EReadWaveError : public EWaveFileError {
public:
    using EWaveFileError::EWaveFileError;
};
class ECreateWaveError : public EWaveFileError {
public:
    using EWaveFileError::EWaveFileError;
};
class EWriteWaveError : public EWaveFileError {
public:
    using EWaveFileError::EWaveFileError;
};

}  // namespace qrv
