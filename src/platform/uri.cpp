#include "platform/uri.h"

#include <glib.h>

namespace qrv {

namespace {
bool KeptEscaped(int character) {
    return character == ' ' || character == '#' || character == '%' || character == '?' || character == '\\';
}
}  // namespace

std::string DecodeAddress(std::string_view uri) {
    std::string out;
    out.reserve(uri.size());
    // Pages write command arguments with spaces ("#_text=Lesson 1"), which
    // the browser escapes; in the fragment they come back as spaces. Before
    // it, the characters that would end or change the page's own address
    // stay escaped, so that a "#", "%" or "?" of a folder name never reads
    // as the start of a command.
    const size_t fragment = uri.find('#');
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && g_ascii_isxdigit(uri[i + 1]) &&
            g_ascii_isxdigit(uri[i + 2])) {
            int value = g_ascii_xdigit_value(uri[i + 1]) * 16 + g_ascii_xdigit_value(uri[i + 2]);
            const bool inFragment = fragment != std::string_view::npos && i > fragment;
            if (inFragment || !KeptEscaped(value)) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += uri[i];
    }
    return out;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) &&
            g_ascii_isxdigit(text[i + 2])) {
            out +=
                static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2]));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

bool MayCarryCommand(std::string_view address) {
    // A command follows the page's own address, from its first "#" on.
    if (size_t hash = address.find('#'); hash != std::string_view::npos) address.remove_prefix(hash);
    if (address.find("#_") != std::string_view::npos) return true;
    // The mark pages' requests to be filled.
    if (address.find("#LoadMark") != std::string_view::npos) return true;
    std::string upper(address);
    for (char& c : upper) c = g_ascii_toupper(c);
    return upper.find("FORMBLANK=") != std::string::npos || upper.find("#FORMSTAT=") != std::string::npos;
}

}  // namespace qrv
