#include "platform/uri.h"

#include <glib.h>

namespace qrv {

std::string DecodeAddress(std::string_view uri) {
    std::string out;
    out.reserve(uri.size());
    // Pages write command arguments with spaces ("#_text=Lesson 1"), which
    // the browser escapes; in the fragment they come back as spaces.
    const size_t fragment = uri.find('#');
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && g_ascii_isxdigit(uri[i + 1]) &&
            g_ascii_isxdigit(uri[i + 2])) {
            int value = g_ascii_xdigit_value(uri[i + 1]) * 16 + g_ascii_xdigit_value(uri[i + 2]);
            if (value != 0x20 || (fragment != std::string_view::npos && i > fragment)) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += uri[i];
    }
    return out;
}

bool MayCarryCommand(std::string_view address) {
    if (address.find("#_") != std::string_view::npos) return true;
    // The mark pages' requests to be filled.
    if (address.find("#LoadMark") != std::string_view::npos) return true;
    std::string upper(address);
    for (char& c : upper) c = g_ascii_toupper(c);
    return upper.find("FORMBLANK=") != std::string::npos || upper.find("#FORMSTAT=") != std::string::npos;
}

}  // namespace qrv
