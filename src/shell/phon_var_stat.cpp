#include "shell/phon_var.h"

#include "platform/atomic_file.h"
#include "platform/confined_folders.h"
#include "platform/folder_lock.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "shell/text_utils.h"

#include <cerrno>
#include <stdexcept>

namespace qrv {

namespace {
std::string StatKey(const std::string& section, const std::string& key) {
    return section == "Phon" ? key : TPhonVar::UpperText(key);
}

[[noreturn]] void Unwritable(const std::string& path, const std::error_code& why) {
    throw std::runtime_error("Unable to write to " + path + (why ? ": " + why.message() : std::string()));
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

void TPhonVar::EraseStatFile() const {
    RemoveFile(UserPath(options.StatFile, false));
}

// Every call reads the file afresh: two exercises sharing it see each
// other's writes. Values come back whole, however long they are.
std::string TPhonVar::ReadExerciseStat(const std::string& section, const std::string& key) const {
    const std::string k = StatKey(section, key);
    if (k.empty()) return {};
    IniFile ini;
    ini.Load(StatFilePath());
    return ini.Read(section, k, "");
}

void TPhonVar::WriteExerciseStat(const std::string& section, const std::string& key,
                                 const std::string& value) const {
    const std::string k = StatKey(section, key);
    if (k.empty()) return;
    const std::string path = StatFilePath();
    if (std::error_code made = MakeFolders(FolderOfPath(path))) Unwritable(path, made);
    FolderLock lock(FolderOfPath(path));
    IniFile ini;
    std::error_code error;
    if (!ini.Load(path, error)) Unwritable(path, error);
    ini.Write(section, k, value);
    if (std::error_code saved = ini.Save(path)) Unwritable(path, saved);
}

std::vector<std::string> TPhonVar::ExerciseStatKeys(const std::string& section) const {
    IniFile ini;
    ini.Load(StatFilePath());
    return ini.Keys(section);
}

void TPhonVar::CleanStatTemporaries() const {
    const std::string path = StatFilePath();
    if (!DirectoryExists(FolderOfPath(path))) return;
    FolderLock lock(FolderOfPath(path));  // no save of another copy is under way
    RemoveStaleTemporaries(path);
}

}  // namespace qrv
