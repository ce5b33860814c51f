/*
 * Turns the colour texts of the options into TColor values, and those values into RGB numbers for
 * drawing. ColorFromName and IntegerFromText each take one spelling and return nullopt for
 * anything else, so neither stands in for the other. RgbOfColor then handles three kinds of value:
 * the two special ones, system colours looked up by index in kSystemRgb, and plain numbers whose
 * bytes run blue, green, red.
 */
#include "shell/colors.h"

#include <strings.h>
#include <cstdio>

namespace qrv {

namespace {

struct NamedColor {
    const char* name;
    TColor value;
};

// The index or'ed into a system colour is its position in kSystemRgb, so the two tables must
// change together. Plain values are in BGR order: clSkyBlue, 0xF0CAA6, is drawn as 0xA6CAF0.
constexpr NamedColor kColors[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clLtGray", clSilver},
    {"clDkGray", clGray},
    {"clWhite", clWhite},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clScrollBar", clSystemColor | 0},
    {"clBackground", clSystemColor | 1},
    {"clActiveCaption", clSystemColor | 2},
    {"clInactiveCaption", clSystemColor | 3},
    {"clMenu", clSystemColor | 4},
    {"clWindow", clWindow},
    {"clWindowFrame", clSystemColor | 6},
    {"clMenuText", clSystemColor | 7},
    {"clWindowText", clWindowText},
    {"clCaptionText", clSystemColor | 9},
    {"clActiveBorder", clSystemColor | 10},
    {"clInactiveBorder", clSystemColor | 11},
    {"clAppWorkSpace", clSystemColor | 12},
    {"clHighlight", clSystemColor | 13},
    {"clHighlightText", clSystemColor | 14},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clSystemColor | 16},
    {"clGrayText", clSystemColor | 17},
    {"clBtnText", clSystemColor | 18},
    {"clInactiveCaptionText", clSystemColor | 19},
    {"clBtnHighlight", clSystemColor | 20},
    {"cl3DDkShadow", clSystemColor | 21},
    {"cl3DLight", clSystemColor | 22},
    {"clInfoText", clSystemColor | 23},
    {"clInfoBk", clSystemColor | 24},
};

// RGB of the system colours, by index: a light neutral desktop theme.
constexpr uint32_t kSystemRgb[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
    0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D,
    0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1,
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<TColor> ColorFromName(std::string_view name) {
    for (const auto& entry : kColors) {
        // strncasecmp looks at name.size() characters at most, so without the length test "clR"
        // would match "clRed".
        if (name.size() == std::char_traits<char>::length(entry.name) &&
            strncasecmp(entry.name, name.data(), name.size()) == 0)
            return entry.value;
    }
    return std::nullopt;
}

std::optional<int32_t> IntegerFromText(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text[0] == '$') {
        // Nine characters are the "$" and eight digits, which just fill 32 bits; the loop below
        // therefore cannot overflow.
        if (text.size() < 2 || text.size() > 9) return std::nullopt;
        uint32_t value = 0;
        for (char c : text.substr(1)) {
            int digit = HexDigit(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        // Values from $80000000 up turn negative with the same bits: "$FF00000F" equals clBtnFace.
        return static_cast<int32_t>(value);
    }
    size_t at = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        at = 1;
    }
    if (at == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested after each digit, so a long input cannot overflow the 64-bit value. 2147483648
        // itself passes here because it is valid after a minus; the INT32_MAX test below turns it
        // away without one.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

uint32_t RgbOfColor(TColor color) {
    // Comes before the byte swap, which would make clDefault black, as its low three bytes are
    // zero.
    if (color == clNone || color == clDefault) return 0xFFFFFF;
    uint32_t bits = static_cast<uint32_t>(color);
    if ((bits & 0xFF000000u) == 0xFF000000u) {
        uint32_t index = bits & 0xFF;
        // An index past the end of the table gives black.
        uint32_t rgb = index < std::size(kSystemRgb) ? kSystemRgb[index] : 0;
        return rgb;
    }
    // $00BBGGRR to 0xRRGGBB
    uint32_t r = bits & 0xFF, g = (bits >> 8) & 0xFF, b = (bits >> 16) & 0xFF;
    // clMaroon, 0x000080, has r = 0x80 and comes out as 0x800000.
    return (r << 16) | (g << 8) | b;
}

std::string ColorToText(TColor color) {
    char buffer[16];
    // The cast prints the bits of a negative system colour, not a signed number.
    std::snprintf(buffer, sizeof buffer, "$%08X", static_cast<uint32_t>(color));
    return buffer;
}

}  // namespace qrv
