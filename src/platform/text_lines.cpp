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
            return line.empty() ? LineRead::End : LineRead::Line;
        }
        if (c == '\n') return LineRead::Line;
        if (line.size() >= maxBytes) return LineRead::TooLong;
        line += static_cast<char>(c);
    }
}

std::string TooLongLine(int number, size_t maxBytes) {
    return "line " + std::to_string(number) + " is longer than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace qrv
