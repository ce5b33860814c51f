// The exported C entry points. No exception crosses them: every failure is a
// result code of sf6.h.
#include <sf6/sf6.h>

#include "audio/sample_player.h"
#include "codec/analysis.h"
#include "codec/band_filter.h"
#include "codec/fft.h"
#include "codec/sf6_codec.h"
#include "codec/sf6_file.h"
#include "codec/sf6_presets.h"
#include "platform/gst_audio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace qrv {
namespace {

// Null and any other value below 65536 mean that the caller wants no callback.
template <class Fn>
bool IsFunction(Fn fn) {
    return reinterpret_cast<uintptr_t>(fn) >= 65536;
}

// Common base that lets coders and decoders share one handle table. Its virtual destructor allows
// deletion through the base and gives Slot the type information dynamic_cast needs.
class TCodec {
public:
    virtual ~TCodec() = default;
    int Busy = 0;  // calls into it under way (a callback may call in again)
};

// Data runs analyser_, filter_, codec_, transmitter_ and then the caller's block function, all
// inside the call that brings the samples. The parameters and format are copies, so the caller may
// change or free its own after CodStart. The stages capture this, so the object has to stay at one
// address.
class TCoder : public TCodec {
public:
    TCoder(SF6BlockFn block, intptr_t user, const TSF6Params& params, const TSF6Format& format)
        : params_(params),
          format_(format),
          stat_(format.SampleRate),
          transmitter_(1024, [block, user](const uint32_t* words, int64_t bits) {
              if (IsFunction(block) && bits > 0) block(user, words, static_cast<int32_t>(bits));
          }) {
        // The codec is built first because its constructor checks the parameters and throws on bad
        // ones, before the filter and analyser are given them. The last bin goes into the stream
        // header: a frame length of 256 gives 127.
        codec_ =
            std::make_unique<TSF6Codec>(params_, transmitter_, &stat_, params_.FrameLength / 2 - 1, format_);
        filter_ = std::make_unique<TBandFiltr>(
            params_, [this](int channel, TSF6Frame& frame) { codec_->AddFrame(channel, frame); },
            format_.Channels, format_.SampleRate);
        analyser_ = std::make_unique<TAnalizator>(
            params_, [this](int channel, TSF6Frame& frame) { filter_->FilterFrame(channel, frame); });
    }
    ~TCoder() override {
        // Taken down in the direction of the data, so that a stage being destroyed still has the
        // next one to hand frames to.
        analyser_.reset();
        filter_.reset();
        codec_.reset();  // writes what is queued; the transmitter then sends the last block
    }

