// Builds WAV file images for tests, chunk by chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrv::test {

// Chunks are appended to body_ in the order of the calls, and each call returns the builder, so a
// test chooses which chunks there are and in what order. Nothing is checked, which is what lets
// broken files be built.
class WavBytes {
public:
    // sizeField is written as given, whatever the content's length, so a chunk can claim 400 bytes
    // and hold 10. The padding goes by the real length: 5 bytes of content take up 6.
    WavBytes& Chunk(const std::string& id, const std::vector<uint8_t>& content, uint32_t sizeField) {
        Append(id);
        Le32(sizeField);
        body_.insert(body_.end(), content.begin(), content.end());
        if (content.size() & 1) body_.push_back(0);  // pad byte
        return *this;
    }
    WavBytes& Chunk(const std::string& id, const std::vector<uint8_t>& content) {
        return Chunk(id, content, static_cast<uint32_t>(content.size()));
    }
    // A PCM format block; extra adds an extension size field (18 bytes).
    WavBytes& Format(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1, bool extra = false,
                     int blockAlign = -1) {
        // A negative blockAlign means the usual value: two channels of 12 bits give 2 * ((12 + 7)
        // / 8) = 4. An explicit 0 is written as 0.
        uint16_t align = blockAlign >= 0 ? static_cast<uint16_t>(blockAlign)
                                         : static_cast<uint16_t>(channels * ((bits + 7) / 8));
        std::vector<uint8_t> f;
        auto le16 = [&](uint16_t v) {
            f.push_back(v & 0xFF);
            f.push_back(v >> 8);
        };
        auto le32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) f.push_back((v >> (8 * i)) & 0xFF);
        };
        le16(tag);
        le16(channels);
        le32(rate);
        le32(rate * align);
        le16(align);
        le16(bits);
        if (extra) le16(0);
        return Chunk("fmt ", f);
    }
    // The extensible form (40 bytes): container bits, valid bits and the
    // sub-format's tag (1 integers, 3 floats) in the standard GUID.
    WavBytes& Extensible(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits,
                         uint16_t subFormat) {
        const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
        std::vector<uint8_t> f;
        auto le16 = [&](uint16_t v) {
            f.push_back(v & 0xFF);
            f.push_back(v >> 8);
        };
        auto le32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) f.push_back((v >> (8 * i)) & 0xFF);
        };
        le16(0xFFFE);
        le16(channels);
        le32(rate);
        le32(rate * align);
        le16(align);
        le16(bits);
        // The extension's length: valid bits (2), channel mask (4) and GUID (16) make 22 bytes.
        le16(22);
        le16(validBits);
        le32(channels == 1 ? 0x4 : 0x3);
        le16(subFormat);
        f.insert(f.end(), {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
        return Chunk("fmt ", f);
    }
    static std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples) {
        std::vector<uint8_t> bytes;
        for (int16_t s : samples) {
            // The cast to unsigned comes before the shift, so -2, which is 0xFFFE, is stored as FE
            // FF.
            bytes.push_back(static_cast<uint16_t>(s) & 0xFF);
            bytes.push_back(static_cast<uint16_t>(s) >> 8);
        }
        return bytes;
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
        // The RIFF size leaves out its own 8-byte header: three 16-bit samples after a 16-byte
        // format block make 24 + 14 + 4 = 42 in a file of 50 bytes. It follows the real length
        // even where a chunk's claim does not.
        uint32_t size = static_cast<uint32_t>(body_.size() + 4);
        for (int i = 0; i < 4; ++i) out.push_back((size >> (8 * i)) & 0xFF);
        out.insert(out.end(), {'W', 'A', 'V', 'E'});
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }
    std::string Text() const {
        auto b = Bytes();
        return std::string(b.begin(), b.end());
    }

private:
    void Append(const std::string& s) { body_.insert(body_.end(), s.begin(), s.end()); }
    void Le32(uint32_t v) {
        for (int i = 0; i < 4; ++i) body_.push_back((v >> (8 * i)) & 0xFF);
    }
    std::vector<uint8_t> body_;
};

}  // namespace qrv::test
