// An INI file with the Windows profile semantics: sections and keys compared
// without regard to letter case, values trimmed. Every save replaces the file
// atomically. A key or value that a plain line cannot hold (blanks at an end,
// line breaks, a "=" in a key, a leading quote) is written between double
// quotes with C escapes, so whatever a page sends reads back the same; a
// quoted value written by others loses its quotes, as the Windows profile
// functions do.
#pragma once

#include "platform/bounded_file.h"

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace qrv {

class IniFile {
public:
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Loads path, a file of the kind (bounded_file.h); a missing file is an
    // empty one. Returns false (and keeps the file empty) when the file
    // exists but cannot be read or is refused (a pipe, too large).
    bool Load(const std::string& path, FileKind kind);
    bool Load(const std::string& path, FileKind kind, std::error_code& error);
    void LoadFromText(const std::string& text);
    std::error_code Save(const std::string& path) const;
    std::string ToText() const;

    bool HasSection(const std::string& section) const;
    bool HasKey(const std::string& section, const std::string& key) const;
    std::string Read(const std::string& section, const std::string& key, const std::string& fallback) const;
    void Write(const std::string& section, const std::string& key, const std::string& value);
    void DeleteKey(const std::string& section, const std::string& key);
    void DeleteSection(const std::string& section);
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;

    // The line forms of a key or value, and back.
    static std::string EncodeEntry(const std::string& text, bool key);
    static std::string DecodeEntry(const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qrv
