/*
 * Goes over the text once, byte by byte, and replaces control characters. Bytes from 0x80 up pass
 * unchanged, which keeps UTF-8 letters whole; the unsigned cast is what stops them from comparing
 * below 0x20.
 */
#include "platform/terminal_text.h"

namespace qrv {

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            const bool pair = i + 1 < text.size() && text[i + 1] == '\n';
            out += pair ? '\n' : ' ';
            if (pair) ++i;
        } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            out += '?';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace qrv
