#include "workbench/wave.h"

#include "platform/atomic_file.h"
#include "platform/message_box.h"

#include <cstring>

namespace qrv {

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The chunk named id from offset on: its content's offset and size.
bool FindChunk(const std::vector<uint8_t>& bytes, size_t offset, const char* id, size_t& start, uint32_t& size) {
    while (offset + 8 <= bytes.size()) {
        uint32_t length = Le32(bytes.data() + offset + 4);
        if (std::memcmp(bytes.data() + offset, id, 4) == 0) {
            start = offset + 8;
            size = length;
            return true;
        }
        offset += 8 + static_cast<size_t>(length) + (length & 1);
    }
    return false;
}

}  // namespace

void TWave::Clear() {
    Samples.clear();
    SampleCount = 0;
}

bool TWave::LoadFromFile(const std::string& fileName) {
    Clear();
    std::string text;
    if (!ReadWholeFile(fileName, text)) {
        ShowMessage("erwavFileError");
        return false;
    }
    return LoadFromMemory(std::vector<uint8_t>(text.begin(), text.end()));
}

// RIFF "WAVE": "fmt " (at least 16 bytes read as 18 with the two after it),
// then "data"; the first channel of every frame is kept.
bool TWave::LoadFromMemory(const std::vector<uint8_t>& bytes) {
    Clear();
    auto fail = [this](const char* word) {
        Clear();
        ShowMessage(word);
        return false;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail("erwavBadFormat");
    size_t fmt = 0, data = 0;
    uint32_t fmtSize = 0, dataSize = 0;
    if (!FindChunk(bytes, 12, "fmt ", fmt, fmtSize)) return fail("erwavBadFormat");
    if (fmt + 18 > bytes.size()) return fail("erwavReadError");
    if (Le16(bytes.data() + fmt) != 1) return fail("erwavBadFormat");
    TWaveFmt format;
    format.Channels = Le16(bytes.data() + fmt + 2);
    format.SampleRate = Le32(bytes.data() + fmt + 4);
    uint16_t blockAlign = Le16(bytes.data() + fmt + 12);
    format.BitsPerSample = Le16(bytes.data() + fmt + 14);
    if (format.Channels == 0 || blockAlign == 0) return fail("erwavBadFormat");
    format.BytesPerSample = static_cast<uint16_t>(blockAlign / format.Channels);
    if (!FindChunk(bytes, fmt + fmtSize + (fmtSize & 1), "data", data, dataSize)) return fail("erwavBadFormat");
    format.DataSize = dataSize;
    format.DataOffset = static_cast<uint32_t>(data);
    if (data + dataSize > bytes.size()) return fail("erwavReadError");
    Fmt = format;
    if (format.BytesPerSample == 0) return fail("erwavBadFormat");
    SampleCount = static_cast<int32_t>(dataSize / format.Channels / format.BytesPerSample);
    Samples.assign(static_cast<size_t>(SampleCount), 0.0);
    // More than two channels: the first of each frame (a frame is blockAlign bytes).
    const size_t frame = blockAlign;
    const uint8_t* p = bytes.data() + data;
    switch (format.BytesPerSample) {
        case 1:
            for (int i = 0; i < SampleCount; ++i) Samples[static_cast<size_t>(i)] = static_cast<int>(p[i * frame]) - 128;
            break;
        case 2:
            for (int i = 0; i < SampleCount; ++i)
                Samples[static_cast<size_t>(i)] = static_cast<int16_t>(Le16(p + i * frame));
            break;
        case 4:
            for (int i = 0; i < SampleCount; ++i)
                Samples[static_cast<size_t>(i)] = static_cast<int32_t>(Le32(p + i * frame));
            break;
        default: ShowMessage("Fmt.BytesPerSample"); break;
    }
    return true;
}

double TWave::GetSample(int index) const {
    if (index < 0 || index >= SampleCount) return 0;
    return Samples[static_cast<size_t>(index)];
}

void TWave::SetSample(int index, double value) {
    if (index < 0 || index >= SampleCount) {
        ShowMessage("Ошибка TWave::Data > SetData \"Неверный индекс\"");
        return;
    }
    Samples[static_cast<size_t>(index)] = value;
}

int TWave::DurationMs() const {
    if (Fmt.SampleRate == 0) return 0;
    return static_cast<int>(static_cast<int64_t>(SampleCount) * 1000 / Fmt.SampleRate);
}

}  // namespace qrv
