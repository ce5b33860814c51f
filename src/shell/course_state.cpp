#include "shell/course_state.h"

#include "platform/folder_lock.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "shell/colors.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qrv {

namespace {

constexpr const char* kMarkerSection = "Course";
constexpr size_t kLabelBytes = 40;

std::string WithoutSlash(std::string folder) {
    folder = AbsolutePath(folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string WithSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// FNV-1a: stable from run to run and from version to version.
uint64_t Hash64(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Letters, digits and a few plain signs of the label; what a file name or
// an address could take amiss becomes "_".
std::string FolderLabel(const std::string& label) {
    std::string out;
    for (unsigned char c : label) {
        const bool plain = c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
                           c == ' ' || c == '_' || c == '-' || c == '.';
        out += plain ? static_cast<char>(c) : '_';
    }
    if (out.size() > kLabelBytes) {
        size_t cut = kLabelBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(0, 1);
    return out.empty() ? "course" : out;
}

struct Marker {
    std::string identity, folder;
    bool relativeKeys = false;
};

bool ReadMarker(const std::string& folder, Marker& marker) {
    const std::string path = WithSlash(folder) + kStateMarker;
    if (!FileExists(path)) return false;
    IniFile ini;
    if (!ini.Load(path, FileKind::Settings)) return false;
    marker.identity = ini.Read(kMarkerSection, "Identity", "");
    marker.folder = ini.Read(kMarkerSection, "Folder", "");
    marker.relativeKeys = ini.Read(kMarkerSection, "Keys", "") == "relative";
    return !marker.identity.empty();
}

std::error_code WriteMarker(const std::string& folder, const Marker& marker) {
    IniFile ini;
    ini.Write(kMarkerSection, "Identity", marker.identity);
    ini.Write(kMarkerSection, "Folder", marker.folder);
    if (marker.relativeKeys) ini.Write(kMarkerSection, "Keys", "relative");
    return ini.Save(WithSlash(folder) + kStateMarker);
}

// Whether the folder could be made: its nearest existing ancestor is a
// folder we may write in.
bool CanMake(const std::string& folder) {
    std::string at = WithoutSlash(folder);
    struct stat info {};
    while (::stat(at.c_str(), &info) != 0) {
        if (errno != ENOENT || at == "/") return false;
        at = FolderOfPath(at);
    }
    return S_ISDIR(info.st_mode) && ::access(at.c_str(), W_OK | X_OK) == 0;
}

// The statistics files of the state folder: the shared one and each user's.
std::vector<std::string> StatFilesIn(const std::string& folder, const std::string& statFileName) {
    std::vector<std::string> files{WithSlash(folder) + statFileName};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.') files.push_back(entry.path().string() + "/" + statFileName);
    }
    return files;
}

}  // namespace

CourseIdentity IdentifyCourse(const std::string& regKey, const std::string& title,
                              const std::string& courseFolder) {
    CourseIdentity identity;
    if (!regKey.empty() || !title.empty()) {
        identity.key = "options\n" + regKey + "\n" + title;
        identity.label = regKey.empty() ? title : regKey;
        return identity;
    }
    const std::string folder = WithoutSlash(courseFolder);
    identity.label = FileNameOfPath(folder);
    identity.key = "folder\n" + identity.label;
    identity.byFolderName = true;
    return identity;
}

std::string PathKeyedStateName(const std::string& courseFolder) {
    const std::string course = WithoutSlash(courseFolder);
    uint32_t hash = 2166136261u;
    for (unsigned char c : course) hash = (hash ^ c) * 16777619u;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", hash);
    const std::string name = course.substr(course.rfind('/') + 1);
    return (name.empty() ? std::string("course") : name) + suffix;
}

StateFolderPlan PlanStateFolder(const std::string& base, const CourseIdentity& identity,
                                const std::string& courseFolder, const std::string& optionsFile) {
    const std::string course = WithoutSlash(courseFolder);
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(Hash64(identity.key)));
    const std::string name = FolderLabel(identity.label) + hash;
    StateFolderPlan plan;
    for (int n = 1; n < 100; ++n) {
        const std::string folder = WithSlash(base) + name + (n > 1 ? "-" + std::to_string(n) : "") + "/";
        if (!DirectoryExists(folder)) {
            plan.folder = folder;
            const std::string earlier = WithSlash(base) + PathKeyedStateName(course);
            if (DirectoryExists(earlier)) {
                plan.takeOver = earlier;
            } else if (!CanMake(folder)) {
                plan.folder = FallbackStateFolder();
                plan.exists = true;
            }
            return plan;
        }
        Marker marker;
        plan.folder = folder;
        plan.exists = true;
        // Made by a write before the marker was: this course's.
        if (!ReadMarker(folder, marker)) return plan;
        if (marker.identity != identity.key) continue;
        if (marker.folder != course) {
            // Two courses of one folder name, both still there, are two courses.
            if (identity.byFolderName && FileExists(WithSlash(marker.folder) + optionsFile)) continue;
            plan.movedFrom = marker.folder;
        }
        return plan;
    }
    plan = {};
    plan.folder = FallbackStateFolder();
    plan.exists = true;
    return plan;
}

std::string ClaimStateFolder(StateFolderPlan& plan, const CourseIdentity& identity,
                             const std::string& courseFolder, const std::string& statFileName,
                             const std::vector<std::string>& statFiles, bool create) {
    if (plan.folder == FallbackStateFolder()) {
        if (!create) return plan.folder;
        const std::string made = MakeFallbackStateFolder();
        Console().Log("State: no state folder can be made for the course; its files are kept in " +
                          (made.empty() ? plan.folder + " (which cannot be made either)" : made) +
                          " until the computer restarts",
                      clRed);
        if (!made.empty()) plan.folder = made;
        return plan.folder;
    }
    const std::string course = WithoutSlash(courseFolder);
    if (!plan.takeOver.empty()) {
        const std::string earlier = plan.takeOver;
        plan.takeOver.clear();
        if (!DirectoryExists(plan.folder)) {
            if (::rename(earlier.c_str(), WithoutSlash(plan.folder).c_str()) == 0) {
                Console().Log(
                    "State: " + earlier + " (of this course, from an earlier version) is now " + plan.folder,
                    clWhite);
            } else {
                // Nothing is lost: the earlier folder goes on being used as it is.
                Console().Log("State: cannot take over " + earlier + " as " + plan.folder + ": " +
                                  std::strerror(errno) + "; it is used where it is",
                              clRed);
                plan.folder = WithSlash(earlier);
            }
            plan.exists = true;
        }
    }
    if (!DirectoryExists(plan.folder)) {
        if (!create) return plan.folder;
        // Users.dat and every user's statistics are his business alone.
        if (std::error_code error = MakePrivateFolder(plan.folder)) {
            Console().Log("State: cannot make " + plan.folder + ": " + error.message(), clRed);
            return plan.folder;
        }
    }
    plan.exists = true;
    Marker marker;
    const bool marked = ReadMarker(plan.folder, marker);
    if (!plan.movedFrom.empty())
        Console().Log("State: the course was started from " + plan.movedFrom +
                          " before; its learners' files in " + plan.folder + " stay with it",
                      clWhite);
    plan.movedFrom.clear();
    const bool convert = !marked || !marker.relativeKeys;
    if (convert) {
        std::vector<std::string> files = StatFilesIn(plan.folder, statFileName);
        files.insert(files.end(), statFiles.begin(), statFiles.end());
        for (const std::string& file : files) {
            std::string why;
            if (!MakeStatKeysRelative(file, course, why))
                Console().Log("State: the records of " + file + " keep their full paths: " + why, clRed);
        }
    }
    if (marked && marker.identity == identity.key && marker.folder == course && marker.relativeKeys)
        return plan.folder;
    marker.identity = identity.key;
    marker.folder = course;
    marker.relativeKeys = true;
    if (std::error_code error = WriteMarker(plan.folder, marker))
        Console().Log("State: cannot write " + plan.folder + kStateMarker + ": " + error.message(), clRed);
    return plan.folder;
}

bool MakeStatKeysRelative(const std::string& statFile, const std::string& courseFolder, std::string& why) {
    if (!FileExists(statFile)) return true;
    const std::string prefix = TPhonVar::UpperText(WithoutSlash(courseFolder) + "/");
    FolderLock lock(FolderOfPath(statFile));
    IniFile ini;
    std::error_code error;
    if (!ini.Load(statFile, FileKind::Statistics, error)) {
        why = error.message();
        return false;
    }
    bool changed = false;
    for (const char* section : {"Grammatics", "AudiEx1"}) {
        for (const std::string& key : ini.Keys(section)) {
            if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string relative = key.substr(prefix.size());
            if (!ini.HasKey(section, relative)) ini.Write(section, relative, ini.Read(section, key, ""));
            ini.DeleteKey(section, key);
            changed = true;
        }
    }
    if (!changed) return true;
    if (std::error_code saved = ini.Save(statFile)) {
        why = saved.message();
        return false;
    }
    return true;
}

}  // namespace qrv