    // Codes at most one frame and returns how far the caller should move on in its samples, which
    // is less than the frame when frames overlap. With a frame length of 256 and an overlap of 25
    // percent, a full frame returns 256 - 64 = 192, and the last 64 samples are to be presented
    // again.
    int32_t CodeBlock(const int16_t* samples, int32_t count, int32_t channel) {
        if (count <= 0) return 0;
        if (channel < 0 || channel >= format_.Channels) return SF6_BAD_PARAMS;
        frame_.Length = std::min(count, params_.FrameLength);
        frame_.Kind = kSpectral;
        analyser_->AnalyseFrame(channel, samples, frame_);
        int overlap = static_cast<int>(RoundEven(frame_.Length * params_.Overlap / 100));
        // A block shorter than the frame length is consumed whole, with no overlap taken off: 100
        // samples return 100.
        int32_t advance = frame_.Length < params_.FrameLength ? frame_.Length : frame_.Length - overlap;
        coded_ += advance;
        bits_ = transmitter_.TotalBits;
        return advance;
    }

private:
    TSF6Params params_;
    TSF6Format format_;
    TSF6Stat stat_;
    TMemTransmiter transmitter_;
    std::unique_ptr<TSF6Codec> codec_;
    std::unique_ptr<TBandFiltr> filter_;
    std::unique_ptr<TAnalizator> analyser_;
    TSF6Frame frame_;
    int64_t coded_ = 0, bits_ = 0;
};

// Keeps pointers to the caller's params and format instead of copies, because the stream header
// supplies their contents after the handle exists. Both must therefore outlive the handle.
class TDecoder : public TCodec {
public:
    TDecoder(SF6SampleFn sample, intptr_t user, TSF6Params* params, TSF6Format* format)
        : sample_(sample), user_(user), params_(params), format_(format) {
        // This constructor reads nothing yet; the header is taken when the first bits arrive.
        codec_ = std::make_unique<TSF6Codec>(*params_, receiver_, *format_, true);
        codec_->OnFrame = [this](int channel, TSF6Frame& frame) { OnFrame(channel, frame); };
        // Arriving bits go to codec_, which unpacks the complete frames and passes them to
        // OnFrame, so the sample function runs inside Feed.
        receiver_.SetNotify([this](int64_t remaining) { codec_->DataArrived(remaining); });
    }
    ~TDecoder() override {
        codec_.reset();
        synthesisers_.clear();  // they pass their last samples on
    }
    // A stream whose header is not an SF6 one delivers nothing: the error
    // SF6toWav gives for such a file, rather than the bits as taken.
    int32_t Feed(const uint32_t* data, int32_t bits) {
        // The header can be judged only after the bits are in. Until enough of them have come,
        // HeaderRead is false and the count taken is returned as usual.
        const int32_t taken = static_cast<int32_t>(receiver_.AddBlock(data, bits));
        if (codec_->HeaderRead() && !codec_->HeaderUsable()) return SF6_NOT_SF6;
        return taken;
    }

private:
    void OnFrame(int channel, TSF6Frame& frame) {
        // The channel count and sample rate are known only from the header, so the synthesisers
        // are made at the first frame. With an unusable header none are made, and the test below
        // drops the frame.
        if (synthesisers_.empty() && codec_->HeaderUsable()) {
            for (int c = 0; c < format_->Channels; ++c)
                synthesisers_.push_back(std::make_unique<TSintezator>(
                    *params_,
                    [this](int ch, const int16_t* samples, int count) {
                        if (IsFunction(sample_)) sample_(user_, samples, count, ch);
                    },
                    format_->SampleRate, c));
        }
        // The channel field can hold numbers the format does not have: 3 channels use 2 bits, so a
        // stream could name channel 3 while only 0 to 2 exist.
        if (channel < static_cast<int>(synthesisers_.size()))
            synthesisers_[static_cast<size_t>(channel)]->SynthesiseFrame(frame);
    }

