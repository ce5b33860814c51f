// Colours as the course options write them: $00BBGGRR numbers (blue in the
// high byte) or names of the colour table ("clRed", "clBtnFace", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrv {

using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
// System colours carry their index in the low byte with the high byte set.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;

// A colour name of the table, compared without regard to letter case.
std::optional<TColor> ColorFromName(std::string_view name);
// Decimal with optional sign, or "$" and up to eight hexadecimal digits.
std::optional<int32_t> IntegerFromText(std::string_view text);
// The RGB value to draw with: system colours resolved to this desktop's
// neutral palette, clNone and clDefault to white.
uint32_t RgbOfColor(TColor color);
// "$00BBGGRR" for printing.
std::string ColorToText(TColor color);

}  // namespace qrv
