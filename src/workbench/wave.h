// One channel of a PCM WAV file in memory as double samples, with its format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrv {

struct TWaveFmt {
    uint32_t DataSize = 0;
    uint32_t DataOffset = 0;
    uint16_t Channels = 0;
    uint16_t BitsPerSample = 0;
    uint32_t SampleRate = 0;
    uint16_t BytesPerSample = 0;
};

class TWave {
public:
    void Clear();
    // Shows the failure's code word and returns false with the wave empty.
    bool LoadFromFile(const std::string& fileName);
    bool LoadFromMemory(const std::vector<uint8_t>& bytes);
    double GetSample(int index) const;
    void SetSample(int index, double value);
    int DurationMs() const;

    int32_t SampleCount = 0;
    std::vector<double> Samples;
    TWaveFmt Fmt;
};

}  // namespace qrv
