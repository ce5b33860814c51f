/*
 * Turns WAV data into 16-bit samples on demand: opening a file fills info_ and calls Reset, and
 * from then on a window's OnFill callback reads raw frames and decodes them into the place it is
 * given. bytesRead_ counts the data bytes consumed; it bounds each read and gives the position.
 * The stereo reader runs two such windows over one file handle, each with its own byte counter, so
 * either side can advance without the other.
 */
#include "audio/wav_reader.h"

#include "platform/translation.h"

namespace qrv {

TWavFileReader::TWavFileReader(int capacity) : Buffer(capacity) {
    if (capacity > 0) rawBuffer_.resize(static_cast<size_t>(capacity) * 4);
    // The callback captures this, so the reader must stay at one address. Division by the frame
    // size drops an incomplete last frame: 10 bytes of 4-byte frames count as 2.
    Buffer.OnFill = [this](int16_t* place, int count) {
        int frame = FrameSize();
        if (frame <= 0) return 0;
        int got = ReadBytes(RawSpace(rawBuffer_, count), count * frame);
        DecodeSampleBlock(rawBuffer_.data(), place, nullptr, info_, got);
        return got / frame;
    };
}

TWavFileReader::~TWavFileReader() {
    Close();
}

uint8_t* TWavFileReader::RawSpace(std::vector<uint8_t>& raw, int frames) const {
    // Four bytes a frame hold 16-bit stereo; wider samples grow it once.
    const size_t needed = static_cast<size_t>(frames) * static_cast<size_t>(FrameSize());
    // For example, 65,536 frames of 24-bit stereo need 393,216 bytes, while the constructor
    // reserved 262,144.
    if (raw.size() < needed) raw.resize(needed);
    return raw.data();
}

void TWavFileReader::AfterOpen(int code) {
    if (code < 0) {
        // Cleared info_ makes FrameSize 0, so counts, positions and fills give 0 after a failed
        // open.
        info_ = TWaveInfo{};
        throw EOpenWaveError(_("Can not open file!\r") + FileName);
    }
    // Virtual: a stereo reader rewinds both of its streams here.
    Reset();
}

void TWavFileReader::Open(const std::string& name) {
    Close();
    FileName = name;
    AfterOpen(WavOpenRead(name, handle_, info_));
}

void TWavFileReader::OpenMemory(const std::string& name, std::vector<uint8_t> bytes) {
    Close();
    FileName = name;
    AfterOpen(WavOpenMemory(std::move(bytes), handle_, info_));
}

void TWavFileReader::Close() {
    WavClose(handle_);
}

// Also right for a Reset after reading: the file goes back to the data.
void TWavFileReader::Reset() {
    bytesRead_ = 0;
    if (handle_) WavSeek(*handle_, info_, 0, WavUnit::DataBytes);
    Buffer.Reset();
}

bool TWavFileReader::Eof() const {
    return Buffer.EndReached;
}

int TWavFileReader::SampleCount() const {
    return FrameSize() > 0 ? info_.DataSize / FrameSize() : 0;
}

int TWavFileReader::Position() const {
    // Frames read from the file less those still ahead in the window: 40,000 bytes of 4-byte
    // frames with 4,000 frames ahead give 10,000 - 4,000 = 6,000.
    return FrameSize() > 0 ? bytesRead_ / FrameSize() - (Buffer.Count - Buffer.Position) : 0;
}

void TWavFileReader::SeekSample(int frame) {
    if (!handle_) throw EOpenWaveError(_("Not open file!"));
    if (frame < 0) frame = 0;
    // Widened before multiplying, so a large frame number reaches the clamp below without
    // overflowing.
    int64_t bytes = static_cast<int64_t>(frame) * FrameSize();
    if (bytes > info_.DataSize) bytes = info_.DataSize;
    WavSeek(*handle_, info_, bytes, WavUnit::DataBytes);
    bytesRead_ = static_cast<int32_t>(bytes);
    Buffer.Reset();
}

int TWavFileReader::ReadBytes(uint8_t* destination, int count) {
    if (!handle_) throw EOpenWaveError(_("Not open file!"));
    // Stops at the end of the data chunk, so chunks stored after it are not decoded as sound.
    int left = info_.DataSize - bytesRead_;
    if (count > left) count = left;
    if (count <= 0) return 0;
    int64_t got = WavRead(*handle_, info_, destination, count, WavUnit::Bytes);
    if (got < 0) throw EReadWaveError(_("Read file error!\r") + FileName);
    bytesRead_ += static_cast<int32_t>(got);
    return static_cast<int>(got);
}

int TWavFileReader::ReadChannelBytes(int channel, uint8_t* destination, int count) {
    if (!handle_) throw EOpenWaveError(_("Not open file!"));
    if (channel != 0 && channel != 1) return 0;
    int32_t& counter = channel == 0 ? bytesRead_ : rightBytesRead_;
    int left = info_.DataSize - counter;
    if (count > left) count = left;
    if (count <= 0) return 0;
    // Both streams share one file position, which the other may have moved, so each read first
    // returns to its own counter.
    if (WavSeek(*handle_, info_, counter, WavUnit::DataBytes) < 0)
        throw EReadWaveError(_("Read file error!\r") + FileName);
    int64_t got = WavRead(*handle_, info_, destination, count, WavUnit::Bytes);
    if (got < 0) throw EReadWaveError(_("Read file error!\r") + FileName);
    counter += static_cast<int32_t>(got);
    return static_cast<int>(got);
}

TStereoWavFileReader::TStereoWavFileReader(int capacity) : TWavFileReader(capacity), RightBuffer(capacity) {
    if (capacity > 0) rightRawBuffer_.resize(static_cast<size_t>(capacity) * 4);
    // Replaces the base class's callback, which reads on from wherever the file stands.
    Buffer.OnFill = [this](int16_t* place, int count) {
        int frame = FrameSize();
        if (frame <= 0) return 0;
        int got = ReadChannelBytes(0, RawSpace(rawBuffer_, count), count * frame);
        DecodeSampleBlock(rawBuffer_.data(), place, nullptr, info_, got);
        return got / frame;
    };
    RightBuffer.OnFill = [this](int16_t* place, int count) {
        int frame = FrameSize();
        if (frame <= 0 || info_.Channels < 2) return 0;
        int got = ReadChannelBytes(1, RawSpace(rightRawBuffer_, count), count * frame);
        // The same array for both sides leaves the second channel in it.
        DecodeSampleBlock(rightRawBuffer_.data(), place, place, info_, got);
        return got / frame;
    };
}

void TStereoWavFileReader::Reset() {
    bytesRead_ = 0;
    Buffer.Reset();
    rightBytesRead_ = 0;
    if (info_.Channels < 2) {
        // Mono has no second stream; marking it ended lets Eof depend on the first window alone.
        RightBuffer.EndReached = true;
        return;
    }
    RightBuffer.Reset();
}

bool TStereoWavFileReader::Eof() const {
    return Buffer.EndReached && RightBuffer.EndReached;
}

int TStereoWavFileReader::RightPosition() const {
    return FrameSize() > 0 ? rightBytesRead_ / FrameSize() - (RightBuffer.Count - RightBuffer.Position) : 0;
}

}  // namespace qrv
