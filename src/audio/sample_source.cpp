/*
 * Moves sound between files and callers as 16-bit samples, expanding µ-law bytes and pairing
 * stereo channels on the way. A source is opened, which fills in its rate and channel count, and
 * is then read through a window: Read first moves on by the caller's advance and then shows what
 * lies there, so reading straight through means passing back the count just used. Receivers run
 * the other way: the plain WAV one hands samples to its writer at once, while the stereo one holds
 * each channel in a list until both have enough to interleave. Close has to come last there, since
 * it writes what the lists still hold.
 */
#include "audio/sample_source.h"

#include "platform/bounded_file.h"
#include "platform/translation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrv {

namespace {
constexpr int kFrames = 65536;
constexpr int kULawBuffer = 65536;
}  // namespace

// --- TSampleSource ---

void TSampleSource::Start() {
    Delivered = 0;
    SampleRate = 0;
}

int TSampleSource::Read(int, int, int, const int16_t*& window) {
    window = nullptr;
    return 0;
}

// The advance applies before the window is read, so the first call passes 0 to get the first
// sample and later calls pass 1 to step past the one before. Delivered tells the two cases apart.
int32_t TSampleSource::ReadSample(int channel) {
    const int16_t* window = nullptr;
    int n = Read(channel, Delivered != 0 ? 1 : 0, 1, window);
    return n > 0 && window ? window[0] : 0;
}

int64_t TSampleSource::Length(int) {
    return 0;
}
int64_t TSampleSource::CurrentPosition(int) {
    return Delivered;
}

// --- TWavFileSource ---

TWavFileSource::TWavFileSource() : TWavFileSource(std::make_unique<TWavFileReader>(kFrames)) {}
TWavFileSource::TWavFileSource(std::unique_ptr<TWavFileReader> reader) : Reader(std::move(reader)) {}
TWavFileSource::~TWavFileSource() {
    Reader->Close();
}

void TWavFileSource::Open(const std::string& name) {
    FileName = name;
    Start();
}

void TWavFileSource::Start() {
    TSampleSource::Start();
    if (!FileName.empty()) Reader->Open(FileName);
    SampleRate = Reader->SampleRate();
    BytesPerSample = Reader->BytesPerSample();
    Channels = Reader->Channels();
    // Counts the samples of all channels together, while Length gives the reader's own count:
    // 1,000 there becomes 2,000 here in stereo.
    TotalSamples = static_cast<int64_t>(Reader->SampleCount()) * Channels;
}

void TWavFileSource::Close() {
    Reader->Close();
}
bool TWavFileSource::Eof() {
    return Reader->Eof();
}

int TWavFileSource::Read(int, int advance, int count, const int16_t*& window) {
    int n = Reader->Buffer.ReadNext(advance, count, window);
    // Grows by the size of the window, not by the advance, so samples shown in two overlapping
    // windows count twice.
    if (n > 0) Delivered += n;
    return n;
}

int64_t TWavFileSource::Length(int) {
    return Reader->SampleCount();
}
int64_t TWavFileSource::CurrentPosition(int) {
    return Reader->Position();
}

TStereoWavFileSource::TStereoWavFileSource()
    : TWavFileSource(std::make_unique<TStereoWavFileReader>(kFrames)) {}

// Each channel slides through its own buffer, so the advance moves just the channel asked for. A
// channel other than 0 or 1 gets 0 and a null window.
int TStereoWavFileSource::Read(int channel, int advance, int count, const int16_t*& window) {
    window = nullptr;
    int n = 0;
    if (channel == 0)
        n = Reader->Buffer.ReadNext(advance, count, window);
    else if (channel == 1)
        n = StereoReader().RightBuffer.ReadNext(advance, count, window);
    if (n > 0) Delivered += n;
    return n;
}

int64_t TStereoWavFileSource::CurrentPosition(int channel) {
    if (channel == 0) return Reader->Position();
    if (channel == 1) return StereoReader().RightPosition();
    return 0;
}

std::vector<int16_t> ReadWavChannel(const std::string& path, int channel, int& sampleRate) {
    TStereoWavFileSource source;
    source.Open(path);
    sampleRate = source.SampleRate;
    std::vector<int16_t> out;
    // The length only reserves room; the loop decides how much is read.
    out.reserve(static_cast<size_t>(std::max<int64_t>(0, source.Length(channel))));
    const int16_t* window = nullptr;
    // The first read advances by 0, each later one by the n samples just copied, so the windows
    // neither overlap nor leave gaps.
    for (int n = source.Read(channel, 0, 4096, window); n > 0; n = source.Read(channel, n, 4096, window))
        out.insert(out.end(), window, window + n);
    return out;
}

