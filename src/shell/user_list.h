// The user list file "Users.dat": lines in pairs, a user's name and then
// his password entry. Names are scrambled records; password entries are
// Argon2id hashes, or scrambled records in lists of earlier versions, which
// are still accepted and hashed at the next save.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

class CodePage;

// A scrambled record: 210 hexadecimal digits for 105 bytes.
//   byte 0       k, from 1 to 4
//   bytes 1-4    noise, each from 1 to 9
//   bytes 5-104  the text (code-page bytes), then "^" up to byte 104; each of
//                these 100 bytes is stored minus byte k, modulo 256
constexpr size_t kRecordBytes = 105;
constexpr size_t kRecordTextBytes = 100;
constexpr size_t kMaxRecordText = kRecordTextBytes - 1;

// The record of text (at most 99 bytes, no "^"), upper-case hex; throws
// std::invalid_argument for a text that does not fit.
std::string EncodeRecord(std::string_view text, uint8_t k, const std::array<uint8_t, 4>& noise);
// The same with k and the noise drawn at random.
std::string ScrambleText(std::string_view text);
// The text of a record (digits of either case), or nullopt with why set.
std::optional<std::string> DecodeRecord(std::string_view hex, std::string* why = nullptr);

// A password entry written by this program: a hash string of the password
// hashing function, never 210 hex digits.
bool IsHashedEntry(std::string_view entry);

// Whether a user name may become the name of his folder: not empty, not "."
// or "..", no "/", "\" or control character.
bool IsFolderSafeName(std::string_view utf8);

enum class NameCheck { Ok, Empty, TooLong, BadCharacter, Exists };
// The checks of a new user's name, in the dialog's order. Letters are
// those of the code page: Latin, and bytes 192-255 (Cyrillic in Windows-1251).
NameCheck CheckNewUserName(std::string_view utf8, const std::vector<std::string>& existing,
                           const CodePage& codePage);

struct UserEntry {
    std::string name;      // UTF-8
    std::string password;  // the entry as the file holds it
};

struct ParsedUserList {
    std::vector<UserEntry> users;
    std::vector<std::string> badLines;  // "line N: reason", in file order
};

// Reads the file's bytes. Damaged pairs are left out and named in badLines;
// the good ones are kept.
ParsedUserList ParseUserList(const uint8_t* data, size_t size, const CodePage& codePage);
// What a damaged list's copy keeps: the file's lines, every password entry
// that could be read back (the old scrambled form) replaced by its hash.
std::string DamagedCopy(std::string_view text, const CodePage& codePage);
// The file's text; names are scrambled afresh, password entries written as
// they are (a hash, or an entry of the earlier form not yet hashed). Throws
// std::invalid_argument for a name that does not fit a record or an entry
// that is neither.
std::string FormatUserList(const std::vector<UserEntry>& users, const CodePage& codePage);

// The list in memory, bound to its file.
class TUserList {
public:
    explicit TUserList(const CodePage& codePage) : codePage_(codePage) {}

    // Remembers the path and reads the file when it exists (no file: an
    // empty list). Damaged lines are named in one console line.
    void Load(const std::string& path);
    // Replaces the file atomically (mode 0600). A list read with damaged
    // lines first leaves a copy of the file as read beside it (".damaged",
    // DamagedCopy). Users another copy of the program saved meanwhile are
    // kept, and so are the hashes it made of entries this list still has in
    // the old form. Throws std::runtime_error.
    void Save();
    // Takes in what another copy saved, runs change and saves, all under
    // the folder's lock; change returns false to leave the file as it is.
    // Returns what change returned.
    bool Change(const std::function<bool(TUserList&)>& change);
    // Hashes the entries still in the old form (and the entry of the user
    // named, when it was hashed with other limits than now, from his
    // password), keeping them an eighth at a time (Change). A stop keeps
    // what is hashed so far; the rest waits for the next log-in. Slow (a
    // hash takes tens of milliseconds): not for the main loop. Throws
    // std::runtime_error when the file cannot be written.
    void Upgrade(const std::stop_token& stop, const std::string& user = {}, const std::string& password = {});

    size_t Count() const { return users_.size(); }
    const std::string& Name(size_t index) const { return users_.at(index).name; }
    std::vector<std::string> Names() const;
    const std::vector<std::string>& BadLines() const { return badLines_; }
    const std::string& Path() const { return path_; }
    const UserEntry& Entry(size_t index) const { return users_.at(index); }
    // Exact comparison with the user's entry, hashed or in the old form
    // (slow for a hash: tens of milliseconds).
    bool PasswordMatches(size_t index, const std::string& typed) const;
    static bool EntryMatches(const UserEntry& entry, const std::string& typed, const CodePage& codePage);
    // Entries still in the form of earlier versions.
    bool HasOldEntries() const;
    // Whether the user's entry wants hashing (again) once he has logged in.
    bool NeedsHashing(size_t index) const;
    // Appends a user with his password entry (HashPassword's); returns his index.
    size_t Add(const std::string& name, const std::string& entry);

private:
    const CodePage& codePage_;
    std::string path_;
    std::vector<UserEntry> users_;
    std::vector<std::string> badLines_;
    std::string damagedOriginal_;  // the file as read, while it had damaged lines
};

}  // namespace qrv
