/*
 * Turns the about text into masked hexadecimal digits and back, and readies the decoded text for
 * the page. Encoding and decoding both XOR a byte with AboutMaskByte of its index in the text, so
 * the same call masks and unmasks. Decoding gives a text only after its digits, its UTF-8 and its
 * control characters have passed; the first failure ends it with a reason.
 */
#include "course/about_text.h"

#include "platform/code_page.h"
#include "shell/phon_var.h"

namespace qrv {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

uint8_t AboutMaskByte(size_t position) {
    // Position 0 gives 0x80 | 0x3B = 0xBB; position 1 gives 0x3B + 0x9D = 0xD8, whose low seven
    // bits are 0x58, so 0xD8 again.
    return static_cast<uint8_t>(0x80 | ((0x3B + 0x9D * position) & 0x7F));
}

std::string EncodeAboutText(std::string_view utf8) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string file;
    file.reserve(utf8.size() * 2);
    for (size_t i = 0; i < utf8.size(); ++i) {
        // An "A" (0x41) at position 0 becomes 0x41 ^ 0xBB = 0xFA and is written "FA".
        const uint8_t byte = static_cast<uint8_t>(utf8[i]) ^ AboutMaskByte(i);
        file += kDigits[byte >> 4];
        file += kDigits[byte & 0x0F];
    }
    return file;
}

std::optional<std::string> DecodeAboutText(std::string_view file, std::string* reason) {
    auto fail = [reason](const char* why) -> std::optional<std::string> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    std::string text;
    // -1 means that no first digit is waiting; 0 cannot serve, being a digit's value.
    int high = -1;
    for (char c : file) {
        if (IsSpace(c)) continue;
        const int value = HexValue(c);
        if (value < 0) return fail("a character that is not a hexadecimal digit");
        if (high < 0) {
            high = value;
            continue;
        }
        // The mask goes by bytes decoded so far, not by place in the file, so white space between
        // digits does not shift it.
        const size_t position = text.size();
        text += static_cast<char>(static_cast<uint8_t>(high << 4 | value) ^ AboutMaskByte(position));
        high = -1;
    }
    if (high >= 0) return fail("an odd number of hexadecimal digits");
    if (text.empty()) return fail("no text");
    if (!IsValidUtf8(text)) return fail("not masked UTF-8 text");
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return fail("control characters in the text");
    return text;
}

std::string AboutPageText(std::string_view utf8) {
    std::string line;
    line.reserve(utf8.size());
    for (char c : utf8)
        if (c != '\r' && c != '\n') line += c;
    // Line breaks are already gone here, so a mark that followed some of them is removed too.
    if (std::string_view(line).substr(0, kByteOrderMark.size()) == kByteOrderMark)
        line.erase(0, kByteOrderMark.size());
    return TPhonVar::HtmlRefsFromUtf8(line);
}

}  // namespace qrv
