// Line-by-line reading of text files that come from outside, with a bound on
// the length of a line, so that a file without line breaks is refused at its
// first long line instead of being read whole into one string.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace qrv {

// No course, manifest or script line comes anywhere near this.
constexpr size_t kMaxLineBytes = 1 << 20;

enum class LineRead { Line, End, TooLong };

// The next line without its "\n" (a "\r" before it stays). TooLong: more
// than maxBytes before the line break; the rest of that line is not read.
LineRead ReadLine(std::istream& in, std::string& line, size_t maxBytes = kMaxLineBytes);

// The whole text of in, read until its first line (ended by "\n", "\r\n" or
// a lone "\r") longer than maxBytes: 0 when there is none, else that
// line's number, and text holds only what came before.
int ReadBoundedText(std::istream& in, std::string& text, size_t maxBytes = kMaxLineBytes);

// "line N is longer than M bytes"
std::string TooLongLine(int number, size_t maxBytes = kMaxLineBytes);

}  // namespace qrv
