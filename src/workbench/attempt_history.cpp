/*
 * Keeps the attempts at a word against one model as sound files plus a small text history, one
 * history file per pair of word and model. Add does the whole work before it returns, while Keep
 * reads the recording, notes the coming history in a shared map and leaves encoding and writing to
 * the file writer's queue. Both end in AddRecording, which takes the folder lock, reads the
 * history again from disk, writes the sound, then the history, and last removes the sounds pushed
 * out. Load, Models and LoadAll put the map's entries before the files, so a queued attempt is
 * seen at once. The order sound, history, removal must stay, or a history could name a sound that
 * is not there.
 */
#include "workbench/attempt_history.h"

#include "audio/sample_source.h"
#include "codec/sf6_file.h"
#include "codec/sf6_presets.h"
#include "platform/atomic_file.h"
#include "platform/background.h"
#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "platform/write_queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

namespace qrv {

namespace {

constexpr std::string_view kHeader = "Quorvane attempt history 1";
// The bounds for vowel marks. The common mark shares the upper one but may not go below -1, as
// ParseAttempt checks.
constexpr int kLowestMark = -2, kHighestMark = 99;

// Tabs, line breaks, "%" and "=" would break the line's fields.
std::string Escape(std::string_view text) {
    // "%" is escaped too, or a label that holds "%3D" as plain text would come back as "=". A
    // label "a=b" is written "a%3Db".
    std::string out;
    // Unsigned, so that the byte reaches "%02X" as 0 to 255; the four chars of code are "%", two
    // digits and the closing zero.
    for (unsigned char c : text) {
        if (c == '%' || c == '=' || c == '\t' || c == '\n' || c == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The reverse of Escape, for any byte and for hex digits of either case. On false, out holds what
// was decoded before the bad code, so callers must not use it.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the "%": in "ab%4" i is 2, i + 2 is 4 and the size is 4, so
        // the text is refused before from_chars could read past its end.
        if (i + 2 >= text.size()) return false;
        unsigned value = 0;
        auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // Both digits must be used up: for "%4G" from_chars stops after the 4 without an error,
        // and the end pointer alone shows the fault.
        if (error != std::errc() || end != text.data() + i + 3) return false;
        out += static_cast<char>(value);
        // Steps over the two digits; the loop's own ++i steps over the "%".
        i += 2;
    }
    return true;
}

// Splits at tabs and keeps empty fields: "a", tab, tab, "b" gives three. There is at least one
// field even for an empty line, so fields[0] may be read unchecked. The views point into the
// line's text and live no longer than it.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// Takes the text only when the whole of it is a number that fits T: "12x", " 12", "+12" and an
// overflowing value are all refused. After false the value may have changed already, as "12x"
// stores 12.
template <class T>
bool Number(std::string_view text, T& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The name is read from a history file, later joined to the folder and, once its attempt is pushed
// out, removed from disk. A "/" could lead out of the folder, so such a name makes the entry bad.
bool PlainSoundName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name.front() != '.' &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name.size() > 4 && name.substr(name.size() - 4) == ".sf6";
}

// A reason, or "" when the entry is good.
std::string ParseAttempt(const std::vector<std::string_view>& fields, Attempt& attempt) {
    // The fields are the word "attempt", the time, the common mark and the sound, then any number
    // of vowels. On a reason the attempt is half filled and the caller drops it.
    if (fields.size() < 4) return "too few fields";
    if (!Number(fields[1], attempt.timeMs) || attempt.timeMs < 0) return "bad time";
    if (!Number(fields[2], attempt.common) || attempt.common < -1 || attempt.common > kHighestMark)
        return "bad common mark";
    if (!PlainSoundName(fields[3])) return "bad sound file name";
    attempt.sound = std::string(fields[3]);
    for (size_t i = 4; i < fields.size(); ++i) {
        // The last "=" parts label and mark. Escape leaves none in a label, and a line such as
        // "a=b=7" still reads as label "a=b" with mark 7.
        size_t equals = fields[i].rfind('=');
        if (equals == std::string_view::npos) return "bad vowel mark";
        VowelMark vowel;
        if (!Unescape(fields[i].substr(0, equals), vowel.label)) return "bad vowel label";
        if (!Number(fields[i].substr(equals + 1), vowel.mark) || vowel.mark < kLowestMark ||
            vowel.mark > kHighestMark)
            return "bad vowel mark";
        attempt.vowels.push_back(std::move(vowel));
    }
    return "";
}

// The word as a file name: letters, digits and "-" stay, every other byte
// becomes "%XX"; a very long name is cut and given a hash of the whole.
std::string WordFileName(const std::string& word) {
    // "@" and "~" are escaped here as well, which leaves them free as signs of their own: "@"
    // between word and model in Prefix, "~" before the hash of a cut name.
    std::string out;
    for (unsigned char c : word) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            out += static_cast<char>(c);
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        }
    }
    // A cut name has 100 + 1 + 16 = 117 bytes. The hash is of the whole word, so two long words
    // with the same first 100 bytes still get different files. The cut may fall inside a "%XX",
    // which does no harm, since names are not decoded: the word is read from the file's text.
    if (out.size() > 120) out = out.substr(0, 100) + "~" + ModelIdentity(word, "");
    return out;
}

// The common start of a history's file name and of its sounds' names.
std::string Prefix(const std::string& word, const std::string& model) {
    return WordFileName(word) + "@" + WordFileName(model);
}

// Waits until the file's contents are on the disk, through a descriptor of its own because the
// encoder has closed or kept its own.
std::error_code SyncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code result;
    // The error is taken before close, which may set errno anew.
    if (::fsync(fd) != 0) result = {errno, std::generic_category()};
    ::close(fd);
    return result;
}

