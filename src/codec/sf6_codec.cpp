/*
 * Packs the frames of all channels into one bit stream and unpacks them again. The writer queues
 * frames per channel and writes a run of one kind as a block under a shared header; the reader
 * keeps the block's channel, kind and remaining items between calls and returns one frame at a
 * time. The stream header comes first in both directions, and reading it fills in the caller's
 * parameters and format. Queued frames reach the stream when their run ends, on Flush or on
 * destruction.
 */
#include "codec/sf6_codec.h"

#include "codec/fft.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace qrv {

namespace {

constexpr int kMaxFramesInList = 32;
// The most a 6-bit count can hold. A list of frames stays below it, so only long pauses need more
// than one block.
constexpr int kMaxItems = 63;
constexpr int kMaxLastBin = 32767;  // the largest transform has 32,768 bins
// The first 32 bits, "SF6" and a zero byte once stored little-endian.
constexpr uint32_t kSignature = 0x00364653;

// Kind to its 2-bit code and back: 0 -> 0, 1 -> 1, 2 -> 3, 3 -> 2.
constexpr uint32_t kKindCode[4] = {0, 1, 3, 2};
// Equal to the table above because exchanging 2 and 3 is its own inverse.
constexpr int kCodeKind[4] = {0, 1, 3, 2};

// The reader works the width out from the channel count in the header, so both sides have to use
// this same rule. One channel needs no bits, 2 need 1 and 4 need 2.
int ChannelBitsOf(int channels) {
    return channels > 1 ? RoundedLog2(channels) : 0;
}

}  // namespace

void TSF6Stat::Update(const TSF6Frame& frame, int64_t bits) {
    int kind = frame.Kind & 3;
    Samples[kind] += frame.Length;
    Bits[kind] += bits;
    // Pauses add to the samples and bits but not to the frame count.
    if (kind == kPause) return;
    Frames[kind] += 1;
    if (kind == kSpectral || kind == kSpectral2) {
        int64_t present = 0;
        // Starts at 1 because bin 0 is not counted.
        for (int k = 1; k <= frame.LastBin && k < static_cast<int>(frame.Levels.size()); ++k)
            if (frame.Levels[static_cast<size_t>(k)] < kAbsentLevel) ++present;
        Bins[kind] += present;
    }
}

// Keeps the values within what the stream's fields can hold, for example 4 bits for the level and
// phase bits and 8 for the level range, so that nothing is cut off in writing.
void CheckCodingParams(const TSF6Params& p) {
    auto fail = [](const std::string& why) { throw std::invalid_argument("SF6 parameters: " + why); };
    // A power of two shares no bit with the number below it: 256 & 255 is 0, while 384 & 383 is
    // 256.
    if (p.FrameLength < 16 || p.FrameLength > 2048 || (p.FrameLength & (p.FrameLength - 1)) != 0)
        fail("the frame length must be a power of two from 16 to 2,048");
    // The negated comparison also refuses NaN. The overlap is rounded as in coding: at a frame
    // length of 16, 97 percent is 15.52, becomes 16 and is refused, while 96 percent becomes 15
    // and leaves one new sample.
    if (!(p.Overlap >= 0) || RoundEven(p.FrameLength * p.Overlap / 100) >= p.FrameLength ||
        RoundEven(p.Overlap * 100) > 65535)
        fail("the overlap must leave each frame at least one new sample");
    if (p.LevelBits > 15) fail("level bits must be 0 to 15");
    if (p.PhaseBits < 1 || p.PhaseBits > 15) fail("phase bits must be 1 to 15");
    if (p.MaxPhases < 0 || p.MaxPhases > 65535) fail("max phases must be 0 to 65,535");
    if (p.LevelRange < 1 || p.LevelRange > 255) fail("the level range must be 1 to 255 dB");
}

// --- writing ---

TSF6Codec::TSF6Codec(TSF6Params& params, TTransiver& writer, TSF6Stat* stat, int lastBin, TSF6Format& format)
    : params_(params), format_(format), writer_(&writer), stat_(stat), mode_('w'), lastBin_(lastBin) {
    // All checks come before WriteHeader, so bad parameters put nothing into the stream.
    CheckCodingParams(params);
    if (format.Channels < 1 || format.Channels > 255) throw std::invalid_argument("SF6: 1 to 255 channels");
    if (format.SampleRate < 1 || format.SampleRate > 65535)
        throw std::invalid_argument("SF6: the sample rate must be 1 to 65,535 Hz");
    channelBits_ = ChannelBitsOf(format.Channels);
    lists_.resize(static_cast<size_t>(format.Channels));
    spectral_ = std::make_unique<TSpectrCodec>(params_, bits_, nullptr, writer_);
    WriteHeader();
}

void TSF6Codec::Write(uint32_t value, int width) {
    writer_->WriteBits(value, width);
    bits_ += width;
}