// --- µ-law ---

int16_t ULawToLinear(uint8_t byte) {
    static constexpr int kBase[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};
    uint8_t u = static_cast<uint8_t>(~byte);
    int exponent = (u >> 4) & 7;
    int mantissa = u & 15;
    // Byte 0x00 inverts to 0xFF, so exponent 7 and mantissa 15 give 16764 + (15 << 10) = 32124,
    // made negative because the top bit of the stored byte is clear. Byte 0xFF gives 0.
    int magnitude = kBase[exponent] + (mantissa << (exponent + 3));
    return static_cast<int16_t>((byte & 0x80) ? magnitude : -magnitude);
}

TULawFileSource::TULawFileSource() : raw_(kULawBuffer) {}
TULawFileSource::~TULawFileSource() {
    Close();
}

void TULawFileSource::Open(const std::string& name) {
    Close();
    fileName_ = name;
    std::error_code error;
    fd_ = OpenBoundedFile(name, FileKind::Sound, error);
    if (fd_ < 0) throw EFileOpenError(_("Can not open file!\r") + name + ": " + error.message());
    readIndex_ = avail_ = 0;
    SampleRate = 8000;
    BytesPerSample = 1;
    Channels = 1;
    struct stat info {};
    // One byte is one sample, so the file size is the sample count; 0 when the size cannot be had.
    TotalSamples = ::fstat(fd_, &info) == 0 ? info.st_size : 0;
}

