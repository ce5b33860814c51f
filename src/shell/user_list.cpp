#include "shell/user_list.h"

#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/folder_lock.h"
#include "platform/password.h"
#include "platform/paths.h"
#include "shell/console_log.h"

#include <algorithm>
#include <stdexcept>

namespace qrv {

namespace {

constexpr char kTerminator = '^';
// 105 minus 100 gives 5: the key byte and the four noise bytes come first.
constexpr size_t kTextStart = kRecordBytes - kRecordTextBytes;
constexpr std::string_view kHashPrefix = "$argon2";
// crypto_pwhash_STRBYTES: libsodium's hash strings are shorter.
constexpr size_t kMaxHashLength = 127;

// Gives -1 for anything but a hexadecimal digit, which DecodeRecord relies on to refuse a line.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Unicode code points, for lengths counted in characters.
size_t CharacterCount(std::string_view utf8) {
    // Continuation bytes of UTF-8 have 10 as their top bits and are passed over, so "ё" with its
    // two bytes counts once.
    size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// The bytes from 192 on are the Cyrillic code page's letters; "ё" and "Ё"
// (and the other letters of its upper half) stand below them.
bool IsNameByte(unsigned char c, const CodePage& codePage) {
    return c == ' ' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z') || c >= 192 || (c >= 128 && codePage.IsLetter(c));
}

// The lines are views into text, which must outlive them. A CR before the LF is dropped. Blank
// lines in the middle are kept, because a line's position decides whether it is a name or a
// password entry.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    // Empty lines at the end are no pairs.
    while (!lines.empty() && IsBlank(lines.back())) lines.pop_back();
    return lines;
}

// Checks the form only: a hash is taken as it stands, anything else has to decode as a record, and
// why is set when it does not.
bool ReadPasswordEntry(std::string_view line, std::string& why) {
    if (IsHashedEntry(line)) return true;
    return DecodeRecord(line, &why).has_value();
}

}  // namespace

std::string EncodeRecord(std::string_view text, uint8_t k, const std::array<uint8_t, 4>& noise) {
    // The limit of 99 bytes leaves room for at least one terminator, and a terminator inside the
    // text would cut it short when decoded.
    if (text.size() > kMaxRecordText || text.find(kTerminator) != std::string_view::npos)
        throw std::invalid_argument("the text does not fit a record");
    // The key is an index into the record and has to land on one of the four noise bytes.
    if (k < 1 || k > 4) throw std::invalid_argument("the record key must be from 1 to 4");
    uint8_t bytes[kRecordBytes];
    bytes[0] = k;
    for (size_t i = 0; i < noise.size(); ++i) bytes[1 + i] = noise[i];
    const uint8_t shift = bytes[k];
    for (size_t i = 0; i < kRecordTextBytes; ++i) {
        // Places after the text are filled with terminators. With a shift of 3, "A" (65) is stored
        // as 62, the digits "3E".
        uint8_t plain = i < text.size() ? static_cast<uint8_t>(text[i]) : static_cast<uint8_t>(kTerminator);
        bytes[kTextStart + i] = static_cast<uint8_t>(plain - shift);
    }
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * kRecordBytes);
    for (uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// The shift travels inside the record, so DecodeRecord needs nothing but the line itself.
std::string ScrambleText(std::string_view text) {
    std::array<uint8_t, 4> noise{};
    for (uint8_t& n : noise) n = static_cast<uint8_t>(1 + RandomBelow(9));
    return EncodeRecord(text, static_cast<uint8_t>(1 + RandomBelow(4)), noise);
}

std::optional<std::string> DecodeRecord(std::string_view hex, std::string* why) {
    auto fail = [why](const char* reason) -> std::optional<std::string> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (hex.size() != 2 * kRecordBytes) return fail("not a record of 210 hexadecimal digits");
    uint8_t bytes[kRecordBytes];
    for (size_t i = 0; i < kRecordBytes; ++i) {
        int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return fail("not hexadecimal");
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    // Wider than what EncodeRecord writes: any index within the record is accepted, and this test
    // keeps the next read inside the array.
    if (bytes[0] >= kRecordBytes) return fail("its key points outside the record");
    const uint8_t shift = bytes[bytes[0]];
    std::string text;
    for (size_t i = kTextStart; i < kRecordBytes; ++i) {
        // The addition wraps modulo 256 and undoes the subtraction of EncodeRecord: 62 plus 3 is
        // 65, "A". The text ends at the first terminator; what follows it is not looked at.
        char c = static_cast<char>(static_cast<uint8_t>(bytes[i] + shift));
        if (c == kTerminator) return text;
        text += c;
    }
    return fail("a text over 99 bytes");
}

// A scrambled record consists of hexadecimal digits, so the "$" of the prefix already tells the
// two forms apart. Spaces, control characters and bytes outside ASCII are refused, which keeps an
// entry on one line.
bool IsHashedEntry(std::string_view entry) {
    if (entry.substr(0, kHashPrefix.size()) != kHashPrefix || entry.size() > kMaxHashLength) return false;
    for (unsigned char c : entry)
        if (c <= ' ' || c >= 127) return false;
    return true;
}

bool IsFolderSafeName(std::string_view utf8) {
    if (utf8.empty() || utf8 == "." || utf8 == "..") return false;
    // Both kinds of slash are refused, whatever the platform's own separator is.
    for (unsigned char c : utf8)
        if (c < 32 || c == 127 || c == '/' || c == '\\') return false;
    return IsValidUtf8(utf8);
}

NameCheck CheckNewUserName(std::string_view utf8, const std::vector<std::string>& existing,
                           const CodePage& codePage) {
    if (utf8.empty()) return NameCheck::Empty;
    // The length is counted in characters: 99 Cyrillic letters pass although they take 198 bytes
    // in UTF-8.
    if (CharacterCount(utf8) > kMaxRecordText) return NameCheck::TooLong;
    if (!IsValidUtf8(utf8)) return NameCheck::BadCharacter;
    // A character the code page lacks comes back as "?", which no name has.
    for (unsigned char c : codePage.FromUtf8(utf8))
        if (!IsNameByte(c, codePage)) return NameCheck::BadCharacter;
    // Names that differ only in case count as the same, so "Anna" is refused when "ANNA" exists.
    const std::string upper = UpperCaseUtf8(utf8);
    for (const std::string& name : existing)
        if (UpperCaseUtf8(name) == upper) return NameCheck::Exists;
    return NameCheck::Ok;
}

namespace {

// What each line of a list was taken for.
enum class LineRole { Name, Password, Lone };  // Lone: a password entry without its name

ParsedUserList ParseLines(const std::vector<std::string_view>& lines, const CodePage& codePage,
                          std::vector<LineRole>& roles) {
    ParsedUserList list;
    // There is one role for each line, since DamagedCopy walks them side by side. Lone is the
    // starting value, and a hash found in a name's place simply keeps it.
    roles.assign(lines.size(), LineRole::Lone);
    auto bad = [&](size_t index, const std::string& reason) {
        list.badLines.push_back("line " + std::to_string(index + 1) + ": " + reason);
    };
    size_t i = 0;
    while (i < lines.size()) {
        // A hash where a name belongs: its name line was lost; the next line
        // starts the next pair.
        if (IsHashedEntry(lines[i])) {
            bad(i, "a password entry without its name");
            i += 1;
            continue;
        }
        // Only the last line can get here, so leaving the loop skips nothing.
        if (i + 1 >= lines.size()) {
            roles[i] = LineRole::Name;
            bad(i, "a name without its password line");
            break;
        }
        // The roles are set before anything is decoded, so the password line of a pair with a
        // damaged name is still known as one and DamagedCopy can hash it.
        roles[i] = LineRole::Name;
        roles[i + 1] = LineRole::Password;
        std::string why;
        std::optional<std::string> name = DecodeRecord(lines[i], &why);
        std::string utf8 = name ? codePage.ToUtf8(*name) : std::string();
        if (!name) {
            bad(i, "name " + why + "; its password line skipped with it");
        } else if (!IsFolderSafeName(utf8)) {
            bad(i, "a name that cannot be a folder name; its password line skipped with it");
        } else if (!ReadPasswordEntry(lines[i + 1], why)) {
            bad(i + 1, "password entry " + why + "; its name line skipped with it");
        } else {
            list.users.push_back({utf8, std::string(lines[i + 1])});
        }
        // Both lines are used up even when one of them is bad; stepping by one would take the
        // password entry for the next name.
        i += 2;
    }
    return list;
}

}  // namespace

ParsedUserList ParseUserList(const uint8_t* data, size_t size, const CodePage& codePage) {
    std::vector<LineRole> roles;
    return ParseLines(SplitLines(std::string_view(reinterpret_cast<const char*>(data), size)), codePage,
                      roles);
}

// Name lines, hashes and lines that cannot be read stay as they are; a
// password entry of the old form that reads back is hashed: the copy can
// still prove a password but gives none away.
std::string DamagedCopy(std::string_view text, const CodePage& codePage) {
    const std::vector<std::string_view> lines = SplitLines(text);
    std::vector<LineRole> roles;
    ParseLines(lines, codePage, roles);
    std::string copy;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string> record = roles[i] == LineRole::Password && !IsHashedEntry(lines[i])
                                                ? DecodeRecord(lines[i])
                                                : std::nullopt;
        // The record's text becomes UTF-8 before it is hashed, the same form in which
        // PasswordMatches compares a typed password.
        copy += record ? HashPassword(codePage.ToUtf8(*record)) : std::string(lines[i]);
        copy += "\r\n";
    }
    return copy;
}

std::string FormatUserList(const std::vector<UserEntry>& users, const CodePage& codePage) {
    std::string text;
    for (const UserEntry& user : users) {
        if (!IsHashedEntry(user.password) && !DecodeRecord(user.password))
            throw std::invalid_argument("a password entry of " + user.name +
                                        " is neither a hash nor a record");
        text += ScrambleText(codePage.FromUtf8(user.name)) + "\r\n";
        text += user.password + "\r\n";
    }
    return text;
}

// --- the list in memory ---

void TUserList::Load(const std::string& path) {
    path_ = path;
    users_.clear();
    badLines_.clear();
    damagedOriginal_.clear();
    if (!FileExists(path)) return;
    std::string bytes;
    if (!ReadBoundedFile(path, FileKind::UserList, bytes))
        throw std::runtime_error("Can not open file!\r" + path);
    ParsedUserList parsed =
        ParseUserList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), codePage_);
    users_ = std::move(parsed.users);
    badLines_ = std::move(parsed.badLines);
    if (badLines_.empty()) return;
    damagedOriginal_ = std::move(bytes);
    std::string line =
        path + ": damaged lines left out, the other " + std::to_string(users_.size()) + " users kept:";
    for (const std::string& bad : badLines_) line += " " + bad + ";";
    line.pop_back();
    Console().Log(line, clRed);
}

