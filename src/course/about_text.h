// "about.abt": the about text of a course, kept so that it is not edited by
// accident. File layout: the bytes of the UTF-8 text (a byte-order mark
// allowed), each XORed with the mask byte of its position, written as pairs
// of hexadecimal digits (upper case, no separators).
//
// Mask byte of position i (from 0): 0x80 | ((0x3B + 0x9D * i) mod 128).
// This is a fixed, documented sequence, not a secret: it only keeps the
// file from being read or changed as plain text. Every mask byte has its
// high bit set, so a plain text masked a second time, or never masked, does
// not decode to valid UTF-8 and is recognised as damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrv {

// An about text is a few kilobytes: a file (or a text to mask) larger than
// this is refused before it is read.
constexpr size_t kMaxAboutFileBytes = 1 << 20;

uint8_t AboutMaskByte(size_t position);
// The file text for a UTF-8 text.
std::string EncodeAboutText(std::string_view utf8);
// The UTF-8 text of a file, or nullopt with the reason when the file is
// damaged or not masked (white space between the digits is allowed).
std::optional<std::string> DecodeAboutText(std::string_view file, std::string* reason = nullptr);
// The text as the about page gets it: one line (carriage returns and line
// feeds dropped), no byte-order mark, characters outside 32 ... 160 as
// "&#" code ";" references.
std::string AboutPageText(std::string_view utf8);

}  // namespace qrv
