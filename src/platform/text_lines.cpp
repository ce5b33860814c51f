/*
 * Reads text byte by byte from the stream's buffer and stops at a line over the limit. At the end
 * of the input both readers set eofbit and no failbit, so callers go by the returned value.
 */
#include "platform/text_lines.h"

namespace qrv {

LineRead ReadLine(std::istream& in, std::string& line, size_t maxBytes) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    if (!buffer) return LineRead::End;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            // A last line without a line break still counts; an empty rest is the end.
            return line.empty() ? LineRead::End : LineRead::Line;
        }
        if (c == '\n') return LineRead::Line;
        // Tested before the byte is added: exactly maxBytes bytes pass, and the next one, already
        // taken from the stream, gives TooLong.
        if (line.size() >= maxBytes) return LineRead::TooLong;
        line += static_cast<char>(c);
    }
}

int ReadBoundedText(std::istream& in, std::string& text, size_t maxBytes) {
    text.clear();
    std::streambuf* buffer = in.rdbuf();
    if (!buffer) return 0;
    int number = 1;
    size_t length = 0;
    char previous = 0;
    for (int c; (c = buffer->sbumpc()) != std::char_traits<char>::eof();) {
        if (c == '\n' || c == '\r') {
            // The "\n" of a "\r\n" pair does not count again, so "a\r\nb" has two lines.
            if (!(c == '\n' && previous == '\r')) ++number;
            length = 0;
        } else if (++length > maxBytes) {
            return number;
        }
        previous = static_cast<char>(c);
        text += previous;
    }
    in.setstate(std::ios::eofbit);
    return 0;
}

std::string TooLongLine(int number, size_t maxBytes) {
    return "line " + std::to_string(number) + " is longer than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace qrv
