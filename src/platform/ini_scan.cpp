#include "platform/ini_scan.h"

#include "platform/ini_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace qrv {

namespace {

// A file is read this much at a time: small enough to stay in the cache,
// large enough that reading costs little beside scanning.
constexpr size_t kChunk = 256 * 1024;

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view TrimmedRight(std::string_view text) {
    while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
    return text;
}

enum class LineKind { Ignored, Section, Entry };

// One line of the text: where it is (from the text's start), and what it
// says. The views last until the next line is read.
struct Line {
    uint64_t start = 0, end = 0;  // the line without its ending
    LineKind kind = LineKind::Ignored;
    std::string_view name;  // a section's name
    std::string_view key, value;
};

// The text's lines, one after the other; from a file, through a buffer of a
// chunk (more for a longer line).
class Lines {
public:
    explicit Lines(IniText source) : fd_(source.fd) {
        if (fd_ >= 0) {
            if (::lseek(fd_, 0, SEEK_SET) != 0) Fail();
            return;
        }
        // All that a reader of IniFile sees: up to the first NUL.
        view_ = source.text.substr(0, std::min(source.text.size(), source.text.find('\0')));
        ended_ = true;
    }

    const std::error_code& Error() const { return error_; }
    // How long the text is, once every line has been read.
    uint64_t Size() const { return base_ + view_.size(); }
    // The text's own line ending: that of its first line ("\n" when none).
    const std::string& Ending() const { return ending_; }
    // Whether the text's last byte ends a line, once every line has been read.
    bool EndsWithLineEnd() const { return lastEnded_; }

    // The next line, classified only as far as wanted: headers always,
    // entries when entries is true.
    bool Next(Line& line, bool entries) {
        size_t end = 0, next = 0;
        if (!Find(end, next)) return false;
        line.start = base_ + at_;
        line.end = base_ + end;
        line.kind = LineKind::Ignored;
        const std::string_view text = view_.substr(at_, end - at_);
        at_ = next;
        Classify(text, line, entries);
        return true;
    }

private:
    // The end of the line that starts at at_, and where the next one starts;
    // false at the text's end.
    bool Find(size_t& end, size_t& next) {
        for (;;) {
            if (at_ >= view_.size() && ended_) return false;
            const char* base = view_.data() + at_;
            const size_t rest = view_.size() - at_;
            const char* nl = rest ? static_cast<const char*>(std::memchr(base, '\n', rest)) : nullptr;
            const size_t scan = nl ? static_cast<size_t>(nl - base) : rest;
            const char* cr = scan ? static_cast<const char*>(std::memchr(base, '\r', scan)) : nullptr;
            const char* stop = cr ? cr : nl;
            // A "\r" last in the buffer may be half of a "\r\n".
            if (stop && (*stop == '\n' || stop + 1 < view_.data() + view_.size() || ended_)) {
                end = static_cast<size_t>(stop - view_.data());
                const bool pair = *stop == '\r' && end + 1 < view_.size() && view_[end + 1] == '\n';
                next = end + (pair ? 2 : 1);
                if (ending_.empty()) ending_ = pair ? "\r\n" : std::string(1, *stop);
                lastEnded_ = next >= view_.size();
                return true;
            }
            if (ended_) {  // the last line, without an ending
                end = next = view_.size();
                lastEnded_ = false;
                return true;
            }
            if (!Refill()) return false;
        }
    }

