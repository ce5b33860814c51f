/*
 * Codes whole sound files into SF6 streams and decodes them back by joining the parts that do the
 * work. When coding, each channel's window goes from the source through the analyser and one of
 * two bin filters into the codec, which writes to the file transceiver; CodeSource then finishes
 * or abandons the output. When decoding, frames read by the codec go to the synthesiser of their
 * channel, which passes samples to the receiver. Decoding to WAV opens the stream twice, because
 * its rate and channels must be known before the WAV file can be opened.
 */
#include "codec/sf6_file.h"

#include "codec/analysis.h"
#include "codec/band_filter.h"
#include "codec/fft.h"
#include "codec/sf6_codec.h"
#include "codec/sf6_presets.h"
#include "codec/transceiver.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace qrv {

TSF6Params DefaultParams() {
    return ParamsForBitrate(DefaultBitrate());
}

namespace {

// The coding loop of one source into an open stream file.
void CodeInto(TSampleSource& source, TSF6Params& params, TFileTransiver& transceiver, TSF6Stat& stat,
              const CodingProgressFn& progress, TSF6CodingProgress& record, BinChoice choice) {
    // Overlap is a percentage of the frame: 12.5 % of 512 gives 64 samples, so full windows start
    // 448 apart.
    const int overlap = static_cast<int>(RoundEven(params.FrameLength * params.Overlap / 100));
    TSF6Format format{source.Channels, source.SampleRate, 0};
    {
        // Declared before the filters and the analyser, whose callbacks refer to it, so that it
        // outlives them. A frame of 512 samples has bins 0 to 255.
        TSF6Codec codec(params, transceiver, &stat, params.FrameLength / 2 - 1, format);
        FrameOutput toCodec = [&](int channel, TSF6Frame& frame) { codec.AddFrame(channel, frame); };
        TBandFiltr bands(params, toCodec, source.Channels, source.SampleRate);
        TFiltr loudest(params, toCodec, source.Channels, source.SampleRate);
        TAnalizator analyser(params, [&](int channel, TSF6Frame& frame) {
            if (choice == BinChoice::Bands)
                bands.FilterFrame(channel, frame);
            else
                loudest.FilterFrame(channel, frame);
        });

        // The step each channel hands to its next Read; 0 at first, as nothing has been coded yet.
        std::vector<int> advance(static_cast<size_t>(source.Channels), 0);
        TSF6Frame frame;
        while (!source.Eof()) {
            for (int c = 0; c < source.Channels; ++c) {
                const int16_t* window = nullptr;
                int n = source.Read(c, advance[static_cast<size_t>(c)], params.FrameLength, window);
                // A channel without samples is passed over for this round; the loop itself ends at
                // Eof, so the other channels go on.
                if (n <= 0 || !window) {
                    advance[static_cast<size_t>(c)] = 0;
                    continue;
                }
                frame.Length = std::min(n, params.FrameLength);
                frame.Kind = kSpectral;
                analyser.AnalyseFrame(c, window, frame);
                // A full window steps by less than its length so that the next one overlaps it:
                // 512 samples step 448 at an overlap of 64. A short window is used up whole: 300
                // samples step 300.
                int step = n < params.FrameLength ? n : n - overlap;
                advance[static_cast<size_t>(c)] = step;
                record.CodedSamples += step;
            }
            // Frames still queued in the codec are not in this count yet.
            record.BitsWritten = transceiver.TotalBits;
            if (progress) progress(record);
        }
        // Called here rather than left to the destructor, so that a write error reaches CodeSource
        // and the output is abandoned.
        codec.Flush();
    }
}
}  // namespace

void CodeSource(TSampleSource& source, const TSF6Params& givenParams, const std::string& sf6Name,
                const CodingProgressFn& progress, BinChoice choice) {
    // A copy, because the codec takes its parameters by non-const reference. They are checked
    // before the output is opened, so bad ones touch no file.
    TSF6Params params = givenParams;
    CheckCodingParams(params);
    TSF6CodingProgress record{};
    record.SampleRate = source.SampleRate;
    record.Channels = source.Channels;
    record.BytesPerSample = source.BytesPerSample;
    record.TotalSamples = source.TotalSamples;

    TSF6Stat stat(source.SampleRate);
    TFileTransiver transceiver('w', sf6Name);
    try {
        CodeInto(source, params, transceiver, stat, progress, record, choice);
    } catch (...) {
        // Without this the transceiver's destructor would call Finish and commit a partial stream.
        transceiver.Abandon();
        throw;
    }
    transceiver.Finish();
}