    SF6SampleFn sample_;
    intptr_t user_;
    TSF6Params* params_;
    TSF6Format* format_;
    TMemReceiver receiver_;
    std::unique_ptr<TSF6Codec> codec_;
    std::vector<std::unique_ptr<TSintezator>> synthesisers_;
};

// Recursive: the block and sample functions run under it and may call the
// handle functions themselves (a coder feeding a decoder, a loopback).
std::recursive_mutex g_handles;
// Handle h lives at index h - 1, so 0 is never a valid handle. Access goes through g_handles.
std::array<std::unique_ptr<TCodec>, 256> g_slots;
// Ended by CodecDone from inside one of their own calls: freed when that
// call returns.
std::vector<std::unique_ptr<TCodec>> g_ended;
std::mutex g_playerMutex;  // ReadCurrentSoundFrame must not see a player go away
// Points to a local object of PlaySF6File, which has to clear it before that object is destroyed.
TSamplePlayer* g_currentPlayer = nullptr;

void SetCurrentPlayer(TSamplePlayer* player) {
    std::lock_guard<std::mutex> lock(g_playerMutex);
    g_currentPlayer = player;
}

// Puts a new codec in the lowest free slot. With slots 0 and 2 taken the next goes into slot 1 and
// gets handle 2. A constructor that throws leaves the slot empty.
template <class Make>
int32_t StartCodec(int32_t paramsSize, Make make) {
    std::lock_guard<std::recursive_mutex> lock(g_handles);
    // The size is compared before make runs, since make is what reads the structure; a caller
    // built with another layout is turned away here.
    if (paramsSize != static_cast<int32_t>(sizeof(TSF6Params))) return SF6_BAD_SIZE;
    for (size_t i = 0; i < g_slots.size(); ++i) {
        if (g_slots[i]) continue;
        try {
            g_slots[i] = make();
        } catch (const std::exception&) {
            return SF6_BAD_PARAMS;
        }
        return static_cast<int32_t>(i + 1);
    }
    return SF6_NO_FREE_HANDLE;
}

// Gives null for a number out of range, an empty slot or a codec of the other kind, so a decoder's
// handle passed to CodeChannelBlock counts as a bad handle. The caller must hold g_handles for as
// long as it uses the pointer.
template <class T>
T* Slot(int32_t handle) {
    if (handle < 1 || handle > 256) return nullptr;
    return dynamic_cast<T*>(g_slots[static_cast<size_t>(handle - 1)].get());
}

// Maps the C++ layer's failures onto the result codes.
template <class Body>
int32_t Guard(Body body) noexcept {
    // Handlers are tried from top to bottom, so a class derived from another has to stand above
    // it. The last one is needed because an exception leaving a noexcept function ends the
    // program.
    try {
        return body();
    } catch (const ESF6Error&) {
        return SF6_NOT_SF6;
    } catch (const ECreateWaveError&) {
        return SF6_CANNOT_CREATE;
    } catch (const EWriteWaveError&) {
        return SF6_CANNOT_CREATE;
    } catch (const EOpenWaveError&) {
        return SF6_FILE_NOT_FOUND;
    } catch (const EAudioDeviceError&) {
        return SF6_NO_DEVICE;
    } catch (const std::invalid_argument&) {
        // Among others, what CheckCodingParams throws for parameters out of range.
        return SF6_BAD_PARAMS;
    } catch (const EFileOpenError&) {
        return SF6_FILE_NOT_FOUND;
    } catch (...) {
        return SF6_ERROR;
    }
}

// Runs body on a coder or decoder that CodecDone may end meanwhile.
template <class Body>
int32_t Use(TCodec& codec, Body body) {
    // Nested calls raise the count further: a callback that calls in again makes it 2, and only
    // the outermost return brings it to 0 and may free the object. The body must not throw, or the
    // count would stay raised; the callers wrap theirs in Guard.
    ++codec.Busy;
    int32_t result = body();
    if (--codec.Busy == 0) {
        auto ended = std::find_if(g_ended.begin(), g_ended.end(), [&](auto& e) { return e.get() == &codec; });
        if (ended != g_ended.end()) {
            // Taken out of g_ended before it is destroyed, because its last callbacks may end
            // another codec and so change the vector while it is being worked on.
            std::unique_ptr<TCodec> last = std::move(*ended);
            g_ended.erase(ended);
            Guard([&] {
                last.reset();
                return 0;
            });
        }
    }
    // The result was stored before the object could be freed; codec may no longer exist here.
    return result;
}

DecodingProgressFn Progress(SF6DecodingProgressFn fn, intptr_t user) {
    // An empty function tells the layer below that there is nobody to report to.
    if (!IsFunction(fn)) return nullptr;
    return [fn, user](TSF6DecodingProgress& record) { fn(user, &record); };
}

CodingProgressFn Progress(SF6CodingProgressFn fn, intptr_t user) {
    if (!IsFunction(fn)) return nullptr;
    return [fn, user](const TSF6CodingProgress& record) { fn(user, &record); };
}

}  // namespace
}  // namespace qrv

using namespace qrv;

