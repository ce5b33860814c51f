// An INI file's text read as IniFile reads it, without building it: one
// pass over the lines finds what is asked for, and a write changes only the
// lines it must. For a file too large to parse whole at every access (the
// statistics, which grow with the learner's history). A file is read in
// chunks, never whole into memory.
//
// The lines as IniFile (and SimpleIni under it) reads them: a line ends at
// "\r\n", "\n" or "\r"; the text ends at its first NUL byte; blanks and
// byte order marks at a line's start are skipped; a line starting with ";"
// or "#" is a comment; "[" starts a section header, its name up to the
// first "]" (or the line's end), blanks trimmed; any other line with a "="
// after a first character is an entry, its key before the "=" and its value
// after it, blanks trimmed; every other line is ignored. Entries before the
// first header are in the section "". Sections and keys compare without
// regard to the case of ASCII letters; a section may come back and a key
// may repeat: the last value counts, the first place orders. Keys and values
// are matched and given back in IniFile's line forms (EncodeEntry,
// DecodeEntry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qrv {

// Where the text is: in memory, or in an open file read from its start
// (fd; the file is read, never closed, by these functions).
struct IniText {
    // A text in memory stands for itself.
    IniText(std::string_view text) : text(text) {}
    IniText(const std::string& text) : text(text) {}
    IniText(const char* text) : text(text) {}
    static IniText File(int fd) {
        IniText file{std::string_view()};
        file.fd = fd;
        return file;
    }
    std::string_view text;
    int fd = -1;
};

// The value of key in section, or nullopt when there is none (or, for a
// file, when reading failed: error says why).
std::optional<std::string> IniValue(IniText text, std::string_view section, std::string_view key,
                                    std::error_code* error = nullptr);

// Every key of section with its value, in IniFile's order.
std::vector<std::pair<std::string, std::string>> IniSectionEntries(IniText text, std::string_view section,
                                                                   std::error_code* error = nullptr);

// One change of a text: the bytes [from, to) become insert.
struct IniEdit {
    uint64_t from = 0, to = 0;
    std::string insert;
};

// What writing key = value into section changes, in order and apart: every
// line of the key gets the new value (readers that take the first place
// agree with those that take the last), else the entry joins the section's
// last entry, else the section is added at the end. Lines are written in
// IniFile's form ("key = value") with the text's own line ending. Beyond a
// NUL byte nothing is read: that part is dropped, as a save of IniFile drops
// it.
std::vector<IniEdit> IniWriteEdits(IniText text, std::string_view section, std::string_view key,
                                   std::string_view value, std::error_code* error = nullptr);

// The text with the edits made.
std::string ApplyIniEdits(std::string_view text, const std::vector<IniEdit>& edits);
// The file from (read from its start) with the edits made, written to to.
std::error_code CopyIniEdited(int from, const std::vector<IniEdit>& edits, int to);

}  // namespace qrv
