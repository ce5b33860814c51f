#include "shell/phon_var.h"

#include "platform/atomic_file.h"
#include "platform/bounded_file.h"
#include "platform/confined_folders.h"
#include "platform/event_guard.h"
#include "platform/folder_lock.h"
#include "platform/ini_scan.h"
#include "platform/paths.h"
#include "platform/write_queue.h"
#include "shell/text_utils.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace qrv {

namespace {
std::string StatKey(const std::string& section, const std::string& key) {
    return section == "Phon" ? key : TPhonVar::UpperText(key);
}

[[noreturn]] void Unwritable(const std::string& path, const std::error_code& why) {
    throw std::runtime_error("Unable to write to " + path + (why ? ": " + why.message() : std::string()));
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Writes handed to the file writer and not yet in their file. A read lays
// them over what the file holds, so that it sees every write asked for
// before it. An entry leaves only once its file has been replaced, and the
// list is taken before the file is read: whatever left it in between is in
// the file, and laying a write over the file again changes nothing.
struct QueuedStat {
    uint64_t id;
    std::string path, section, key, value;
};

std::mutex queuedMutex;
std::vector<QueuedStat> queued;
uint64_t lastQueued = 0;

uint64_t Queue(const std::string& path, const std::string& section, const std::string& key,
               const std::string& value) {
    std::lock_guard<std::mutex> lock(queuedMutex);
    queued.push_back({++lastQueued, path, section, key, value});
    return lastQueued;
}

void Written(uint64_t id) {
    std::lock_guard<std::mutex> lock(queuedMutex);
    std::erase_if(queued, [id](const QueuedStat& entry) { return entry.id == id; });
}

// The writes of a section of the file still queued, oldest first.
std::vector<QueuedStat> QueuedFor(const std::string& path, const std::string& section) {
    std::vector<QueuedStat> over;
    std::lock_guard<std::mutex> lock(queuedMutex);
    for (const QueuedStat& entry : queued)
        if (entry.path == path && SameText(entry.section, section)) over.push_back(entry);
    return over;
}

// The file opened for reading, as IniFile::Load takes it: a file that is
// not there (or that a link out of the state folder stands for) is an
// empty one.
class StatFile {
public:
    StatFile() = default;
    ~StatFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    StatFile(const StatFile&) = delete;
    StatFile& operator=(const StatFile&) = delete;

    // False with error set when the file is there but cannot be read.
    bool Open(const std::string& path, std::error_code& error) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || HiddenByConfinement(path)) return true;
        // A pipe or a device is refused without waiting on it; a link out
        // of the state folder reads as no file.
        fd_ = OpenBoundedFile(path, FileKind::Statistics, error);
        if (fd_ >= 0) return true;
        if (error == std::errc::no_such_file_or_directory) error.clear();
        return !error;
    }
    int Fd() const { return fd_; }
    IniText Text() const { return fd_ >= 0 ? IniText::File(fd_) : IniText(std::string_view()); }

private:
    int fd_ = -1;
};

// What is plainly wrong fails at once, as a write on the spot would.
std::error_code PlainlyUnwritable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    if (::access(FolderOfPath(path).c_str(), W_OK) != 0) return {errno, std::generic_category()};
    return {};
}

// The file written anew with the edits made to what it held.
std::error_code WriteEdited(const std::string& path, const StatFile& file,
                            const std::vector<IniEdit>& edits) {
    if (file.Fd() < 0) return WriteFileAtomically(path, ApplyIniEdits({}, edits));
    AtomicOutput output(path);
    if (output.Fd() < 0) return output.Error();
    if (std::error_code copied = CopyIniEdited(file.Fd(), edits, output.Fd())) return copied;
    return output.Commit();
}

// One write, on the file writer's thread: the one entry changes, the rest
// of the file is written back as it was.
void WriteStat(uint64_t id, const std::string& path, const std::string& section, const std::string& key,
               const std::string& value) {
    std::error_code error;
    {
        FolderLock lock(FolderOfPath(path));
        StatFile file;
        if (file.Open(path, error)) {
            const std::vector<IniEdit> edits = IniWriteEdits(file.Text(), section, key, value, &error);
            if (!error) error = WriteEdited(path, file, edits);
        }
    }
    Written(id);
    if (error) ReportErrorFromThread("statistics", "Unable to write to " + path + ": " + error.message());
}
}  // namespace

