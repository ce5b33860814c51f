// The one place where text changes encoding. Course files were written in a
// single-byte Windows code page (a setting, default Windows-1251); everything
// inside the program is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qrv {

class CodePage {
public:
    // name is an iconv encoding name such as "WINDOWS-1251"; throws
    // std::invalid_argument when iconv does not know it.
    explicit CodePage(std::string name);

    const std::string& Name() const { return name_; }
    // Bytes in the code page to UTF-8; never fails (every byte maps somewhere
    // or becomes U+FFFD).
    std::string ToUtf8(std::string_view bytes) const;
    // UTF-8 to the code page; characters it lacks become '?'.
    std::string FromUtf8(std::string_view utf8) const;
    // The byte stands for a letter of some alphabet in this code page.
    bool IsLetter(unsigned char byte) const;

private:
    std::string name_;
};

// The code page of the installation: the settings store's "Text/CodePage",
// read once; Windows-1251 when unset or unknown.
const CodePage& SystemCodePage();

// Text as UTF-8, for the screen, the console, a message or a parser: valid
// UTF-8 stays as it is; anything else was written in the course code page.
std::string TextInUtf8(std::string_view text);
std::string TextInUtf8(std::string_view text, const CodePage& page);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
bool IsValidUtf8(std::string_view text);
// Upper case by the Unicode rules, so Cyrillic letters change too.
std::string UpperCaseUtf8(std::string_view utf8);

}  // namespace qrv
