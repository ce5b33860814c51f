#include "shell/phon_var.h"

#include "platform/atomic_file.h"
#include "platform/confined_folders.h"
#include "platform/event_guard.h"
#include "platform/folder_lock.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/write_queue.h"
#include "shell/text_utils.h"

#include <sys/stat.h>
#include <unistd.h>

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

void LoadWithQueued(IniFile& ini, const std::string& path) {
    std::vector<QueuedStat> over;
    {
        std::lock_guard<std::mutex> lock(queuedMutex);
        for (const QueuedStat& entry : queued)
            if (entry.path == path) over.push_back(entry);
    }
    ini.Load(path, FileKind::Statistics);
    for (const QueuedStat& entry : over) ini.Write(entry.section, entry.key, entry.value);
}

// What is plainly wrong fails at once, as a write on the spot would.
std::error_code PlainlyUnwritable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    if (::access(FolderOfPath(path).c_str(), W_OK) != 0) return {errno, std::generic_category()};
    return {};
}

// One write, on the file writer's thread.
void WriteStat(uint64_t id, const std::string& path, const std::string& section, const std::string& key,
               const std::string& value) {
    std::error_code error;
    {
        FolderLock lock(FolderOfPath(path));
        IniFile ini;
        if (ini.Load(path, FileKind::Statistics, error)) {
            ini.Write(section, key, value);
            error = ini.Save(path);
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
        return !IsInsideFolder(candidate, course) || IsInsideFolder(RealPathOf(candidate), RealPathOf(course));
    };
    for (const std::string& candidate : candidates)
        if (usable(candidate)) return candidate;
    return candidates[2];
}

// Every call reads the file afresh: two exercises sharing it see each
// other's writes. Values come back whole, however long they are.
std::string TPhonVar::ReadExerciseStat(const std::string& section, const std::string& key) const {
    const std::string k = StatKey(section, key);
    if (k.empty()) return {};
    IniFile ini;
    LoadWithQueued(ini, StatFilePath());
    return ini.Read(section, k, "");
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
    FileWriter().Post([id, path, section, k, value] { WriteStat(id, path, section, k, value); });
}

std::vector<std::string> TPhonVar::ExerciseStatKeys(const std::string& section) const {
    IniFile ini;
    LoadWithQueued(ini, StatFilePath());
    return ini.Keys(section);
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
