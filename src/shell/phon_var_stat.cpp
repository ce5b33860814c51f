#include "shell/phon_var.h"

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "shell/text_utils.h"

#include <stdexcept>

namespace qrv {

namespace {
std::string StatKey(const std::string& section, const std::string& key) {
    return section == "Phon" ? key : TPhonVar::UpperText(key);
}
}  // namespace

std::string TPhonVar::StatFilePath() const {
    const std::string& name = options.StatFile;
    const std::string candidates[] = {
        AbsolutePath(IncludeBackslash(SlashesToBackslashes(workDir)) + name),
        ProgramPath(name),
        UserPath(name, false),
    };
    for (const std::string& candidate : candidates)
        if (FileExists(candidate)) return candidate;
    return candidates[2];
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
    IniFile ini;
    if (!ini.Load(path)) throw std::runtime_error("Unable to write to " + path);
    ini.Write(section, k, value);
    if (MakeFolders(FolderOfPath(path)) || ini.Save(path))
        throw std::runtime_error("Unable to write to " + path);
}

std::vector<std::string> TPhonVar::ExerciseStatKeys(const std::string& section) const {
    IniFile ini;
    ini.Load(StatFilePath());
    return ini.Keys(section);
}

}  // namespace qrv
