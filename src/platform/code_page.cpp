/*
 * Converts text between a named iconv encoding and UTF-8, and between UTF-8 and UTF-16, putting a
 * replacement character where input cannot be converted instead of failing. A CodePage keeps just
 * its name and opens a fresh converter for each conversion, so no state passes from one call to
 * the next. SystemCodePage chooses the process-wide page once, and TextInUtf8 falls back on a page
 * when text is not already UTF-8.
 */
#include "platform/code_page.h"

#include "platform/settings_store.h"

#include <glib.h>
#include <iconv.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace qrv {

namespace {

// Owns one iconv handle; a copy would close it twice, so copying is deleted. Run may be called
// only when Valid() is true.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (Valid()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of input; an input sequence the target lacks is replaced
    // by `replacement` (already in the target encoding) and skipped by
    // `skip` bytes.
    std::string Run(std::string_view input, std::string_view replacement, size_t skip) {
        std::string out;
        char buffer[1024];
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            // Each pass moves in and inLeft past what was converted and yields at most 1024 bytes.
            // E2BIG just means the buffer was full, so the loop goes on with the rest.
            size_t rc = iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, outPtr - buffer);
            if (rc != static_cast<size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: an unconvertible or incomplete sequence.
            out += replacement;
            size_t step = std::min(inLeft, std::max<size_t>(skip, 1));
            // A skip of 0 means UTF-8 input and passes over a whole character: a three-byte one
            // that the target lacks gives one "?", not three.
            if (skip == 0) step = Utf8SequenceLength(in, inLeft);
            in += step;
            inLeft -= step;
            // Returns the converter to its initial state, so the bad sequence does not affect what
            // follows.
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    // The length of the character at text when it is valid UTF-8, else 1.
    static size_t Utf8SequenceLength(const char* text, size_t left) {
        gunichar c = g_utf8_get_char_validated(text, static_cast<gssize>(left));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 1;
        return std::min(static_cast<size_t>(g_utf8_next_char(text) - text), left);
    }
    iconv_t handle_;
};

}  // namespace

CodePage::CodePage(std::string name) : name_(std::move(name)) {
    // Opened only to reject an unknown name at construction, so that ToUtf8 can use its converter
    // unchecked.
    Converter probe("UTF-8", name_.c_str());
    if (!probe.Valid()) throw std::invalid_argument("unknown code page: " + name_);
}

std::string CodePage::ToUtf8(std::string_view bytes) const {
    Converter c("UTF-8", name_.c_str());
    // The replacement is U+FFFD in UTF-8. One byte is skipped per failure, so conversion resumes
    // at the very next byte.
    return c.Run(bytes, "\xEF\xBF\xBD", 1);
}

std::string CodePage::FromUtf8(std::string_view utf8) const {
    Converter c(name_.c_str(), "UTF-8");
    return c.Run(utf8, "?", 0);
}

const CodePage& SystemCodePage() {
    // Worked out on the first call and then kept, so a later change of the setting has no effect
    // in this process. An unknown name is treated like an empty one.
    static const CodePage page = [] {
        std::string name = SettingsStore::User().ReadText("Text", "CodePage", "");
        if (!name.empty()) {
            try {
                return CodePage(name);
            } catch (const std::invalid_argument&) {
            }
        }
        return CodePage("WINDOWS-1251");
    }();
    return page;
}

std::string TextInUtf8(std::string_view text, const CodePage& page) {
    // The text is judged as a whole: a single invalid byte sends all of it through the page,
    // including parts that were good UTF-8.
    if (IsValidUtf8(text)) return std::string(text);
    return page.ToUtf8(text);
}

std::string TextInUtf8(std::string_view text) {
    return TextInUtf8(text, SystemCodePage());
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        if (c >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give 0xD83D
            // and lower ten bits 0xDE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        p = g_utf8_next_char(p);
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        gunichar c = utf16[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] < 0xE000) {
            // Joins a pair again: 0xD83D and 0xDE00 give 0x1F600. The extra ++i steps over the
            // second half; a surrogate without its partner becomes U+FFFD below.
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // g_unichar_to_utf8 may need six bytes, adds no terminator and returns the length used.
        char buffer[6];
        out.append(buffer, g_unichar_to_utf8(c, buffer));
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

bool CodePage::IsLetter(unsigned char byte) const {
    const char text[] = {static_cast<char>(byte), 0};
    const std::string utf8 = ToUtf8(text);
    // A byte that does not convert alone becomes U+FFFD, which is not a letter. Byte 0 makes an
    // empty string and also gives false.
    return IsValidUtf8(utf8) && !utf8.empty() && g_unichar_isalpha(g_utf8_get_char(utf8.c_str()));
}

std::string UpperCaseUtf8(std::string_view utf8) {
    if (!IsValidUtf8(utf8)) {
        // Invalid UTF-8 cannot go to GLib, so only a to z are raised and other bytes stay as they
        // are.
        std::string ascii(utf8);
        for (char& c : ascii)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return ascii;
    }
    std::unique_ptr<gchar, decltype(&g_free)> upper(
        g_utf8_strup(utf8.data(), static_cast<gssize>(utf8.size())), g_free);
    return upper ? std::string(upper.get()) : std::string(utf8);
}

}  // namespace qrv