// Header, 136 bits: 0, 54, 70, 83 (8 each: "SF6\0" once stored), sample rate
// (16), last bin (16), channels (8), overlap x 100 (16), max phases (16),
// phase bits (4), level bits (4), level range (8).
void TSF6Codec::WriteHeader() {
    // The reader takes these four bytes as one 32-bit number with the first on top: 0x00, 0x36,
    // 0x46 and 0x53 make kSignature.
    Write(0, 8);
    Write(54, 8);
    Write(70, 8);
    Write(83, 8);
    Write(static_cast<uint32_t>(format_.SampleRate), 16);
    Write(static_cast<uint32_t>(lastBin_), 16);
    Write(static_cast<uint32_t>(format_.Channels), 8);
    Write(static_cast<uint32_t>(RoundEven(params_.Overlap * 100)), 16);
    Write(static_cast<uint32_t>(params_.MaxPhases), 16);
    Write(params_.PhaseBits, 4);
    Write(params_.LevelBits, 4);
    Write(static_cast<uint32_t>(params_.LevelRange), 8);
}

// Queues a copy of the frame. A change of kind or a full list writes the earlier frames first, so
// blocks of different channels follow each other in the order their runs end, not strictly in
// time. A channel out of range is ignored.
void TSF6Codec::AddFrame(int channel, const TSF6Frame& frame) {
    if (channel < 0 || channel >= static_cast<int>(lists_.size())) return;
    auto& list = lists_[static_cast<size_t>(channel)];
    bool fits =
        list.empty() || (list.front().Kind == frame.Kind && static_cast<int>(list.size()) < kMaxFramesInList);
    if (!fits) WriteList(channel);
    list.push_back(frame);
}

// Block header: channel (ChannelBits), kind code (2), item count (6).
void TSF6Codec::WriteList(int channel) {
    auto& list = lists_[static_cast<size_t>(channel)];
    if (list.empty()) return;
    const int kind = list.front().Kind;
    auto header = [&](int count) {
        Write(static_cast<uint32_t>(channel), channelBits_);
        Write(kKindCode[kind & 3], 2);
        Write(static_cast<uint32_t>(count), 6);
    };
    if (kind == kSpectral || kind == kSpectral2) {
        const int n = static_cast<int>(list.size());
        for (int i = 0; i < n; ++i) {
            // Taken before the block header, so the header's bits are charged to the first frame
            // of the block.
            int64_t before = bits_;
            if (i % kMaxItems == 0) header(std::min(kMaxItems, n - i));
            TSF6Frame& frame = list[static_cast<size_t>(i)];
            Write(static_cast<uint32_t>(frame.Length), 12);
            // The reader gives every spectral frame the last bin of the stream header, so the
            // frame has to be coded with that one.
            frame.LastBin = lastBin_;
            spectral_->EncodeFrame(frame);
            if (stat_) stat_->Update(frame, bits_ - before);
        }
    } else if (kind == kPause) {
        int64_t total = 0;
        for (const TSF6Frame& frame : list) total += frame.Length;
        int64_t before = bits_;
        // Consecutive pauses are added up and cut into 16-bit lengths: 150,000 samples become
        // 65,535, 65,535 and 18,930. A total of 0 writes nothing.
        std::vector<uint32_t> items(static_cast<size_t>(total / 65535), 65535);
        if (total % 65535) items.push_back(static_cast<uint32_t>(total % 65535));
        for (size_t i = 0; i < items.size(); ++i) {
            if (i % kMaxItems == 0) header(static_cast<int>(std::min<size_t>(kMaxItems, items.size() - i)));
            Write(items[i], 16);
        }
        if (stat_) {
            TSF6Frame pause;
            pause.Length = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
            stat_->Update(pause, bits_ - before);
        }
    }
    list.clear();
}

// WriteList empties the lists, so a second call writes nothing more.
void TSF6Codec::Flush() {
    if (mode_ != 'w') return;
    for (size_t c = 0; c < lists_.size(); ++c) WriteList(static_cast<int>(c));
}

TSF6Codec::~TSF6Codec() {
    try {
        Flush();
    } catch (const std::exception&) {
        // Flush() first to see the error.
    }
}

// --- reading ---

TSF6Codec::TSF6Codec(TSF6Params& params, TTransiver& reader, TSF6Format& format)
    : params_(params), format_(format), reader_(&reader), mode_('r') {
    spectral_ = std::make_unique<TSpectrCodec>(params_, bits_, reader_, nullptr);
    // A header cut short throws nothing here; ReadFrame then returns false.
    headerRead_ = ReadHeader();
}