// The names in the order the folder gives them, "." and ".." among them; callers filter by ending.
// A folder that is missing or can not be opened gives an empty list, not an error.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// A text shorter than start is cut to its own length by substr and so compares unequal.
bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}
bool EndsWith(std::string_view text, std::string_view end) {
    // The sizes are compared first, because the subtraction would wrap for a shorter text and
    // substr would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// The first 16 hex digits of a SHA-256, that is 64 bits. WordFileName uses it for long names, so a
// change here would change their file names and the histories kept under the old ones would no
// longer be found.
std::string ModelIdentity(std::string_view soundBytes, std::string_view segments) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(soundBytes.data()),
                      static_cast<gssize>(soundBytes.size()));
    // A zero byte between the two parts, so that "ab" with "c" and "a" with "bc" give different
    // sums.
    const guchar separator = 0;
    g_checksum_update(checksum, &separator, 1);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(segments.data()),
                      static_cast<gssize>(segments.size()));
    // The string belongs to the checksum, so it is copied before the free.
    std::string hex = g_checksum_get_string(checksum);
    g_checksum_free(checksum);
    return hex.substr(0, 16);
}

// Gives the text that ParseAttemptHistory reads back: header, word, model, then one line per
// attempt, oldest first. An attempt line holds, between tabs, for example: attempt, 1000, 7, the
// sound's name, a=8.
std::string FormatAttemptHistory(const AttemptHistory& history) {
    std::string out(kHeader);
    out += "\nword\t" + Escape(history.word) + "\nmodel\t" + Escape(history.model) + "\n";
    for (const Attempt& attempt : history.attempts) {
        // The sound's name goes in unescaped: FreeSoundName builds it from escaped parts, and a
        // name read from a file came out of a field split at tabs.
        out += "attempt\t" + std::to_string(attempt.timeMs) + "\t" + std::to_string(attempt.common) + "\t" +
               attempt.sound;
        for (const VowelMark& vowel : attempt.vowels)
            out += "\t" + Escape(vowel.label) + "=" + std::to_string(vowel.mark);
        out += "\n";
    }
    return out;
}