// Adds no change of its own, but still goes through all of Change: the users in the file are taken
// in and old entries are hashed.
void TUserList::Save() {
    Change([](TUserList&) { return true; });
}

bool TUserList::Change(const std::function<bool(TUserList&)>& change) {
    // A folder that cannot be made is not locked either; the change is still
    // made in memory, and then the write fails.
    const std::error_code folderError = MakeFolders(FolderOfPath(path_));
    // Another copy of the program may have added users since this list was
    // read: they are taken in, under a lock that makes the read, the change
    // and the write one step.
    FolderLock lock(FolderOfPath(path_));
    std::string bytes;
    if (FileExists(path_) && ReadBoundedFile(path_, FileKind::UserList, bytes)) {
        ParsedUserList current =
            ParseUserList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), codePage_);
        for (UserEntry& user : current.users) {
            auto known = std::find_if(users_.begin(), users_.end(),
                                      [&](const UserEntry& mine) { return mine.name == user.name; });
            if (known == users_.end())
                users_.push_back(std::move(user));
            else if (!IsHashedEntry(known->password) && IsHashedEntry(user.password))
                known->password = std::move(user.password);  // hashed since: the same password
        }
    }
    if (!change(*this)) return false;
    if (folderError) throw std::runtime_error("Unable to write to " + path_ + ": " + folderError.message());
    const std::string damaged = path_ + ".damaged";
    std::string earlier;
    // A copy that an earlier version kept holds the old entries as they were.
    if (damagedOriginal_.empty() && FileExists(damaged) &&
        ReadBoundedFile(damaged, FileKind::UserList, earlier) && DamagedCopy(earlier, codePage_) != earlier)
        damagedOriginal_ = earlier;
    if (!damagedOriginal_.empty()) {
        if (std::error_code error =
                WriteFileAtomically(damaged, DamagedCopy(damagedOriginal_, codePage_), FileMode::Private))
            throw std::runtime_error("Unable to write to " + damaged + ": " + error.message());
        damagedOriginal_.clear();
    }
    if (std::error_code error =
            WriteFileAtomically(path_, FormatUserList(users_, codePage_), FileMode::Private))
        throw std::runtime_error("Unable to write to " + path_ + ": " + error.message());
    return true;
}

