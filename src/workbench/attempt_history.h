// The learner's kept attempts at a word: the last valued attempts (time,
// common mark, per-vowel marks and the normalised recording as a small SF6
// file), one history file per word and model in the user's statistics
// folder. A changed model starts a history of its own, so marks given
// against different models never mix.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qrv {

struct VowelMark {
    std::string label;
    int mark = -1;  // -1: not valued
    bool operator==(const VowelMark&) const = default;
};

struct Attempt {
    int64_t timeMs = 0;  // wall clock, ms since 1970 (UTC)
    int common = -1;     // the common mark; -1: none
    std::vector<VowelMark> vowels;
    std::string sound;  // the SF6 file's name in the history folder
    bool operator==(const Attempt&) const = default;
};

struct AttemptHistory {
    std::string word;
    std::string model;              // the model's identity
    std::vector<Attempt> attempts;  // oldest first
};

constexpr size_t kKeptAttempts = 20;
// Recordings are kept small: a low-rate preset that still carries a voice.
constexpr double kAttemptSoundKbps = 17;

// The identity of a model: a hash of its sound file's bytes and of its
// segments (the marks the vowels are cut by).
std::string ModelIdentity(std::string_view soundBytes, std::string_view segments);

// The text of a history file, and its reading. A line that cannot be read is
// left out and named in bad ("line N: reason"); the others load. At most
// kKeptAttempts are kept, the newest.
std::string FormatAttemptHistory(const AttemptHistory& history);
AttemptHistory ParseAttemptHistory(std::string_view text, std::vector<std::string>& bad);

class TAttemptStore {
public:
    using LogFn = std::function<void(const std::string&)>;
    // folder: where the histories live (created when the first is written).
    TAttemptStore(std::string folder, LogFn log);

    const std::string& Folder() const { return folder_; }
    // The history file of a word and model.
    std::string HistoryPath(const std::string& word, const std::string& model) const;
    // The kept attempts, those still queued by Keep included; a damaged
    // file gives its good entries and one log line naming the file and the
    // bad ones.
    AttemptHistory Load(const std::string& word, const std::string& model) const;
    // The attempts kept in the folder, those still queued left out: what a
    // killed program would still have.
    AttemptHistory LoadKept(const std::string& word, const std::string& model) const {
        return LoadFile(word, model);
    }
    // Keeps a valued attempt: codes the WAV recording into the folder and
    // writes the history atomically, dropping the oldest beyond the bound.
    // On failure (a full disk, say) the old history stays whole, nothing new
    // is left behind and the error says why. replaceLast: the attempt takes
    // the place of the newest one (the same recording valued again).
    std::error_code Add(const std::string& word, const std::string& model, const Attempt& attempt,
                        const std::string& wavRecording, std::string& errorText, bool replaceLast = false);
    // As Add, on the program's file writer (FileWriter): the recording is
    // read now, coded and written behind the writes queued before, while
    // Load and Models show the attempt at once. A failure of the writer is
    // logged on the main loop, where written is then called (written or
    // not). False, with errorText, when the recording cannot be read.
    bool Keep(const std::string& word, const std::string& model, const Attempt& attempt,
              const std::string& wavRecording, std::string& errorText, bool replaceLast = false,
              std::function<void()> written = nullptr);
    // Attempts of the word and model are still queued: their sounds may not
    // be in the folder yet.
    bool Queued(const std::string& word, const std::string& model) const;
    // The full path of an attempt's sound.
    std::string SoundPath(const Attempt& attempt) const;
    // The models of a word that have a history here.
    std::vector<std::string> Models(const std::string& word) const;
    // Every history here (of every word and model), those still queued by
    // Keep as they will be; a file that cannot be read is left out.
    std::vector<AttemptHistory> LoadAll() const;

private:
    AttemptHistory LoadFile(const std::string& word, const std::string& model) const;
    std::error_code AddRecording(const std::string& word, const std::string& model, const Attempt& attempt,
                                 const std::string& recordingName, std::vector<uint8_t> recording,
                                 std::string& errorText, bool replaceLast);

    std::string folder_;
    LogFn log_;
};

}  // namespace qrv
