/*
 * Loads a PCM WAV file as one double per frame, keeping the first channel. LoadFromFile fetches
 * the bytes and passes them to LoadFromMemory, which opens the header, checks the claimed size
 * against the bytes held, copies the data block and decodes it into Samples. A failure shows its
 * code word and leaves no samples. The accessors and DurationMs trust SampleCount, so it has to
 * stay equal to the length of Samples.
 */
#include "workbench/wave.h"

#include "audio/wav_file.h"
#include "platform/atomic_file.h"
#include "platform/message_box.h"

#include <new>

namespace qrv {

// Fmt is left alone, so a cleared wave can still carry an earlier format; with SampleCount 0 its
// duration is 0 all the same.
void TWave::Clear() {
    Samples.clear();
    SampleCount = 0;
}

bool TWave::LoadFromFile(const std::string& fileName) {
    Clear();
    try {
        std::string text;
        if (!ReadBoundedFile(fileName, FileKind::Sound, text)) {
            ShowMessage("erwavFileError");
            return false;
        }
        return LoadFromMemory(std::vector<uint8_t>(text.begin(), text.end()));
    } catch (const std::bad_alloc&) {
        Clear();
        ShowMessage("erwavNoMem");
        return false;
    }
}

// The file's own RIFF walk, accepting any PCM layout; the first channel of
// every frame (a frame being the block alignment) is kept.
bool TWave::LoadFromMemory(const std::vector<uint8_t>& bytes) {
    Clear();
    auto fail = [this](const char* word) {
        Clear();
        ShowMessage(word);
        return false;
    };
    WavHandlePtr handle;
    TWaveInfo info;
    int rc = WavOpenMemory(bytes, handle, info, WavFormats::AnyPcm);
    if (rc == kWavReadFailed) return fail("erwavReadError");
    if (rc != kWavOk) return fail("erwavBadFormat");
    TWaveFmt format;
    format.Channels = info.Channels;
    format.BitsPerSample = info.BitsPerSample;
    format.SampleRate = info.SampleRate;
    format.BytesPerSample = info.BytesPerSample;
    format.DataSize = static_cast<uint32_t>(info.DataSize);
    format.DataOffset = static_cast<uint32_t>(info.DataOffset);
    // The header's size is a claim: a chunk longer than the file is a short
    // read, found before anything is allocated for it.
    const int64_t held = handle->Size() - format.DataOffset;
    if (static_cast<int64_t>(format.DataSize) > held) return fail("erwavReadError");
    if (format.BytesPerSample == 0) return fail("erwavBadFormat");
    std::vector<uint8_t> data;
    try {
        data.resize(format.DataSize);
        if (WavRead(*handle, info, data.data(), format.DataSize, WavUnit::Bytes) !=
            static_cast<int64_t>(format.DataSize))
            return fail("erwavReadError");
        Fmt = format;
        // Stereo 16-bit data of 4003 bytes gives 4003 / 2 / 2 = 1000 frames; the odd bytes at the
        // end are dropped.
        SampleCount = static_cast<int32_t>(format.DataSize / format.Channels / format.BytesPerSample);
        Samples.assign(static_cast<size_t>(SampleCount), 0.0);
    } catch (const std::bad_alloc&) {
        return fail("erwavNoMem");
    }
    const size_t frame = info.Format.BlockAlign;
    const uint8_t* p = data.data();
    auto le16 = [](const uint8_t* q) { return static_cast<int16_t>(q[0] | q[1] << 8); };
    auto le32 = [](const uint8_t* q) {
        return static_cast<int32_t>(q[0] | q[1] << 8 | q[2] << 16 | static_cast<uint32_t>(q[3]) << 24);
    };
    // The count comes from channels and sample width but the step from the block alignment, so a
    // wider step reaches the end of the data early. The second condition stops there, and the
    // remaining samples stay 0.
    for (int i = 0; i < SampleCount && static_cast<size_t>(i) * frame + format.BytesPerSample <= data.size();
         ++i) {
        const uint8_t* sample = p + static_cast<size_t>(i) * frame;
        switch (format.BytesPerSample) {
            // 8-bit samples are unsigned around 128: 0 becomes -128 and 255 becomes 127. No width
            // is scaled to another's range.
            case 1: Samples[static_cast<size_t>(i)] = static_cast<int>(sample[0]) - 128; break;
            case 2: Samples[static_cast<size_t>(i)] = le16(sample); break;
            case 4: Samples[static_cast<size_t>(i)] = le32(sample); break;
            default: break;
        }
    }
    if (format.BytesPerSample != 1 && format.BytesPerSample != 2 && format.BytesPerSample != 4)
        ShowMessage("Fmt.BytesPerSample");
    return true;
}

// Reading past either end gives silence, while SetSample reports a bad index and changes nothing.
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
    // The product needs 64 bits: 3,000,000 frames times 1000 is beyond an int, and at 48000 Hz the
    // result is 62500 ms.
    return static_cast<int>(static_cast<int64_t>(SampleCount) * 1000 / Fmt.SampleRate);
}

}  // namespace qrv