// Reads what it can: a bad line adds a reason to bad and the next line is tried. Nothing is thrown
// away silently except empty lines and attempts beyond the limit. It does not check that word and
// model were present; callers do.
AttemptHistory ParseAttemptHistory(std::string_view text, std::vector<std::string>& bad) {
    AttemptHistory history;
    size_t number = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Without a closing line break the last line runs to the end of the text, and start is set
        // there to end the loop.
        start = end == std::string_view::npos ? text.size() : end + 1;
        // Counted before empty lines are skipped, so the number in a message is the line's place
        // in the file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto fail = [&](const std::string& reason) {
            bad.push_back("line " + std::to_string(number) + ": " + reason);
        };
        if (number == 1) {
            if (line != kHeader) fail("not a history header");
            continue;
        }
        if (line.empty()) continue;
        std::vector<std::string_view> fields = Fields(line);
        if (fields[0] == "word" || fields[0] == "model") {
            std::string value;
            if (fields.size() != 2 || !Unescape(fields[1], value))
                fail("bad " + std::string(fields[0]));
            else
                (fields[0] == "word" ? history.word : history.model) = value;
        } else if (fields[0] == "attempt") {
            Attempt attempt;
            std::string reason = ParseAttempt(fields, attempt);
            if (reason.empty())
                history.attempts.push_back(std::move(attempt));
            else
                fail(reason);
        } else {
            fail("unknown entry");
        }
    }
    // The newest stand last, so the surplus goes from the front: with three more than
    // kKeptAttempts the first three are erased. This is not reported as damage.
    if (history.attempts.size() > kKeptAttempts)
        history.attempts.erase(history.attempts.begin(),
                               history.attempts.end() - static_cast<long>(kKeptAttempts));
    return history;
}

namespace {

// Puts a kept attempt into its history; the sounds it pushes out go to dropped.
void PutAttempt(AttemptHistory& history, const Attempt& attempt, bool replaceLast,
                std::vector<std::string>& dropped) {
    // Replacing in an empty history simply adds. Keep and AddRecording both go through here, so
    // the foreseen history and the file change by the same rules. The dropped names are only
    // gathered; AddRecording removes the files once the new history is written.
    if (replaceLast && !history.attempts.empty()) {
        dropped.push_back(history.attempts.back().sound);
        history.attempts.pop_back();
    }
    history.attempts.push_back(attempt);
    while (history.attempts.size() > kKeptAttempts) {
        dropped.push_back(history.attempts.front().sound);
        history.attempts.erase(history.attempts.begin());
    }
}

// Needed beside the look in the folder, since a queued attempt has its name before its file
// exists.
bool NamesSound(const AttemptHistory& history, const std::string& sound) {
    return std::any_of(history.attempts.begin(), history.attempts.end(),
                       [&](const Attempt& attempt) { return attempt.sound == sound; });
}

// A sound name that neither the folder nor the history holds yet.
std::string FreeSoundName(const std::string& folder, const std::string& prefix, int64_t timeMs,
                          const AttemptHistory& history) {
    // A second attempt with the same time gets "-2" before the ending, a third "-3", until the
    // name is free.
    std::string name = prefix + "-" + std::to_string(timeMs) + ".sf6";
    for (int n = 2; FileExists(folder + "/" + name) || NamesSound(history, name); ++n)
        name = prefix + "-" + std::to_string(timeMs) + "-" + std::to_string(n) + ".sf6";
    return name;
}

// The sound comes from the bytes handed in; name merely tells the reader what they are called.
// What is thrown here is caught in AddRecording, which removes the unfinished file.
void EncodeRecording(const std::string& name, std::vector<uint8_t> wav, const std::string& sf6) {
    TStereoWavFileSource source;
    source.Reader->OpenMemory(name, std::move(wav));
    source.Start();
    CodeSource(source, ParamsForBitrate(kAttemptSoundKbps), sf6);
}

// The histories that attempts queued by Keep will give, by history file,
// while any of them is still queued. Only the main thread queues and reads;
// the writer takes an entry away once the last of its attempts is written,
// so a history without an entry is whole on disk.
struct Foreseen {
    // The history as it will stand once all the queued attempts are written.
    AttemptHistory history;
    // Attempts posted and not yet finished: two calls of Keep in a row make it 2, and the entry
    // goes when the second is done.
    int queued = 0;
};
// Guards the map below, which the main thread and the writer share. The map serves all stores of
// the process, so its keys are full paths and readers of a whole folder must filter by it.
std::mutex foreseenMutex;
std::map<std::string, Foreseen> foreseen;

}  // namespace