// A file in the course folder (the work folder's candidate is one too when
// no work folder is set: the program runs there) counts only when it is one
// of the course's own, not a link to a file elsewhere.
std::string TPhonVar::StatFilePath() const {
    const std::string& name = options.StatFile;
    const std::string candidates[] = {
        AbsolutePath(IncludeBackslash(SlashesToBackslashes(workDir)) + name),
        ProgramPath(name),
        UserPath(name, false),
    };
    const std::string course = ProgramPath("");
    auto usable = [&](const std::string& candidate) {
        if (!FileExists(candidate)) return false;
        return !IsInsideFolder(candidate, course) ||
               IsInsideFolder(RealPathOf(candidate), RealPathOf(course));
    };
    for (const std::string& candidate : candidates)
        if (usable(candidate)) return candidate;
    return candidates[2];
}

// Every call reads the file afresh: two exercises sharing it, and two
// copies of the program, see each other's writes. Values come back whole,
// however long they are. One pass over the file's lines, nothing built of
// the rest of it: the file grows with the learner's history.
std::string TPhonVar::ReadExerciseStat(const std::string& section, const std::string& key) const {
    const std::string k = StatKey(section, key);
    if (k.empty()) return {};
    const std::string path = StatFilePath();
    const std::vector<QueuedStat> over = QueuedFor(path, section);
    for (auto entry = over.rbegin(); entry != over.rend(); ++entry)
        if (SameText(entry->key, k)) return entry->value;
    StatFile file;
    std::error_code error;
    if (!file.Open(path, error)) return {};
    return IniValue(file.Text(), section, k).value_or(std::string());
}

// The file is written by the file writer: a page command does not wait for
// the disk. A folder that cannot be made fails at once; a failed write is
// reported when it happens.
void TPhonVar::WriteExerciseStat(const std::string& section, const std::string& key,
                                 const std::string& value) const {
    const std::string k = StatKey(section, key);
    if (k.empty()) return;
    const std::string path = StatFilePath();
    if (std::error_code made = MakeFolders(FolderOfPath(path))) Unwritable(path, made);
    if (std::error_code wrong = PlainlyUnwritable(path)) Unwritable(path, wrong);
    const uint64_t id = Queue(path, section, k, value);
    FileWriter().Post([id, path, section, k, value] { WriteStat(id, path, section, k, value); },
                      "statistics");
}

std::vector<std::pair<std::string, std::string>> TPhonVar::ExerciseStatSection(
    const std::string& section) const {
    const std::string path = StatFilePath();
    const std::vector<QueuedStat> over = QueuedFor(path, section);
    StatFile file;
    std::error_code error;
    std::vector<std::pair<std::string, std::string>> entries;
    if (file.Open(path, error)) entries = IniSectionEntries(file.Text(), section);
    // The writes still queued, as they will be once written: a key's value
    // replaced, a new key last.
    for (const QueuedStat& entry : over) {
        auto known = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& existing) { return SameText(existing.first, entry.key); });
        if (known != entries.end())
            known->second = entry.value;
        else
            entries.emplace_back(entry.key, entry.value);
    }
    return entries;
}

std::vector<std::string> TPhonVar::ExerciseStatKeys(const std::string& section) const {
    std::vector<std::string> keys;
    for (auto& entry : ExerciseStatSection(section)) keys.push_back(std::move(entry.first));
    return keys;
}

void TPhonVar::EraseStatFile() const {
    // A queued write must not bring the erased results back.
    FileWriter().Drain();
    RemoveFile(UserPath(options.StatFile, false));
}

void TPhonVar::CleanStatTemporaries() const {
    const std::string path = StatFilePath();
    if (!DirectoryExists(FolderOfPath(path))) return;
    FolderLock lock(FolderOfPath(path));  // no save of another copy is under way
    RemoveStaleTemporaries(path);
}

}  // namespace qrv
