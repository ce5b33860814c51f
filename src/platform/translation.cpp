/*
 * Looks messages up with gettext and fills in their values. UseUserLanguage has to run before
 * Translate can find a catalogue; Fill then works on the translated pattern.
 */
#include "platform/translation.h"

#include <libintl.h>

#include <clocale>

namespace qrv {

namespace {

constexpr const char* kDomain = "quorvane";

}  // namespace

const char* Translate(const char* text) {
    return ::dgettext(kDomain, text);
}

void UseUserLanguage(const std::string& catalogueFolder) {
    std::setlocale(LC_ALL, "");
    // Has to follow the LC_ALL call, which sets the number format along with the rest.
    std::setlocale(LC_NUMERIC, "C");
    ::bindtextdomain(kDomain, catalogueFolder.c_str());
    ::bind_textdomain_codeset(kDomain, "UTF-8");
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string result;
    result.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        // "{N}" with one digit N from 1 to the number of values
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            const size_t index = static_cast<size_t>(pattern[i + 1] - '1');
            // Fill("{2} of {1}", {"9", "3"}) gives "3 of 9". A number without a value, such as
            // "{3}" here, stays as written, and inserted values are not searched for marks.
            if (index < values.size()) {
                result += *(values.begin() + index);
                i += 2;
                continue;
            }
        }
        result += pattern[i];
    }
    return result;
}

}  // namespace qrv