// The log may be empty; it is tested before each use.
TAttemptStore::TAttemptStore(std::string folder, LogFn log)
    : folder_(std::move(folder)), log_(std::move(log)) {}

// Also the key of the foreseen map, so both must be built from the same folder text.
std::string TAttemptStore::HistoryPath(const std::string& word, const std::string& model) const {
    return folder_ + "/" + Prefix(word, model) + ".qah";
}

std::string TAttemptStore::SoundPath(const Attempt& attempt) const {
    return folder_ + "/" + attempt.sound;
}

// The foreseen history comes first, since the file lacks the queued attempts. If writing one
// fails, its entry goes all the same and the next Load shows what the disk holds.
AttemptHistory TAttemptStore::Load(const std::string& word, const std::string& model) const {
    {
        std::lock_guard<std::mutex> lock(foreseenMutex);
        auto found = foreseen.find(HistoryPath(word, model));
        if (found != foreseen.end()) return found->second.history;
    }
    return LoadFile(word, model);
}

bool TAttemptStore::Queued(const std::string& word, const std::string& model) const {
    std::lock_guard<std::mutex> lock(foreseenMutex);
    return foreseen.count(HistoryPath(word, model)) > 0;
}

// The file alone, without the queued attempts; AddRecording relies on this, or it would count its
// own attempt twice. A missing, unreadable or foreign file gives an empty history for the word and
// model asked for.
AttemptHistory TAttemptStore::LoadFile(const std::string& word, const std::string& model) const {
    const std::string path = HistoryPath(word, model);
    AttemptHistory empty{word, model, {}};
    std::string text;
    std::error_code error;
    if (!FileExists(path)) return empty;
    if (!ReadBoundedFile(path, FileKind::History, text, error)) {
        if (log_) log_("History: " + path + ": " + error.message());
        return empty;
    }
    std::vector<std::string> bad;
    AttemptHistory history = ParseAttemptHistory(text, bad);
    // Checked against the text, not the file name. A damaged word or model line leaves its value
    // empty and so leaves out the whole file too.
    if (history.word != word || history.model != model) {
        // Another word's or model's attempts must not be shown as these.
        if (log_) log_("History: " + path + ": holds another word or model, left out");
        return empty;
    }
    if (!bad.empty() && log_) {
        std::string line = "History: " + path + ": damaged entries left out:";
        for (size_t i = 0; i < bad.size(); ++i) line += (i ? "; " : " ") + bad[i];
        log_(line);
    }
    return history;
}

std::vector<std::string> TAttemptStore::Models(const std::string& word) const {
    std::vector<std::string> models;
    // With the "@" in the start, the word "car" does not match the files of "card".
    const std::string start = WordFileName(word) + "@";
    for (const std::string& name : FolderEntries(folder_)) {
        if (!StartsWith(name, start) || !EndsWith(name, ".qah")) continue;
        std::string text;
        std::vector<std::string> bad;
        // The model's name is read from the text, as the one in the file name is escaped and may
        // be cut. Files that can not be read are passed over.
        if (ReadBoundedFile(folder_ + "/" + name, FileKind::History, text)) {
            AttemptHistory history = ParseAttemptHistory(text, bad);
            if (history.word == word && !history.model.empty()) models.push_back(history.model);
        }
    }
    {
        std::lock_guard<std::mutex> lock(foreseenMutex);
        // A model whose first attempt is still queued has no file yet. One that has both is listed
        // twice here, and the sort and unique below make it one.
        for (const auto& [path, entry] : foreseen)
            if (StartsWith(path, folder_ + "/") && entry.history.word == word && !entry.history.model.empty())
                models.push_back(entry.history.model);
    }
    std::sort(models.begin(), models.end());
    models.erase(std::unique(models.begin(), models.end()), models.end());
    return models;
}

