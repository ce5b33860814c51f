/*
 * Reads and writes WAV data through handles that hide whether the bytes lie in a file or in
 * memory, and converts between the stored sample formats and 16-bit samples. Opening parses the
 * header into a TWaveInfo and leaves the handle at the first sample; seeking, reading and decoding
 * then depend on that record. Creating writes a header with an empty data size, so the samples
 * follow it and WavPatchSizes fills in the real sizes before the close. A created file takes
 * effect when its handle is closed or destroyed, and giving it up therefore needs WavAbandon.
 */
#include "audio/wav_file.h"

#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace qrv {

namespace {

class FileHandle : public WavHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    // The descriptor is fetched before output is moved from, which holds because fd_ is declared
    // ahead of output_.
    explicit FileHandle(std::unique_ptr<AtomicOutput> output)
        : fd_(output->Fd()), output_(std::move(output)) {}
    // Destroying an open handle of a created file commits it, just as Close does; a failure path
    // has to call Abandon first.
    ~FileHandle() override { Close(); }

    // Goes on after short reads, so a result below count means the end of the file. An error gives
    // -1 even if some bytes had already arrived.
    int64_t Read(void* destination, int64_t count) override {
        auto* out = static_cast<uint8_t*>(destination);
        int64_t done = 0;
        while (done < count) {
            ssize_t n = ::read(fd_, out + done, static_cast<size_t>(count - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (n == 0) break;
            done += n;
        }
        return done;
    }
    int64_t Write(const void* source, int64_t count) override {
        const auto* in = static_cast<const uint8_t*>(source);
        int64_t done = 0;
        while (done < count) {
            ssize_t n = ::write(fd_, in + done, static_cast<size_t>(count - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                // Bytes already written are reported as a short count, so a caller must compare
                // the result with what it asked for and not just look for -1.
                return done > 0 ? done : -1;
            }
            done += n;
        }
        return done;
    }
    int64_t Seek(int64_t offset) override { return ::lseek(fd_, offset, SEEK_SET); }
    int64_t Size() override {
        struct stat info {};
        return ::fstat(fd_, &info) == 0 ? info.st_size : -1;
    }
    int Close() override {
        if (fd_ < 0) return kWavOk;
        const int fd = fd_;
        // Cleared before anything can fail, so a second Close, such as the destructor's, does
        // nothing.
        fd_ = -1;
        // The descriptor of a created file is left to output_; only one opened for reading is
        // closed directly.
        if (output_) return output_->Commit() ? kWavCloseFailed : kWavOk;
        return ::close(fd) == 0 ? kWavOk : kWavCloseFailed;
    }
    void Abandon() override {
        if (!output_) {
            Close();
            return;
        }
        // Keeps the destructor's Close from committing the file that is being dropped.
        fd_ = -1;
        output_->Abandon();
    }

private:
    int fd_;
    std::unique_ptr<AtomicOutput> output_;  // a created file
};

class MemoryHandle : public WavHandle {
public:
    explicit MemoryHandle(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t Read(void* destination, int64_t count) override {
        // After a seek past the end this is negative, and the read below yields 0 bytes, as it
        // would for a file.
        int64_t left = static_cast<int64_t>(bytes_.size()) - at_;
        int64_t n = count < left ? count : left;
        if (n <= 0) return 0;
        std::memcpy(destination, bytes_.data() + at_, static_cast<size_t>(n));
        at_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return -1; }
    int64_t Seek(int64_t offset) override {
        if (offset < 0) return -1;
        at_ = offset;
        return at_;
    }
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
    int Close() override { return kWavOk; }

private:
    std::vector<uint8_t> bytes_;
    int64_t at_ = 0;
};

uint32_t Le32(const uint8_t* p) {
    // The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would
    // overflow an int. The bytes 44 AC 00 00 give 0xAC44, or 44,100.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// A chunk as its header states it; nothing here promises that size bytes really follow start.
struct Chunk {
    char id[4];
    uint32_t size;
    int64_t start;  // offset of its first content byte
};

// Reads the chunk header at offset; false when fewer than 8 bytes remain.
bool ReadChunkHeader(WavHandle& handle, int64_t offset, int64_t end, Chunk& chunk) {
    // Failed seeks and short reads count as no chunk too, so a search simply ends there.
    if (offset + 8 > end || handle.Seek(offset) != offset) return false;
    uint8_t header[8];
    if (handle.Read(header, 8) != 8) return false;
    std::memcpy(chunk.id, header, 4);
    chunk.size = Le32(header + 4);
    chunk.start = offset + 8;
    return true;
}

// Walks the chunks from offset (each padded to an even length) to the one
// named id. The chunk must lie wholly inside the file.
int FindChunk(WavHandle& handle, int64_t offset, int64_t end, const char* id, Chunk& chunk,
              bool mayRunPast = false) {
    while (ReadChunkHeader(handle, offset, end, chunk)) {
        // A chunk starting at 20 with size 17 is followed by one pad byte, so the next header is
        // at 38. The sum is made in 64 bits and always moves forward, so a huge size cannot wrap
        // round and the walk ends.
        int64_t next = chunk.start + chunk.size + (chunk.size & 1);
        if (std::memcmp(chunk.id, id, 4) == 0) {
            // A match that runs past the end fails the search at once instead of trying later
            // chunks, unless the caller deals with the excess itself.
            return chunk.start + chunk.size <= end || mayRunPast ? kWavOk : kWavNotWave;
        }
        offset = next;
    }
    return kWavNotWave;
}

// The sub-format GUID of an extensible header: its first two bytes are the
// plain format tag, the rest is the fixed tail 0000-0010-8000-00AA00389B71.
constexpr uint8_t kSubFormatTail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// Only what the conversions handle: one or two channels; integers of 1 to
// 32 bits in containers of 1 to 4 bytes, or floats of 4 or 8 bytes; a
// consistent block alignment and a rate.
bool FormatIsUsable(const TWaveFormat& format, uint16_t sampleFormat) {
    if (format.Channels < 1 || format.Channels > 2 || format.SamplesPerSec == 0) return false;
    const int bits = format.BitsPerSample;
    if (sampleFormat == kWaveFormatFloat) {
        if (bits != 32 && bits != 64) return false;
    } else if (bits < 1 || bits > 32) {
        return false;
    }
    // Bits are rounded up to whole bytes: 24-bit stereo needs 2 * 3 = 6, and 12-bit mono needs 2.
    // The decoders step through the data by this size.
    return format.BlockAlign == format.Channels * ((bits + 7) / 8);
}

// RIFF layout: "RIFF" size "WAVE", then chunks of id (4) size (4 LE) data,
// each padded to an even length; "fmt " holds at least the 16-byte PCM
// format block (40 bytes in the extensible form), "data" follows it
// somewhere after.
int ParseHeader(WavHandle& handle, TWaveInfo& info, WavFormats formats) {
    // Cleared first, so a failed parse leaves no values of an earlier file behind.
    info = TWaveInfo{};
    int64_t end = handle.Size();
    uint8_t riff[12];
    // The size test also catches the -1 of a failed Size().
    if (end < 12 || handle.Seek(0) != 0 || handle.Read(riff, 12) != 12) return kWavNotWave;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return kWavNotWave;

    Chunk fmt;
    if (int rc = FindChunk(handle, 12, end, "fmt ", fmt)) return rc;
    if (fmt.size < 16) return kWavReadFailed;
    uint8_t block[40];
    // A block between 16 and 39 bytes is read as the plain 16; the longer part matters only for
    // the extensible form, which is refused below when it is short.
    const int64_t blockSize = fmt.size >= 40 ? 40 : 16;
    if (handle.Seek(fmt.start) != fmt.start || handle.Read(block, blockSize) != blockSize)
        return kWavReadFailed;
    info.Format = {Le16(block),     Le16(block + 2),  Le32(block + 4),
                   Le32(block + 8), Le16(block + 12), Le16(block + 14)};
    uint16_t sampleFormat = info.Format.FormatTag;
    if (sampleFormat == kWaveFormatExtensible) {
        // The extension: its size (22), the valid bits, the speaker mask and
        // the sub-format. Valid bits fewer than the container's are the
        // upper ones, so the container decides how a sample is read.
        if (blockSize < 40 || Le16(block + 16) < 22 || std::memcmp(block + 26, kSubFormatTail, 14) != 0)
            return kWavNotWave;
        sampleFormat = Le16(block + 24);
    }
    const bool any = formats == WavFormats::AnyPcm;
    if (any) {
        // Channels and BlockAlign must not be 0 here, because BytesPerSample is found by dividing
        // one by the other. The other branch gets the same guarantee from FormatIsUsable.
        if (sampleFormat != kWaveFormatPcm || info.Format.Channels == 0 || info.Format.BlockAlign == 0)
            return kWavNotWave;
    } else if ((sampleFormat != kWaveFormatPcm && sampleFormat != kWaveFormatFloat) ||
               !FormatIsUsable(info.Format, sampleFormat)) {
        return kWavNotWave;
    }
    info.SampleFormat = sampleFormat;
    info.Channels = info.Format.Channels;
    info.BitsPerSample = info.Format.BitsPerSample;
    info.SampleRate = info.Format.SamplesPerSec;
    info.BytesPerSample = static_cast<uint16_t>(info.Format.BlockAlign / info.Format.Channels);

    Chunk data;
    int64_t afterFmt = fmt.start + fmt.size + (fmt.size & 1);
    // Starts behind the format chunk, so a data chunk ahead of it is not found. Running past the
    // end is allowed because the size is dealt with next; with AnyPcm it stays as the header
    // states it.
    if (int rc = FindChunk(handle, afterFmt, end, "data", data, true)) return rc;
    int64_t dataSize = data.size;
    if (!any && data.start + dataSize > end) {
        // Streamed writers (espeak-ng --stdout) and cut recordings claim more
        // than the file holds: the data ends at the last whole frame there is.
        const int64_t frame = info.Format.BlockAlign;
        // With 1,002 bytes left and frames of 4, the division drops the odd 2 bytes and leaves
        // 1,000.
        dataSize = (end - data.start) / frame * frame;
    }
    // Both values go into 32-bit signed fields, so this must come before the casts.
    if (dataSize > INT32_MAX || data.start > INT32_MAX) return kWavNotWave;
    info.DataSize = static_cast<int32_t>(dataSize);
    info.DataOffset = static_cast<int32_t>(data.start);
    if (handle.Seek(data.start) != data.start) return kWavSeekFailed;
    return kWavOk;
}

// On failure the handle is closed and reset, so callers get either a parsed header or a null
// handle with an error code.
int FinishOpen(WavHandlePtr& handle, TWaveInfo& info, WavFormats formats = WavFormats::Convertible) {
    int rc = ParseHeader(*handle, info, formats);
    if (rc != kWavOk) {
        handle->Close();
        handle.reset();
    }
    return rc;
}

int64_t ToBytes(const TWaveInfo& info, int64_t value, WavUnit unit) {
    int64_t frame = static_cast<int64_t>(info.BytesPerSample) * info.Channels;
    switch (unit) {
        case WavUnit::Bytes:
        // Both are plain byte counts; they differ only in WavSeek, where Bytes counts from the
        // start of the file and DataBytes from the first sample.
        case WavUnit::DataBytes: return value;
        case WavUnit::Frames: return value * frame;
        case WavUnit::Milliseconds: {
            // rounded up to a whole frame
            int64_t frames = (value * info.SampleRate + 999) / 1000;
            return frames * frame;
        }
    }
    return value;
}

}  // namespace

int WavOpenRead(const std::string& name, WavHandlePtr& handle, TWaveInfo& info) {
    // Lets go of a handle the caller still held, so it is null if the open fails.
    handle.reset();
    std::error_code error;
    const int fd = OpenBoundedFile(name, FileKind::Sound, error);
    if (fd < 0) return kWavOpenFailed;
    handle = std::make_unique<FileHandle>(fd);
    return FinishOpen(handle, info);
}

int WavOpenMemory(std::vector<uint8_t> bytes, WavHandlePtr& handle, TWaveInfo& info, WavFormats formats) {
    handle = std::make_unique<MemoryHandle>(std::move(bytes));
    return FinishOpen(handle, info, formats);
}

int WavCreate(const std::string& name, int channels, int bytesPerSample, uint32_t rate,
              WavHandlePtr& handle) {
    handle.reset();
    auto output = std::make_unique<AtomicOutput>(name, AtomicSync::Unsynced);
    if (output->Fd() < 0) return kWavOpenFailed;
    handle = std::make_unique<FileHandle>(std::move(output));
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    // The bytes that follow this field while there is no sound: 4 for WAVE, 24 for the format
    // chunk and 8 for the data chunk's header. WavPatchSizes adds the data to the same 36.
    PutLe32(header + 4, 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, 1);
    PutLe16(header + 22, static_cast<uint16_t>(channels));
    PutLe32(header + 24, rate);
    // Bytes per second: 2 channels at 44,100 with 2 bytes each give 176,400.
    PutLe32(header + 28, static_cast<uint32_t>(channels) * rate * static_cast<uint32_t>(bytesPerSample));
    PutLe16(header + 32, static_cast<uint16_t>(channels * bytesPerSample));
    PutLe16(header + 34, static_cast<uint16_t>(bytesPerSample * 8));
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, 0);
    if (handle->Write(header, 44) != 44) {
        // Simply resetting the handle would commit the broken file through its destructor.
        WavAbandon(handle);
        return kWavWriteFailed;
    }
    return kWavOk;
}

// Rewrites the two size fields at offsets 4 and 40, which fits only the 44-byte header WavCreate
// writes. For 1,000 data bytes they become 1,036 and 1,000. The position is left at 44, the first
// sample, so this belongs after the last write.
int WavPatchSizes(WavHandle& handle, int32_t dataBytes) {
    uint8_t field[4];
    if (handle.Seek(4) != 4) return kWavOpenFailed;
    PutLe32(field, static_cast<uint32_t>(dataBytes) + 36);
    if (handle.Write(field, 4) != 4) return kWavWriteFailed;
    if (handle.Seek(40) != 40) return kWavOpenFailed;
    PutLe32(field, static_cast<uint32_t>(dataBytes));
    if (handle.Write(field, 4) != 4) return kWavWriteFailed;
    return kWavOk;
}

int64_t WavSeek(WavHandle& handle, const TWaveInfo& info, int64_t position, WavUnit unit) {
    int64_t offset = ToBytes(info, position, unit);
    // Frame 100 of a 16-bit stereo file with its data at 44 lies at 100 * 4 + 44 = 444. That
    // offset in the file is also what is returned, not a position in the unit passed in.
    if (unit != WavUnit::Bytes) offset += info.DataOffset;
    int64_t at = handle.Seek(offset);
    return at < 0 ? kWavSeekFailed : at;
}

// The count is given in unit, but the result is in bytes. The caller keeps the count within
// DataSize, since chunks may follow the sound.
int64_t WavRead(WavHandle& handle, const TWaveInfo& info, void* destination, int64_t count, WavUnit unit) {
    int64_t n = handle.Read(destination, ToBytes(info, count, unit));
    return n < 0 ? kWavReadFailed : n;
}

int64_t WavWrite(WavHandle& handle, const void* source, int64_t count) {
    int64_t n = handle.Write(source, count);
    return n < 0 ? kWavWriteFailed : n;
}

int WavClose(WavHandlePtr& handle) {
    if (!handle) return kWavOk;
    // Closed explicitly before the reset, because the destructor would have no way to return a
    // failed commit.
    int rc = handle->Close();
    handle.reset();
    return rc;
}

void WavAbandon(WavHandlePtr& handle) {
    if (!handle) return;
    handle->Abandon();
    handle.reset();
}

// Splits interleaved frames into one array per channel; without second, only the first channel of
// a stereo file comes out. An incomplete frame at the end is ignored.
int DecodePcmBlock(const uint8_t* source, int16_t* first, int16_t* second, int bitsPerSample, int frameSize,
                   int channels, int byteCount) {
    if (frameSize <= 0) return 0;
    int frames = byteCount / frameSize;
    bool both = second != nullptr && channels == 2;
    for (int i = 0; i < frames; ++i) {
        const uint8_t* frame = source + static_cast<size_t>(i) * frameSize;
        if (bitsPerSample == 8) {
            // Stored 8-bit samples are unsigned with 128 as silence: 128 becomes 0, 0 becomes
            // -32,768 and 255 becomes 32,512.
            first[i] = static_cast<int16_t>(frame[0] * 256 - 32768);
            if (both) second[i] = static_cast<int16_t>(frame[1] * 256 - 32768);
        } else {
            first[i] = static_cast<int16_t>(Le16(frame));
            if (both) second[i] = static_cast<int16_t>(Le16(frame + 2));
        }
    }
    // The size in bytes of one channel's 16-bit output, which is also the form in which
    // EncodePcmBlock takes its byteCount.
    return frames * 2;
}

namespace {

int16_t FromUnit(double value) {
    // NaN reads as silence; anything past full scale is limited to it.
    if (!(value == value)) return 0;
    // 0.5 becomes 16,384, while 1.0 would be 32,768 and is held at 32,767. The limit comes before
    // the cast, which is undefined for values that do not fit.
    return static_cast<int16_t>(std::clamp(std::nearbyint(value * 32768.0), -32768.0, 32767.0));
}

// A 32-bit integer's upper 16 bits, rounded to the nearest (ties to even)
// and limited to the 16-bit range; drop is the bits below them.
int16_t Narrowed(int32_t value, int drop) {
    const int64_t unit = int64_t{1} << drop;
    const int64_t wide = value;
    int64_t kept = wide >> drop;  // toward minus infinity
    const int64_t rest = wide - kept * unit;
    // With a drop of 16, 0x00018000 is 1 and exactly a half, so the odd 1 goes up to 2, while
    // 0x00008000 stays at the even 0.
    if (rest * 2 > unit || (rest * 2 == unit && (kept & 1))) ++kept;
    // Only the upper limit is needed: rounding can lift 0x7FFFFFFF to 32,768, but it never goes
    // downward.
    return static_cast<int16_t>(std::min<int64_t>(kept, 32767));
}

// One sample of one channel: bytes little-endian bytes.
int16_t DecodeSample(const uint8_t* p, int bytes, bool isFloat) {
    if (isFloat) {
        if (bytes == 4) {
            const uint32_t bits = Le32(p);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return FromUnit(value);
        }
        // The upper half is widened before the shift, as a 32-bit value cannot be shifted by 32.
        const uint64_t bits = Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return FromUnit(value);
    }
    switch (bytes) {
        case 1: return static_cast<int16_t>(p[0] * 256 - 32768);
        case 2: return static_cast<int16_t>(Le16(p));
        case 3:
            // The three bytes go to the top of a 32-bit value with a zero byte below, so the sign
            // lands in the right place and the rounding is the same as for 32 bits. The bytes 80
            // 01 00 make 0x00018000, which becomes 2.
            return Narrowed(static_cast<int32_t>(p[0] << 8 | p[1] << 16 | static_cast<uint32_t>(p[2]) << 24),
                            16);
        default: return Narrowed(static_cast<int32_t>(Le32(p)), 16);
    }
}

}  // namespace

int DecodeSampleBlock(const uint8_t* source, int16_t* first, int16_t* second, const TWaveInfo& info,
                      int byteCount) {
    const int bytes = info.BytesPerSample;
    const int frameSize = bytes * info.Channels;
    if (bytes <= 0 || frameSize <= 0) return 0;
    const bool isFloat = info.SampleFormat == kWaveFormatFloat;
    // 1,000 bytes of 24-bit stereo hold 166 frames of 6 bytes; the last 4 are ignored, and the
    // result is 332.
    const int frames = byteCount / frameSize;
    const bool both = second != nullptr && info.Channels == 2;
    for (int i = 0; i < frames; ++i) {
        const uint8_t* frame = source + static_cast<size_t>(i) * frameSize;
        first[i] = DecodeSample(frame, bytes, isFloat);
        if (both) second[i] = DecodeSample(frame + bytes, bytes, isFloat);
    }
    return frames * 2;
}

int EncodePcmBlock(const int16_t* first, const int16_t* second, uint8_t* destination, int bitsPerSample,
                   int frameSize, int channels, int byteCount) {
    // Also ensures that second is not null wherever the loop below tests for 2 channels.
    if (second == nullptr) channels = 1;
    // byteCount measures one channel's 16-bit input, not the output: 100 bytes are 50 samples,
    // which fill 200 bytes as 16-bit stereo with a frameSize of 4.
    int samples = byteCount / 2;
    uint8_t* out = destination;
    for (int i = 0; i < samples; ++i) {
        if (bitsPerSample == 8) {
            // The upper byte with its top bit inverted: floor(sample / 256) + 128.
            out[0] = static_cast<uint8_t>((static_cast<uint16_t>(first[i]) >> 8) ^ 0x80);
            if (channels == 2) out[1] = static_cast<uint8_t>((static_cast<uint16_t>(second[i]) >> 8) ^ 0x80);
        } else {
            PutLe16(out, static_cast<uint16_t>(first[i]));
            if (channels == 2) PutLe16(out + 2, static_cast<uint16_t>(second[i]));
        }
        // Steps by frameSize whatever was written, so it has to match the channels and bits passed
        // in, and destination needs room for samples * frameSize bytes.
        out += frameSize;
    }
    return static_cast<int>(out - destination);
}

}  // namespace qrv
