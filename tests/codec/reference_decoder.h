// A second SF6 decoder, written from the format alone and sharing no code
// with src/codec: streams the coder writes must decode the same through both,
// sample for sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrv::test {

struct ReferenceFrame {
    int channel = 0;
    int kind = 0;  // 0 pause, 1 and 2 spectral
    int length = 0;
    std::vector<double> levels;  // bins 0 ... LastBin, 512: absent
    std::vector<double> phases;
};

struct ReferenceStream {
    int sampleRate = 0;
    int channels = 0;
    int lastBin = 0;
    double overlap = 0;
    int maxPhases = 0;
    int phaseBits = 0;
    int levelBits = 0;
    int levelRange = 0;
    std::vector<ReferenceFrame> frames;
    bool cutShort = false;                      // the data ended inside a block
    std::vector<std::vector<int16_t>> samples;  // one per channel
};

// Reads every frame and renders the samples. Throws std::runtime_error for a
// stream too short for its header.
ReferenceStream ReferenceDecode(const std::vector<uint8_t>& bytes);
ReferenceStream ReferenceDecodeFile(const std::string& path);

}  // namespace qrv::test