std::vector<AttemptHistory> TAttemptStore::LoadAll() const {
    // Keyed by path, so that a foreseen history takes the place of its file's and the result comes
    // out in order of path.
    std::map<std::string, AttemptHistory> histories;
    for (const std::string& name : FolderEntries(folder_)) {
        if (!EndsWith(name, ".qah")) continue;
        std::string text;
        std::vector<std::string> bad;
        if (!ReadBoundedFile(folder_ + "/" + name, FileKind::History, text)) continue;
        AttemptHistory history = ParseAttemptHistory(text, bad);
        if (!history.word.empty() && !history.model.empty())
            histories[folder_ + "/" + name] = std::move(history);
    }
    {
        std::lock_guard<std::mutex> lock(foreseenMutex);
        for (const auto& [path, entry] : foreseen)
            if (StartsWith(path, folder_ + "/")) histories[path] = entry.history;
    }
    std::vector<AttemptHistory> all;
    for (auto& [path, history] : histories) all.push_back(std::move(history));
    return all;
}

// Returns when the attempt is on disk or has failed, and does not touch the foreseen map.
std::error_code TAttemptStore::Add(const std::string& word, const std::string& model, const Attempt& given,
                                   const std::string& wavRecording, std::string& errorText,
                                   bool replaceLast) {
    errorText.clear();
    std::string bytes;
    std::error_code error;
    if (!ReadBoundedFile(wavRecording, FileKind::Sound, bytes, error)) {
        errorText = "Can not read the recording " + wavRecording + ": " + error.message();
        return error;
    }
    Attempt attempt = given;
    // An empty name makes AddRecording choose one under the folder lock.
    attempt.sound.clear();
    return AddRecording(word, model, attempt, wavRecording, std::vector<uint8_t>(bytes.begin(), bytes.end()),
                        errorText, replaceLast);
}

// True means queued, not written: a later failure reaches the log alone. The recording is read
// here, so its file may be used again as soon as this returns.
bool TAttemptStore::Keep(const std::string& word, const std::string& model, const Attempt& given,
                         const std::string& wavRecording, std::string& errorText, bool replaceLast,
                         std::function<void()> written) {
    errorText.clear();
    std::string bytes;
    std::error_code error;
    if (!ReadBoundedFile(wavRecording, FileKind::Sound, bytes, error)) {
        errorText = "Can not read the recording " + wavRecording + ": " + error.message();
        return false;
    }
    const std::string path = HistoryPath(word, model);
    Attempt attempt = given;
    {
        std::lock_guard<std::mutex> lock(foreseenMutex);
        auto found = foreseen.find(path);
        // Builds on the foreseen history if there is one, so the second of two quick attempts also
        // counts the first.
        AttemptHistory history = found != foreseen.end() ? found->second.history : LoadFile(word, model);
        // Chosen before PutAttempt, while a last attempt to be replaced is still in the history.
        // The new sound thus can not get the old one's name, which is removed after the new one is
        // written.
        attempt.sound = FreeSoundName(folder_, Prefix(word, model), attempt.timeMs, history);
        // Not used further: AddRecording gathers its own list from the file's history and removes
        // those sounds.
        std::vector<std::string> dropped;
        PutAttempt(history, attempt, replaceLast, dropped);
        Foreseen& entry = foreseen[path];
        entry.history = std::move(history);
        ++entry.queued;
    }
    // The writer's copy of the store logs nothing itself: its lines belong
    // to the main loop.
    TAttemptStore writer(folder_, nullptr);
    // Everything is captured by value, since the store and the caller's strings may be gone when
    // the job runs. It is mutable so that the recording can be moved on instead of copied.
    FileWriter().Post([writer, word, model, attempt, wavRecording, path, replaceLast, log = log_, written,
                       recording = std::vector<uint8_t>(bytes.begin(), bytes.end())]() mutable {
        std::string failure;
        writer.AddRecording(word, model, attempt, wavRecording, std::move(recording), failure, replaceLast);
        {
            std::lock_guard<std::mutex> lock(foreseenMutex);
            auto found = foreseen.find(path);
            // Done after AddRecording, and after a failure as well. An earlier erase would let
            // Load read a file that still lacks the attempt.
            if (found != foreseen.end() && --found->second.queued <= 0) foreseen.erase(found);
        }
        if (!failure.empty() && log) OnMainLoop([log, failure] { log("History: " + failure); });
        // Called after a failure too. The entry has been counted down by then, so a Load from it
        // sees the outcome.
        if (written) OnMainLoop(written);
    }, "attempt");
    return true;
}

