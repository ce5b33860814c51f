// Arbitrary bytes as an SF6 stream: read every frame and synthesise it, fed
// in two pieces through the incremental reader.
#include "codec/analysis.h"
#include "codec/sf6_codec.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    // Rounded up to whole words with zero padding: 5 bytes take 2 words.
    std::vector<uint32_t> words((size + 3) / 4, 0);
    if (size) std::memcpy(words.data(), data, size);
    const int64_t bits = static_cast<int64_t>(size) * 8;
    // The split falls on a word boundary because the second block starts at a word pointer. For
    // 100 bytes, half of 800 bits is 400, rounded down to 384, or word 12. Under 8 bytes it is 0
    // and everything goes in one block.
    const int64_t first = std::min<int64_t>(bits, (bits / 2) & ~int64_t{31});

    TSF6Params params{};
    TSF6Format format{};
    qrv::TMemReceiver receiver;
    qrv::TSF6Codec codec(params, receiver, format, true);
    std::vector<std::unique_ptr<qrv::TSintezator>> synths;
    int64_t samples = 0;
    codec.OnFrame = [&](int channel, qrv::TSF6Frame& frame) {
        samples += frame.Length;
        if (samples > 5000000) return;  // keep each run short
        // Synthesizers wait for the first frame with a usable header, since the channel count and
        // sample rate come from the stream.
        if (synths.empty() && codec.HeaderUsable())
            for (int c = 0; c < std::min(format.Channels, 4); ++c)
                synths.push_back(std::make_unique<qrv::TSintezator>(params, nullptr, format.SampleRate, c));
        if (channel < static_cast<int>(synths.size()))
            synths[static_cast<size_t>(channel)]->SynthesiseFrame(frame);
    };
    // Set before any block is added, so that the first one already reaches the codec.
    receiver.SetNotify([&](int64_t remaining) { codec.DataArrived(remaining); });
    if (first > 0) receiver.AddBlock(words.data(), first);
    if (bits > first) receiver.AddBlock(words.data() + first / 32, bits - first);
    return 0;
}