void EncodeWavFile(const TSF6Params& params, const std::string& wavName, const std::string& sf6Name,
                   const CodingProgressFn& progress, BinChoice choice) {
    TStereoWavFileSource source;
    source.Open(wavName);
    CodeSource(source, params, sf6Name, progress, choice);
}

void EncodeULawFile(const TSF6Params& params, const std::string& ulawName, const std::string& sf6Name,
                    const CodingProgressFn& progress) {
    TULawFileSource source;
    source.Open(ulawName);
    CodeSource(source, params, sf6Name, progress);
}

void PrepareDecoding(TSF6Params& params, const std::string& sf6Name, TSF6Format& format,
                     TSF6DecodingProgress& progress) {
    progress = TSF6DecodingProgress{};
    TFileTransiver transceiver('r', sf6Name);
    TSF6Codec codec(params, transceiver, format);
    if (!codec.HeaderUsable()) throw ESF6Error("Not an SF6 stream: " + sf6Name);
    // A failing stat is not an error here: FileBits just stays 0.
    struct stat info {};
    if (::stat(sf6Name.c_str(), &info) == 0) progress.FileBits = static_cast<int64_t>(info.st_size) * 8;
}

bool DecodeInto(TSF6Params& params, const std::string& sf6Name, TSampleReceive& receiver,
                TSF6DecodingProgress& progress, const DecodingProgressFn& progressFn) {
    TSF6Format format{};
    TFileTransiver transceiver('r', sf6Name);
    TSF6Codec codec(params, transceiver, format);
    if (!codec.HeaderUsable()) throw ESF6Error("Not an SF6 stream: " + sf6Name);
    std::vector<std::unique_ptr<TSintezator>> synthesisers;
    for (int c = 0; c < format.Channels; ++c)
        synthesisers.push_back(std::make_unique<TSintezator>(
            params,
            [&receiver](int channel, const int16_t* samples, int count) {
                receiver.WriteBlock(channel, samples, count);
            },
            format.SampleRate, c));
    TSF6Frame frame;
    int channel = 0;
    while (codec.ReadFrame(channel, frame)) {
        // A frame of a channel the header does not have is skipped.
        if (channel < static_cast<int>(synthesisers.size()))
            synthesisers[static_cast<size_t>(channel)]->SynthesiseFrame(frame);
        // The sum runs over all channels, and frames skipped above count too.
        progress.DecodedSamples += frame.Length;
        ReleaseFrame(frame);
        // The state is tested on both sides of the callback: a stop set while the frame was
        // synthesised gets no further report, and one set by the callback ends the loop before
        // another frame is read.
        if (progress.State == SF6_STATE_STOP) break;
        if (progressFn) progressFn(progress);
        if (progress.State == SF6_STATE_STOP) break;
    }
    const bool stopped = progress.State == SF6_STATE_STOP;
    // The synthesisers are finished after a stop or a cut stream as well. A stop by the caller
    // counts as success, even though frames may remain.
    for (auto& synthesiser : synthesisers) synthesiser->Finish();
    return stopped || !codec.Truncated();
}

bool DecodeToWavFile(TSF6Params& params, const std::string& sf6Name, const std::string& wavName,
                     const DecodingProgressFn& progress) {
    TSF6Format format{};
    TSF6DecodingProgress record{};
    PrepareDecoding(params, sf6Name, format, record);
    TStereoWavFileReceive receiver;
    receiver.Open(wavName, format.SampleRate, format.Channels > 1 ? 2 : 1, 2);
    try {
        // A stream cut short still leaves a closed WAV file with what was decoded; an exception
        // abandons the file instead.
        bool complete = DecodeInto(params, sf6Name, receiver, record, progress);
        receiver.Close();
        return complete;
    } catch (...) {
        receiver.Abandon();
        throw;
    }
}

}  // namespace qrv