    // Keeps the line begun at at_ and reads on behind it.
    bool Refill() {
        const size_t kept = view_.size() - at_;
        if (at_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + at_, kept);
            base_ += at_;
            at_ = 0;
        }
        // A chunk's room behind what is kept; a line longer than that doubles it.
        if (buffer_.size() - kept < kChunk) buffer_.resize(kept + std::max(kChunk, kept));
        ssize_t n;
        do n = ::read(fd_, buffer_.data() + kept, buffer_.size() - kept);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            Fail();
            return false;
        }
        size_t size = kept + static_cast<size_t>(n);
        if (n == 0) ended_ = true;
        if (const void* nul = std::memchr(buffer_.data() + kept, '\0', static_cast<size_t>(n))) {
            size = static_cast<size_t>(static_cast<const char*>(nul) - buffer_.data());
            ended_ = true;
        }
        view_ = std::string_view(buffer_.data(), size);
        return true;
    }

    void Fail() {
        error_ = {errno, std::generic_category()};
        view_ = {};
        at_ = 0;
        ended_ = true;
    }

    static void Classify(std::string_view text, Line& line, bool entries) {
        size_t p = 0;
        // Blanks and byte order marks, in any order.
        for (;;) {
            if (p < text.size() && Blank(text[p]))
                ++p;
            else if (text.compare(p, 3, "\xEF\xBB\xBF") == 0)
                p += 3;
            else
                break;
        }
        if (p == text.size()) return;
        const char first = text[p];
        if (first == '[') {
            size_t q = p + 1;
            while (q < text.size() && Blank(text[q])) ++q;
            const size_t close = std::min(text.find(']', q), text.size());
            line.kind = LineKind::Section;
            line.name = TrimmedRight(text.substr(q, close - q));
            return;
        }
        if (!entries || first == ';' || first == '#' || first == '=') return;
        const size_t equals = text.find('=', p);
        if (equals == std::string_view::npos) return;
        size_t v = equals + 1;
        while (v < text.size() && Blank(text[v])) ++v;
        line.kind = LineKind::Entry;
        line.key = TrimmedRight(text.substr(p, equals - p));
        line.value = TrimmedRight(text.substr(v));
    }

    int fd_ = -1;
    std::vector<char> buffer_;
    std::string_view view_;  // the text (or what of it the buffer holds)
    uint64_t base_ = 0;      // where view_ starts in the text
    size_t at_ = 0;          // where the next line starts in view_
    bool ended_ = false;     // nothing more to read
    bool lastEnded_ = false;
    std::string ending_;
    std::error_code error_;
};

void Report(const Lines& lines, std::error_code* error) {
    if (error) *error = lines.Error();
}