extern "C" {

int32_t SF6toWav(TSF6Params* params, const char* sf6Name, const char* wavName, SF6DecodingProgressFn progress,
                 intptr_t user) {
    if (!params || !sf6Name || !wavName) return SF6_ERROR;
    return Guard([&] {
        DecodeToWavFile(*params, sf6Name, wavName, Progress(progress, user));
        return SF6_DONE;
    });
}

// Unlike SF6toWav, this reduces every failure to SF6_FAILED, so the caller does not learn whether
// a file was missing or a parameter was wrong. ULawToSF6 does the same.
int32_t WavToSF6(const TSF6Params* params, const char* wavName, const char* sf6Name,
                 SF6CodingProgressFn progress, intptr_t user) {
    if (!params || !wavName || !sf6Name) return SF6_FAILED;
    return Guard([&] {
               EncodeWavFile(*params, wavName, sf6Name, Progress(progress, user));
               return SF6_DONE;
           }) == SF6_DONE
               ? SF6_DONE
               : SF6_FAILED;
}

int32_t ULawToSF6(const TSF6Params* params, const char* ulawName, const char* sf6Name,
                  SF6CodingProgressFn progress, intptr_t user) {
    if (!params || !ulawName || !sf6Name) return SF6_FAILED;
    return Guard([&] {
               EncodeULawFile(*params, ulawName, sf6Name, Progress(progress, user));
               return SF6_DONE;
           }) == SF6_DONE
               ? SF6_DONE
               : SF6_FAILED;
}

int32_t PlaySF6File(TSF6Params* params, const char* sf6Name, SF6DecodingProgressFn progress, intptr_t user) {
    if (!params || !sf6Name) return SF6_ERROR;
    return Guard([&] {
        TSF6Format format{};
        TSF6DecodingProgress record{};
        // Comes before the player is made, because the player needs the sample rate and channel
        // count found here.
        PrepareDecoding(*params, sf6Name, format, record);
        DecodingProgressFn fn = Progress(progress, user);
        TSamplePlayer player(format.SampleRate, fn, &record, 2, format.Channels);
        SetCurrentPlayer(&player);
        try {
            DecodeInto(*params, sf6Name, player, record, fn);
            player.Finish();  // waits for the sound to end
        } catch (...) {
            // The pointer is withdrawn while the player still exists; leaving this block destroys
            // it. The exception then goes on to Guard, which turns it into a result code.
            SetCurrentPlayer(nullptr);
            throw;
        }
        SetCurrentPlayer(nullptr);
        return SF6_DONE;
    });
}

const int16_t* ReadCurrentSoundFrame(int32_t* count) {
    int32_t local = 0;
    std::lock_guard<std::mutex> lock(g_playerMutex);
    const int16_t* frame = g_currentPlayer ? g_currentPlayer->CurrentFrame(local) : nullptr;
    // No player and no current frame look alike to the caller: null with a count of 0.
    if (count) *count = frame ? local : 0;
    return frame;
}

int32_t CodStart(SF6BlockFn block, intptr_t user, const TSF6Params* params, int32_t paramsSize,
                 const TSF6Format* format) {
    if (!params || !format) return SF6_BAD_PARAMS;
    // The lambda puts off reading params until StartCodec has accepted paramsSize.
    return StartCodec(paramsSize, [&] { return std::make_unique<TCoder>(block, user, *params, *format); });
}

int32_t DecStart(SF6SampleFn sample, intptr_t user, TSF6Params* params, int32_t paramsSize,
                 TSF6Format* format) {
    if (!params || !format) return SF6_BAD_PARAMS;
    return StartCodec(paramsSize, [&] { return std::make_unique<TDecoder>(sample, user, params, format); });
}

// Returns the number of samples to move on by, or a result code. The lock is held throughout the
// coding and the block function, so calls from other threads wait even when they use other
// handles.
int32_t CodeChannelBlock(int32_t handle, const int16_t* samples, int32_t count, int32_t channel) {
    std::lock_guard<std::recursive_mutex> lock(g_handles);
    TCoder* coder = Slot<TCoder>(handle);
    if (!coder) return SF6_BAD_HANDLE;
    if (count <= 0) return 0;
    if (!samples) return SF6_BAD_PARAMS;
    return Use(*coder, [&] { return Guard([&] { return coder->CodeBlock(samples, count, channel); }); });
}

int32_t CodeMixedBlock(void) {
    return SF6_NOT_SUPPORTED;
}

int32_t Decode(int32_t handle, const uint32_t* data, int32_t bits) {
    std::lock_guard<std::recursive_mutex> lock(g_handles);
    TDecoder* decoder = Slot<TDecoder>(handle);
    if (!decoder) return SF6_BAD_HANDLE;
    if (bits < 1) return 0;
    if (!data) return SF6_BAD_PARAMS;
    // The samples are delivered through the callback before this returns; the return value is the
    // number of bits taken, not of samples.
    return Use(*decoder, [&] { return Guard([&] { return decoder->Feed(data, bits); }); });
}

// For a coder this is also what completes the stream: frames still queued reach the block function
// only as the object is destroyed, so a caller that leaves this out loses the end of the sound.
int32_t CodecDone(int32_t handle) {
    std::lock_guard<std::recursive_mutex> lock(g_handles);
    if (handle < 1 || handle > 256 || !g_slots[static_cast<size_t>(handle - 1)]) return SF6_BAD_HANDLE;
    std::unique_ptr<TCodec> codec = std::move(g_slots[static_cast<size_t>(handle - 1)]);
    if (codec->Busy > 0) {
        // Ended from its own callback: the handle is free now, the object
        // when the call it is in returns.
        g_ended.push_back(std::move(codec));
        return 0;
    }
    // Its last callbacks find the handle gone.
    return Guard([&] {
        codec.reset();
        return 0;
    });
}

int32_t SF6ParamsForBitrate(double kbps, TSF6Params* params) {
    // The test for finite values is needed for NaN, which would pass the comparison with 0.
    if (!params || !std::isfinite(kbps) || kbps <= 0) return SF6_BAD_PARAMS;
    *params = ParamsForBitrate(kbps);
    return SF6_DONE;
}

}  // extern "C"
