// The SF6 stream: a 136-bit header, then blocks of frames of one channel and
// one kind each.
#pragma once

#include "codec/sf6_types.h"
#include "codec/spectral_codec.h"
#include "codec/transceiver.h"

#include <functional>
#include <memory>
#include <vector>

namespace qrv {

class TSF6Codec {
public:
    using FrameHandler = std::function<void(int channel, TSF6Frame& frame)>;

    // Writing: the header goes out at once. Throws std::invalid_argument for
    // a format the stream cannot hold.
    TSF6Codec(TSF6Params& params, TTransiver& writer, TSF6Stat* stat, int lastBin, TSF6Format& format);
    // Reading: the header is read at once (HeaderRead() tells whether it was
    // complete); params and format are filled from it.
    TSF6Codec(TSF6Params& params, TTransiver& reader, TSF6Format& format);
    // Incremental reading over a memory receiver; set OnFrame, then feed the
    // receiver, whose notification is DataArrived.
    TSF6Codec(TSF6Params& params, TMemReceiver& receiver, TSF6Format& format, bool incremental);
    // Writing: writes what is still queued.
    ~TSF6Codec();
    TSF6Codec(const TSF6Codec&) = delete;
    TSF6Codec& operator=(const TSF6Codec&) = delete;

    void AddFrame(int channel, const TSF6Frame& frame);
    // Writes every queued frame (what the destructor does); call it to see
    // write errors.
    void Flush();
    bool ReadFrame(int& channel, TSF6Frame& frame);
    void DataArrived(int64_t availableBits);

    bool HeaderRead() const { return headerRead_; }
    // The header was read, starts with the stream's signature and describes
    // a stream this decoder can render.
    bool HeaderUsable() const;
    // The last failed ReadFrame stopped inside a block: the stream was cut
    // short (or damaged) there, rather than ending.
    bool Truncated() const { return truncated_; }
    int LastBin() const { return lastBin_; }
    int ChannelBits() const { return channelBits_; }
    int64_t Bits() const { return bits_; }

    FrameHandler OnFrame;

private:
    void WriteHeader();
    bool ReadHeader();
    void WriteList(int channel);
    void Write(uint32_t value, int width);
    bool Read(int width, uint32_t& value);

    TSF6Params& params_;
    TSF6Format& format_;
    TTransiver* writer_ = nullptr;
    TTransiver* reader_ = nullptr;
    TMemReceiver* receiver_ = nullptr;
    TSF6Stat* stat_ = nullptr;
    char mode_;
    int lastBin_ = 0;
    int channelBits_ = 0;
    int64_t bits_ = 0;
    std::unique_ptr<TSpectrCodec> spectral_;
    std::vector<std::vector<TSF6Frame>> lists_;
    bool headerRead_ = false;
    bool signature_ = false;
    bool truncated_ = false;
    // reading state
    int kind_ = 0;
    int channel_ = 0;
    int itemsLeft_ = 0;
};

}  // namespace qrv
