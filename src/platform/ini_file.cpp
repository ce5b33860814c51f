/*
 * Holds an ini file in a SimpleIni object and converts keys and values between their raw form and
 * one that survives a line of text. Load passes the file's text to LoadFromText, which evens out
 * the lines before parsing; Save writes the result of ToText. Keys go through EncodeEntry before
 * each lookup or change, so they match the stored spelling, and entries are decoded when handed
 * back. Section names are passed on as they are.
 */
#include "platform/ini_file.h"

#include "platform/atomic_file.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <sys/stat.h>

namespace qrv {

// Bytes are kept without conversion, a repeated key keeps one value, and a value cannot span
// lines, which is why EncodeEntry escapes line breaks.
struct IniFile::Impl {
    CSimpleIniA ini{/*isUtf8=*/false, /*multiKey=*/false, /*multiLine=*/false};
};

IniFile::IniFile() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
IniFile::~IniFile() = default;

bool IniFile::Load(const std::string& path, FileKind kind) {
    std::error_code ignored;
    return Load(path, kind, ignored);
}

// The old contents go first, so a false return leaves the object empty. A missing file is a
// success with no entries and a cleared error.
bool IniFile::Load(const std::string& path, FileKind kind, std::error_code& error) {
    impl_->ini.Reset();
    error.clear();
    struct stat info {};
    // lstat looks at a link itself, so a dangling link goes on to the read below instead of
    // counting as absent here.
    if (::lstat(path.c_str(), &info) != 0) return true;
    std::string text;
    if (!ReadBoundedFile(path, kind, text, error)) {
        // A link out of the program's own folder leads to no file of its own.
        if (error != std::errc::no_such_file_or_directory) return false;
        error.clear();
        return true;
    }
    LoadFromText(text);
    return true;
}

namespace {

// True when the plain text would not read back the same: blanks at the ends would be trimmed, a
// leading quote looks like an encoded entry, and control characters can break the line. A key must
// also not look like a comment or section, nor contain the "=" that ends it.
bool NeedsQuotes(const std::string& text, bool key) {
    if (text.empty()) return false;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (blank(text.front()) || blank(text.back()) || text.front() == '"') return true;
    if (key && (text.front() == ';' || text.front() == '#' || text.front() == '[')) return true;
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || (key && c == '=')) return true;
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The key a=b becomes "a\x3Db" in quotes, as the parser would split the line at a bare "="; the
// value a=b stays as it is.
std::string IniFile::EncodeEntry(const std::string& text, bool key) {
    if (!NeedsQuotes(text, key)) return text;
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F || c == '=') {
                    const char* digits = "0123456789ABCDEF";
                    out += "\\x";
                    out += digits[c >> 4];
                    out += digits[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string IniFile::DecodeEntry(const std::string& text) {
    // The size check keeps a single quote character from serving as both the opening and the
    // closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        // A backslash right before the closing quote has nothing to escape and is kept.
        if (c != '\\' || i + 2 >= text.size()) {
            out += c;
            continue;
        }
        char next = text[++i];
        switch (next) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'x':
                // Both digits must lie before the closing quote. In "\x4" they do not, so the
                // characters stay as written.
                if (i + 3 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
                    out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
                    i += 2;
                } else {
                    out += "\\x";
                }
                break;
            case '\\':
            case '"': out += next; break;
            // An unknown escape keeps its backslash, so a handwritten "C:\dir" reads as C:\dir.
            default:
                out += '\\';
                out += next;
        }
    }
    return out;
}

void IniFile::LoadFromText(const std::string& text) {
    impl_->ini.Reset();
    // Every line is read on its own, as the profile functions read it, so
    // that what is saved reads back the same: a lone carriage return ends a
    // line (it will once saved), a section name without its "]" ends with its
    // line instead of running on, and a byte order mark that starts a line's
    // text is dropped (the parser drops it at the start of the file, where
    // any line may land once saved).
    std::string lines;
    lines.reserve(text.size() + 16);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t first = line.find_first_not_of(" \t");
        // Repeats because another mark may follow the one removed; blanks before it stay.
        while (first != std::string::npos && line.compare(first, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(first, 3);
            first = line.find_first_not_of(" \t");
        }
        lines += line;
        // "[Main" becomes "[Main]".
        if (first != std::string::npos && line[first] == '[' && line.find(']') == std::string::npos) lines += ']';
        lines += '\n';
        // A CR LF pair counts as one line end, so "a=1\rb=2" and "a=1\r\nb=2" both give two lines.
        // At the end of the text the comparison fails and the step past it ends the loop.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    impl_->ini.LoadData(lines.data(), lines.size());
}

std::string IniFile::ToText() const {
    std::string text;
    impl_->ini.Save(text);
    return text;
}

std::error_code IniFile::Save(const std::string& path) const {
    return WriteFileAtomically(path, ToText());
}

bool IniFile::HasSection(const std::string& section) const {
    return impl_->ini.GetSection(section.c_str()) != nullptr;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
    // The null default tells a missing key from one with an empty value.
    return impl_->ini.GetValue(section.c_str(), EncodeEntry(key, true).c_str(), nullptr) != nullptr;
}

std::string IniFile::Read(const std::string& section, const std::string& key,
                          const std::string& fallback) const {
    const char* value = impl_->ini.GetValue(section.c_str(), EncodeEntry(key, true).c_str(), nullptr);
    // The fallback serves only a missing key; an empty value is returned as empty.
    return value ? DecodeEntry(value) : fallback;
}

void IniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
    impl_->ini.SetValue(section.c_str(), EncodeEntry(key, true).c_str(), EncodeEntry(value, false).c_str());
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    // The last argument also removes the section once its last key is gone.
    impl_->ini.Delete(section.c_str(), EncodeEntry(key, true).c_str(), true);
}

void IniFile::DeleteSection(const std::string& section) {
    // A null key deletes the section with all its keys.
    impl_->ini.Delete(section.c_str(), nullptr);
}

std::vector<std::string> IniFile::Sections() const {
    CSimpleIniA::TNamesDepend names;
    impl_->ini.GetAllSections(names);
    // SimpleIni lists names in its own sorted order; this restores the order in which they were
    // loaded or added.
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& entry : names) out.emplace_back(entry.pItem);
    return out;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    CSimpleIniA::TNamesDepend names;
    // An unknown section leaves the list empty, and so the result.
    impl_->ini.GetAllKeys(section.c_str(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& entry : names) out.push_back(DecodeEntry(entry.pItem));
    return out;
}

}  // namespace qrv