void TULawFileSource::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Moves the unread bytes to the front and fills up the rest, so byte i of the window then lies at
// raw_[i]; Read relies on this when it refills in mid-window. A buffer that is still empty
// afterwards means the end of the data.
void TULawFileSource::Refill() {
    if (avail_ > 0 && readIndex_ > 0)
        std::memmove(raw_.data(), raw_.data() + readIndex_, static_cast<size_t>(avail_));
    readIndex_ = 0;
    if (fd_ < 0) return;
    while (avail_ < kULawBuffer) {
        ssize_t n = ::read(fd_, raw_.data() + avail_, static_cast<size_t>(kULawBuffer - avail_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EInOutError(_("Read file error!\r") + fileName_ + ": " + std::strerror(errno));
        if (n == 0) break;
        avail_ += static_cast<int>(n);
    }
}

int TULawFileSource::Read(int, int advance, int count, const int16_t*& window) {
    window = nullptr;
    if (count <= 0) return 0;
    if (static_cast<int>(output_.size()) < count) output_.resize(static_cast<size_t>(count));
    // A first read without an Eof before it still finds the data.
    if (avail_ == 0 && advance == 0) Refill();
    // An advance beyond the buffered bytes uses them up and goes on in the next fill: with 100
    // left and an advance of 150, the first 50 new bytes are skipped.
    while (advance > avail_) {
        advance -= avail_;
        avail_ = 0;
        readIndex_ = 0;
        Refill();
        if (avail_ == 0) return 0;
    }
    readIndex_ += advance;
    avail_ -= advance;
    int i = 0;
    for (; i < count; ++i) {
        // With readIndex_ at 65,000 and a count of 1,000, the buffer ends at i = 536. Refill moves
        // those 536 bytes to the front and sets readIndex_ to 0, so i carries on unchanged. A full
        // buffer takes no more, which limits a window to 65,536 samples.
        if (readIndex_ + i > kULawBuffer - 1) Refill();
        if (i >= avail_) break;
        output_[static_cast<size_t>(i)] = ULawToLinear(raw_[static_cast<size_t>(readIndex_ + i)]);
    }
    Delivered += i;
    // Points into output_, so the next Read overwrites what the caller sees here.
    window = output_.data();
    return i;
}

bool TULawFileSource::Eof() {
    // The bytes of the last window stay in avail_ until a Read advances past them, so the end is
    // not reported while they are merely shown.
    if (avail_ == 0) Refill();
    return avail_ == 0;
}

// --- TSampleReceive ---

int64_t TSampleReceive::CountSamples(int64_t n) {
    Received += n;
    return Received;
}

void TSampleReceive::Start() {
    Received = 0;
    SampleRate = 0;
}

int32_t TSampleReceive::WriteBlock(int channel, const int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) WriteSample(channel, samples[i]);
    // The block is counted here, so a WriteSample that counts for itself needs its own WriteBlock
    // as well, or samples would count twice.
    CountSamples(count);
    return 0;
}

void TSampleReceive::WriteSample(int, int32_t) {}

// --- TWavFileReceive ---

TWavFileReceive::TWavFileReceive() : TWavFileReceive(std::make_unique<TWavFileWriter>(kFrames)) {}
TWavFileReceive::TWavFileReceive(std::unique_ptr<TWavFileWriter> writer) : Writer(std::move(writer)) {}

TWavFileReceive::~TWavFileReceive() {
    try {
        TWavFileReceive::Close();
    } catch (const EWaveFileError&) {
        // A destructor cannot report; the file keeps its placeholder sizes.
    }
}

void TWavFileReceive::Open(const std::string& name, int rate, int channels, int bytesPerSample) {
    FileName = name;
    Writer->SetFormat(channels, bytesPerSample, rate);
    Writer->Open(name);
    // Comes after SetFormat, because Start takes the rate back from the writer.
    Start();
}

void TWavFileReceive::Start() {
    TSampleReceive::Start();
    SampleRate = Writer->SampleRate();
}

void TWavFileReceive::Close() {
    Writer->Finish();
    Writer->Close();
}

int32_t TWavFileReceive::WriteBlock(int, const int16_t* samples, int count) {
    Writer->Buffer().Write(samples, count);
    CountSamples(count);
    return count;
}

void TWavFileReceive::WriteSample(int, int32_t value) {
    // Checked before the cast, which would turn 40,000 into -25,536.
    if (value < -32768 || value > 32767) throw std::out_of_range("Range check error");
    int16_t sample = static_cast<int16_t>(value);
    Writer->Buffer().Write(&sample, 1);
    CountSamples(1);
}

// --- TStereoWavFileReceive ---

TStereoWavFileReceive::TStereoWavFileReceive()
    : TWavFileReceive(std::make_unique<TStereoWavFileWriter>(kFrames)), FlushThreshold(kFrames / 4) {}

TStereoWavFileReceive::~TStereoWavFileReceive() {
    try {
        // Has to happen here, while Left and Right still exist: the base destructor runs its own
        // Close, which knows nothing of the lists.
        TStereoWavFileReceive::Close();
    } catch (const EWaveFileError&) {
    }
}

void TStereoWavFileReceive::Start() {
    Left.Clear();
    Right.Clear();
    TWavFileReceive::Start();
}

// Writes the first n frames and removes them from the lists. In stereo both lists must hold at
// least n, and both lose the same number, which keeps the channels in step.
void TStereoWavFileReceive::WriteLists(int n) {
    if (n <= 0) return;
    if (Writer->Channels() >= 2) {
        StereoWriter().StereoBuffer().WriteStereo(Left.Samples(), Right.Samples(), n);
        Left.Delete(0, n);
        Right.Delete(0, n);
        return;
    }
    StereoWriter().StereoBuffer().WriteStereo(Left.Samples(), nullptr, n);
    Left.Delete(0, n);
}

void TStereoWavFileReceive::FlushTest() {
    // Only frames present in both channels can go out: with 20,000 left and 18,000 right samples,
    // 18,000 frames are written and 2,000 left samples wait for their partners.
    int n = Writer->Channels() >= 2 ? std::min(Left.Count(), Right.Count()) : Left.Count();
    if (n >= FlushThreshold) WriteLists(n);
}

int32_t TStereoWavFileReceive::WriteBlock(int channel, const int16_t* samples, int count) {
    if (count <= 0) return count;
    if (channel == 0)
        Left.AddBlock(samples, count);
    else if (channel == 1)
        Right.AddBlock(samples, count);
    else
        return 0;
    FlushTest();
    return count;
}

void TStereoWavFileReceive::WriteSample(int channel, int32_t value) {
    if (value < -32768 || value > 32767) throw std::out_of_range("Range check error");
    int16_t sample = static_cast<int16_t>(value);
    if (channel == 0)
        Left.Add(&sample);
    else if (channel == 1)
        Right.Add(&sample);
    FlushTest();
}

void TStereoWavFileReceive::Close() {
    // Writes the remainder whatever its size, without regard to FlushThreshold. Samples of the
    // longer channel that have no partner are dropped by the Clear calls below. Once the writer is
    // closed, a further call skips the writing.
    if (Writer->IsOpen()) {
        int n = Writer->Channels() >= 2 ? std::min(Left.Count(), Right.Count()) : Left.Count();
        WriteLists(n);
    }
    Left.Clear();
    Right.Clear();
    TWavFileReceive::Close();
}

}  // namespace qrv
