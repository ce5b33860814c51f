// Arbitrary bytes as a course's about file: decoded, and what decodes shown
// as the about page gets it.
#include "course/about_text.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reason;
    std::optional<std::string> text =
        qrv::DecodeAboutText(std::string_view(reinterpret_cast<const char*>(data), size), &reason);
    if (!text) {
        if (reason.empty()) __builtin_trap();
        return 0;
    }
    // What decodes, encodes back to a file that decodes the same.
    if (qrv::DecodeAboutText(qrv::EncodeAboutText(*text)) != text) __builtin_trap();
    (void)qrv::AboutPageText(*text);
    return 0;
}