std::vector<std::string> TUserList::Names() const {
    std::vector<std::string> names;
    for (const UserEntry& user : users_) names.push_back(user.name);
    return names;
}

bool TUserList::PasswordMatches(size_t index, const std::string& typed) const {
    return EntryMatches(users_.at(index), typed, codePage_);
}

bool TUserList::EntryMatches(const UserEntry& user, const std::string& typed, const CodePage& codePage) {
    if (IsHashedEntry(user.password)) return VerifyPassword(user.password, typed);
    std::optional<std::string> old = DecodeRecord(user.password);
    return old && SecretsEqual(codePage.ToUtf8(*old), typed);
}

bool TUserList::HasOldEntries() const {
    for (const UserEntry& user : users_)
        if (!IsHashedEntry(user.password)) return true;
    return false;
}

bool TUserList::NeedsHashing(size_t index) const {
    const std::string& entry = users_.at(index).password;
    return !IsHashedEntry(entry) || NeedsRehash(entry);
}

size_t TUserList::Add(const std::string& name, const std::string& entry) {
    users_.push_back({name, entry});
    return users_.size() - 1;
}

void TUserList::Upgrade(const std::stop_token& stop, const std::string& user, const std::string& password) {
    struct Hashed {
        std::string name, was, now;
    };
    std::vector<Hashed> hashed;
    // Each hash replaces the entry it was made of, unless another copy of
    // the program has replaced that entry since.
    auto keep = [&] {
        if (hashed.empty()) return;
        Change([&](TUserList& list) {
            for (const Hashed& h : hashed)
                for (UserEntry& entry : list.users_)
                    if (entry.name == h.name && entry.password == h.was) entry.password = h.now;
            return true;
        });
        hashed.clear();
    };
    // What another upgrade (of another copy of the list, or of the program)
    // has hashed is not hashed again.
    Change([](TUserList&) { return false; });
    for (const UserEntry& entry : users_)
        if (entry.name == user && IsHashedEntry(entry.password) && NeedsRehash(entry.password))
            hashed.push_back({entry.name, entry.password, HashPassword(password)});
    // Kept an eighth at a time: a save costs the whole list, so a few of
    // them cost no more than the hashes, however long the list is.
    const std::vector<UserEntry> now = users_;
    const size_t old = static_cast<size_t>(
        std::count_if(now.begin(), now.end(), [](const UserEntry& e) { return !IsHashedEntry(e.password); }));
    const size_t batch = std::max<size_t>(8, old / 8);
    for (const UserEntry& entry : now) {
        if (stop.stop_requested()) break;
        if (IsHashedEntry(entry.password)) continue;
        std::optional<std::string> text = DecodeRecord(entry.password);
        if (!text) continue;
        hashed.push_back({entry.name, entry.password, HashPassword(codePage_.ToUtf8(*text))});
        if (hashed.size() >= batch) keep();
    }
    keep();
}

}  // namespace qrv