// The unnamed bool only selects this overload. The header is left to DataArrived, since the
// receiver may still be empty.
TSF6Codec::TSF6Codec(TSF6Params& params, TMemReceiver& receiver, TSF6Format& format, bool)
    : params_(params), format_(format), reader_(&receiver), receiver_(&receiver), mode_('r') {
    spectral_ = std::make_unique<TSpectrCodec>(params_, bits_, reader_, nullptr);
}

bool TSF6Codec::Read(int width, uint32_t& value) {
    bits_ += width;
    // A field that comes up short counts as a failure. The channel field of a one-channel stream
    // has width 0 and must count as read.
    return reader_->ReadBits(width, value) == width;
}

bool TSF6Codec::ReadHeader() {
    uint32_t magic = 0, rate = 0, lastBin = 0, channels = 0, overlap = 0, maxPhases = 0, phaseBits = 0,
             levelBits = 0, levelRange = 0;
    bool ok = Read(32, magic) && Read(16, rate) && Read(16, lastBin) && Read(8, channels) &&
              Read(16, overlap) && Read(16, maxPhases) && Read(4, phaseBits) && Read(4, levelBits) &&
              Read(8, levelRange);
    // Nothing has been stored up to here, so an incomplete header leaves the parameters and format
    // as they were.
    if (!ok) return false;
    // A wrong signature still counts as a header read, which stops DataArrived from trying again;
    // HeaderUsable reports the difference.
    signature_ = magic == kSignature;
    format_.SampleRate = static_cast<int32_t>(rate);
    format_.Channels = static_cast<int32_t>(channels);
    lastBin_ = static_cast<int>(lastBin);
    params_.Overlap = overlap / 100.0;
    params_.MaxPhases = static_cast<int32_t>(maxPhases);
    params_.PhaseBits = phaseBits;
    params_.LevelBits = levelBits;
    params_.LevelRange = static_cast<int32_t>(levelRange);
    channelBits_ = ChannelBitsOf(format_.Channels);
    return true;
}

bool TSF6Codec::HeaderUsable() const {
    return headerRead_ && signature_ && format_.Channels >= 1 && format_.SampleRate >= 1 &&
           lastBin_ <= kMaxLastBin;
}

bool TSF6Codec::ReadFrame(int& channel, TSF6Frame& frame) {
    // Saved so that a frame whose data ends midway can be read again from its start, block header
    // included, once more bits are there.
    const int savedKind = kind_, savedChannel = channel_, savedItems = itemsLeft_;
    auto fail = [&] {
        // Inside a block, data was promised and is missing.
        truncated_ = itemsLeft_ > 0 && kind_ != kNoFrame;
        kind_ = savedKind;
        channel_ = savedChannel;
        itemsLeft_ = savedItems;
        ReleaseFrame(frame);
        return false;
    };
    if (!headerRead_ || lastBin_ > kMaxLastBin) return false;
    if (itemsLeft_ == 0) {
        uint32_t ch = 0, code = 0, count = 0;
        if (!Read(channelBits_, ch) || !Read(2, code) || !Read(6, count)) return fail();
        // The writer never produces a count of 0. Zero bits after the last block read as one, and
        // itemsLeft_ is still 0 then, so this is an ordinary end and not a truncated stream.
        if (count == 0) return fail();
        channel_ = static_cast<int>(ch);
        kind_ = kCodeKind[code & 3];
        itemsLeft_ = static_cast<int>(count);
    }
    frame.Kind = static_cast<uint8_t>(kind_);
    uint32_t length = 0;
    if (kind_ == kPause) {
        if (!Read(16, length)) return fail();
        frame.Length = static_cast<int32_t>(length);
    } else if (kind_ == kSpectral || kind_ == kSpectral2) {
        frame.LastBin = lastBin_;
        if (!Read(12, length)) return fail();
        frame.Length = static_cast<int32_t>(length);
        if (!spectral_->DecodeFrame(frame)) return fail();
    } else {
        return fail();
    }
    // Counted off only when the frame is complete; a failure before this point restores the old
    // count.
    --itemsLeft_;
    channel = channel_;
    truncated_ = false;
    return true;
}

void TSF6Codec::DataArrived(int64_t availableBits) {
    if (availableBits == 0 || !receiver_) return;
    if (!headerRead_) {
        // Mark and Commit enclose each attempt, so a header that is not all there yet is tried
        // again from its first bit at the next arrival.
        receiver_->Mark();
        headerRead_ = ReadHeader();
        receiver_->Commit(headerRead_);
        if (!headerRead_) return;
    }
    // One arrival may complete several frames or none, so reading goes on until a frame fails.
    for (;;) {
        receiver_->Mark();
        TSF6Frame frame;
        int channel = 0;
        bool ok = ReadFrame(channel, frame);
        receiver_->Commit(ok);
        if (!ok) return;
        // Called after Commit, so a callback that brings in more bits finds the reader between two
        // frames.
        if (OnFrame) OnFrame(channel, frame);
    }
}

}  // namespace qrv