std::error_code TAttemptStore::AddRecording(const std::string& word, const std::string& model,
                                            const Attempt& given, const std::string& recordingName,
                                            std::vector<uint8_t> recording, std::string& errorText,
                                            bool replaceLast) {
    errorText.clear();
    // Before the lock, which is taken on this folder.
    if (std::error_code made = MakeFolders(folder_)) {
        errorText = "Can not make the history folder " + folder_ + ": " + made.message();
        return made;
    }
    FolderLock lock(folder_);
    // Read again under the lock: another copy of the program may have added attempts since Keep
    // looked, and writing the foreseen history instead would lose them.
    AttemptHistory history = LoadFile(word, model);
    const std::string path = HistoryPath(word, model);
    // A damaged file is rewritten with its good entries only: its old text
    // stays beside it for whoever wants to mend it.
    {
        // LoadFile gives the good entries alone, so the raw text is read once more. The copy's
        // name does not end in ".qah", so Models and LoadAll pass over it.
        std::string text;
        std::vector<std::string> bad;
        if (ReadBoundedFile(path, FileKind::History, text) && (ParseAttemptHistory(text, bad), !bad.empty()))
            WriteFileAtomically(path + ".damaged", text);
    }

    Attempt attempt = given;
    // The name chosen when the attempt was queued, unless another copy of
    // the program has taken it since.
    if (attempt.sound.empty() || FileExists(folder_ + "/" + attempt.sound) ||
        NamesSound(history, attempt.sound))
        attempt.sound = FreeSoundName(folder_, Prefix(word, model), attempt.timeMs, history);
    const std::string soundPath = SoundPath(attempt);
    try {
        EncodeRecording(recordingName, std::move(recording), soundPath);
    } catch (const std::exception& error) {
        ::remove(soundPath.c_str());
        errorText = std::string("Can not keep the recording in ") + soundPath + ": " + error.what();
        return std::make_error_code(std::errc::io_error);
    }
    // The sound must be on the disk before a history names it; otherwise a power cut could leave
    // an entry with an empty or half-written sound.
    if (std::error_code synced = SyncFile(soundPath)) {
        ::remove(soundPath.c_str());
        errorText = "Can not keep the recording in " + soundPath + ": " + synced.message();
        return synced;
    }

    std::vector<std::string> dropped;
    PutAttempt(history, attempt, replaceLast, dropped);
    // On failure the new sound goes, as no history names it, and the dropped ones stay, because
    // the old history still does.
    if (std::error_code written = WriteFileAtomically(path, FormatAttemptHistory(history))) {
        ::remove(soundPath.c_str());
        errorText = "Can not write the history " + path + ": " + written.message();
        return written;
    }
    // Last of all: if the program stops before this, some unused sounds are left over, but no
    // entry lacks its sound.
    for (const std::string& name : dropped) ::remove((folder_ + "/" + name).c_str());
    return {};
}

}  // namespace qrv
