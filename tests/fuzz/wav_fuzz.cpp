// Arbitrary bytes as a WAV file: open, read both channels to the end, seek.
#include "audio/wav_reader.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::TStereoWavFileReader reader(1024);
    try {
        reader.OpenMemory("fuzz.wav", std::vector<uint8_t>(data, data + size));
    } catch (const qrv::EOpenWaveError&) {
        return 0;
    }
    const int16_t* window = nullptr;
    // Asking for 512 after an advance of 448 makes neighbouring windows share 64 samples; the
    // right channel below steps by its full 300, with no overlap.
    for (int n = reader.Buffer.ReadAt(0, 512, window); n > 0; n = reader.Buffer.ReadNext(448, 512, window)) {
    }
    for (int n = reader.RightBuffer.ReadAt(0, 300, window); n > 0;
         n = reader.RightBuffer.ReadNext(300, 300, window)) {
    }
    // Goes back to the middle after both channels have been read out; with no samples this is 0.
    reader.SeekSample(reader.SampleCount() / 2);
    reader.Buffer.ReadAt(0, 100, window);
    (void)reader.Position();
    return 0;
}