struct CaseBlindHash {
    size_t operator()(std::string_view text) const {
        uint64_t hash = 1469598103934665603ull;
        for (char c : text) hash = (hash ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
};
struct CaseBlindEqual {
    bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

// A key as the file has it that reads back as itself: no quotes, nothing
// that its line form would quote (an entry's key has no blank at an end,
// no "=" and no ";", "#" or "[" first).
bool IsPlain(std::string_view key) {
    if (!key.empty() && key.front() == '"') return false;
    for (unsigned char c : key)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string Decoded(std::string value) {
    if (!value.empty() && value.front() == '"') value = IniFile::DecodeEntry(value);
    return value;
}

}  // namespace

std::optional<std::string> IniValue(IniText text, std::string_view section, std::string_view key,
                                    std::error_code* error) {
    const std::string wanted = IniFile::EncodeEntry(std::string(key), true);
    Lines lines(text);
    Line line;
    bool inside = section.empty();
    std::optional<std::string> found;
    while (lines.Next(line, inside)) {
        if (line.kind == LineKind::Section)
            inside = SameName(line.name, section);
        else if (line.kind == LineKind::Entry && SameName(line.key, wanted))
            found = std::string(line.value);
    }
    Report(lines, error);
    if (!found || lines.Error()) return std::nullopt;
    return IniFile::DecodeEntry(*found);
}

std::vector<std::pair<std::string, std::string>> IniSectionEntries(IniText text, std::string_view section,
                                                                   std::error_code* error) {
    // The keys as the file has them, each once (the first place, the last
    // value); a deque keeps them where the index's views point.
    std::deque<std::pair<std::string, std::string>> raw;
    std::unordered_map<std::string_view, size_t, CaseBlindHash, CaseBlindEqual> where;
    Lines lines(text);
    Line line;
    bool inside = section.empty();
    while (lines.Next(line, inside)) {
        if (line.kind == LineKind::Section) {
            inside = SameName(line.name, section);
        } else if (line.kind == LineKind::Entry) {
            auto known = where.find(line.key);
            if (known != where.end()) {
                raw[known->second].second = line.value;
                continue;
            }
            raw.emplace_back(line.key, line.value);
            where.emplace(raw.back().first, raw.size() - 1);
        }
    }
    Report(lines, error);
    if (lines.Error()) return {};
    // A key comes back in its plain form, and its value is what reading
    // that form gives (another line's, for a key written in quotes that
    // needed none; nothing when no line has that form).
    std::unordered_map<size_t, std::pair<std::string, std::string>> unplain;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (IsPlain(raw[i].first)) continue;
        std::string key = IniFile::DecodeEntry(raw[i].first);
        auto read = where.find(IniFile::EncodeEntry(key, true));
        unplain[i] = {std::move(key),
                      read == where.end() ? std::string() : IniFile::DecodeEntry(raw[read->second].second)};
    }
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        auto found = unplain.find(i);
        if (found != unplain.end())
            entries.push_back(std::move(found->second));
        else
            entries.emplace_back(std::move(raw[i].first), Decoded(std::move(raw[i].second)));
    }
    return entries;
}

std::vector<IniEdit> IniWriteEdits(IniText text, std::string_view section, std::string_view key,
                                   std::string_view value, std::error_code* error) {
    const std::string wanted = IniFile::EncodeEntry(std::string(key), true);
    const std::string written = IniFile::EncodeEntry(std::string(value), false);
    Lines lines(text);
    std::vector<IniEdit> edits;
    Line line;
    bool inside = section.empty();
    // Where a new entry goes: after the last entry of the section's last
    // header, or after that header itself.
    std::optional<uint64_t> after;
    while (lines.Next(line, inside)) {
        if (line.kind == LineKind::Section) {
            inside = SameName(line.name, section);
            if (inside) after = line.end;
        } else if (line.kind == LineKind::Entry) {
            after = line.end;
            if (SameName(line.key, wanted))
                edits.push_back({line.start, line.end, std::string(line.key) + " = " + written});
        }
    }
    Report(lines, error);
    if (lines.Error()) return {};
    const std::string ending = lines.Ending().empty() ? "\n" : lines.Ending();
    const uint64_t size = lines.Size();
    const std::string entry = wanted + " = " + written;
    if (edits.empty()) {
        if (after) {
            edits.push_back({*after, *after, ending + entry});
        } else if (section.empty()) {
            edits.push_back({0, 0, entry + ending});
        } else {
            std::string added;
            if (size > 0) {
                if (!lines.EndsWithLineEnd()) added += ending;
                added += ending;
            }
            added += "[" + std::string(section) + "]" + ending + entry + ending;
            edits.push_back({size, size, std::move(added)});
        }
    }
    // Whatever lies past a NUL byte goes, as IniFile drops it.
    edits.push_back({size, UINT64_MAX, std::string()});
    return edits;
}

std::string ApplyIniEdits(std::string_view text, const std::vector<IniEdit>& edits) {
    std::string out;
    uint64_t at = 0;
    for (const IniEdit& edit : edits) {
        out.append(text.substr(at, edit.from - at));
        out += edit.insert;
        at = std::min<uint64_t>(edit.to, text.size());
    }
    out.append(text.substr(at));
    return out;
}

namespace {

std::error_code WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {errno, std::generic_category()};
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Copies the bytes [from, to) of the file read in order (up to its end when
// to lies past it).
std::error_code CopyRange(int in, uint64_t& at, uint64_t to, std::vector<char>& buffer, int out) {
    while (at < to) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
        ssize_t n;
        do n = ::read(in, buffer.data(), want);
        while (n < 0 && errno == EINTR);
        if (n < 0) return {errno, std::generic_category()};
        if (n == 0) return {};
        at += static_cast<uint64_t>(n);
        if (std::error_code error = WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(n))))
            return error;
    }
    return {};
}

}  // namespace

std::error_code CopyIniEdited(int from, const std::vector<IniEdit>& edits, int to) {
    if (::lseek(from, 0, SEEK_SET) != 0) return {errno, std::generic_category()};
    std::vector<char> buffer(kChunk);
    uint64_t at = 0;
    for (const IniEdit& edit : edits) {
        if (std::error_code error = CopyRange(from, at, edit.from, buffer, to)) return error;
        if (std::error_code error = WriteAll(to, edit.insert)) return error;
        if (edit.to == UINT64_MAX) return {};
        // Skip what the edit replaces.
        if (edit.to > at) {
            if (::lseek(from, static_cast<off_t>(edit.to), SEEK_SET) < 0)
                return {errno, std::generic_category()};
            at = edit.to;
        }
    }
    return CopyRange(from, at, UINT64_MAX, buffer, to);
}

}  // namespace qrv
