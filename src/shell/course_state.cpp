#include "shell/course_state.h"

#include "platform/folder_lock.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "shell/colors.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <sodium.h>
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
    // Folders are compared as text further down, so they all need this one form: absolute and
    // without a closing slash, except for the root.
    folder = AbsolutePath(folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string WithSlash(const std::string& folder) {
    // An empty folder stays empty; a slash would turn it into the root.
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string Hex(const unsigned char* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// 64 bits of BLAKE2b: stable from run to run, and no identity can be chosen
// to share another's folder name.
std::string IdentityHash(const std::string& key) {
    if (sodium_init() < 0) return {};
    unsigned char hash[8];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                       nullptr, 0);
    return Hex(hash, sizeof hash);
}

// The hash the first version of these names had (FNV-1a): its folders are
// still found, and kept where they are.
std::string LegacyIdentityHash(const std::string& key) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Letters, digits and a few plain signs of the label; what a file name or
// an address could take amiss becomes "_".
std::string FolderLabel(const std::string& label) {
    std::string out;
    for (unsigned char c : label) {
        // Or-ing 0x20 folds capitals onto small letters. Bytes from 0x80 up pass, which keeps
        // UTF-8 letters whole.
        const bool plain = c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
                           c == ' ' || c == '_' || c == '-' || c == '.';
        out += plain ? static_cast<char>(c) : '_';
    }
    if (out.size() > kLabelBytes) {
        // Steps back to the start of a character so that none is split. If a two-byte letter fills
        // bytes 39 and 40, byte 40 is a continuation byte and the cut moves to 39.
        size_t cut = kLabelBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(0, 1);
    // A label of nothing but dots and spaces is empty by now. Dropping leading dots also rules out
    // hidden names and "..".
    return out.empty() ? "course" : out;
}

struct Marker {
    std::string identity, folder;
    bool relativeKeys = false;
    // Other folders the learner said hold this same course ("Copy1", ...).
    std::vector<std::string> copies;

    bool Names(const std::string& course) const {
        return folder == course || std::find(copies.begin(), copies.end(), course) != copies.end();
    }
};

bool ReadMarker(const std::string& folder, Marker& marker) {
    const std::string path = WithSlash(folder) + kStateMarker;
    if (!FileExists(path)) return false;
    IniFile ini;
    if (!ini.Load(path, FileKind::Settings)) return false;
    marker.identity = ini.Read(kMarkerSection, "Identity", "");
    marker.folder = ini.Read(kMarkerSection, "Folder", "");
    marker.relativeKeys = ini.Read(kMarkerSection, "Keys", "") == "relative";
    for (int n = 1;; ++n) {
        const std::string copy = ini.Read(kMarkerSection, "Copy" + std::to_string(n), "");
        if (copy.empty()) break;
        marker.copies.push_back(copy);
    }
    return !marker.identity.empty();
}

std::error_code WriteMarker(const std::string& folder, const Marker& marker) {
    IniFile ini;
    ini.Write(kMarkerSection, "Identity", marker.identity);
    ini.Write(kMarkerSection, "Folder", marker.folder);
    if (marker.relativeKeys) ini.Write(kMarkerSection, "Keys", "relative");
    for (size_t i = 0; i < marker.copies.size(); ++i)
        ini.Write(kMarkerSection, "Copy" + std::to_string(i + 1), marker.copies[i]);
    return ini.Save(WithSlash(folder) + kStateMarker);
}

// Whether a course stands in folder: its options file is there. (Only its
// place is looked at: nothing of another course is read.)
bool CourseStands(const std::string& folder, const std::string& optionsFile) {
    return !folder.empty() && FileExists(WithSlash(folder) + optionsFile);
}

// Whether the folder could be made: its nearest existing ancestor is a
// folder we may write in.
bool CanMake(const std::string& folder) {
    std::string at = WithoutSlash(folder);
    struct stat info {};
    // Climbs while the path does not exist: for /a/b/c with only /a present, /a is the folder
    // tested. Any error other than ENOENT ends the climb with false.
    while (::stat(at.c_str(), &info) != 0) {
        if (errno != ENOENT || at == "/") return false;
        at = FolderOfPath(at);
    }
    return S_ISDIR(info.st_mode) && ::access(at.c_str(), W_OK | X_OK) == 0;
}

// The statistics files of the state folder: the shared one and each user's.
std::vector<std::string> StatFilesIn(const std::string& folder, const std::string& statFileName) {
    // The shared file is listed whether or not it exists; MakeStatKeysRelative accepts a missing
    // one.
    std::vector<std::string> files{WithSlash(folder) + statFileName};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // Linked folders are skipped, because following them would rewrite files outside the state
        // folder.
        if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.') files.push_back(entry.path().string() + "/" + statFileName);
    }
    return files;
}

// Whether the folder an earlier version named after the course's path is
// this course's: a folder of the account's own (not a link) whose records
// name this course's pages by their full path, as that version wrote them.
// The name alone proves nothing: a path that has the same one is found in
// a moment. why says what it lacks.
bool EarlierFolderOf(const std::string& earlier, const std::string& course, const std::string& statFileName,
                     std::string& why) {
    struct stat info {};
    if (::lstat(WithoutSlash(earlier).c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        why = "it is no folder of this account's own";
        return false;
    }
    const std::string prefix = TPhonVar::UpperText(course + "/");
    for (const std::string& file : StatFilesIn(earlier, statFileName)) {
        if (!FileExists(file)) continue;
        IniFile ini;
        if (!ini.Load(file, FileKind::Statistics)) continue;
        for (const char* section : {"Grammatics", "AudiEx1"})
            for (const std::string& key : ini.Keys(section))
                if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) return true;
    }
    why = "no record in it names a page of this course";
    return false;
}

// Asked when a course's identity is another's whose course is still there.
bool LearnerSaysSameCourse(const std::string& course, const std::string& other) {
    const BoxResult answer = Boxes().Show(
        {Fill(
             _("The course in {1} calls itself as the course in {2} does, which is still there.\n\nIs it the "
               "same course, a copy of it? Answer \"Yes\" only if you put that copy there yourself: the "
               "course would then see its learners' users, statistics and recordings. With \"No\" it "
               "keeps its learners' files apart."),
             {course, other}),
         _("The same course?"), BoxKind::Question, BoxButtons::YesNoDefaultNo});
    return answer == BoxResult::Yes;
}

}  // namespace

std::string StateFolderName(const CourseIdentity& identity) {
    return FolderLabel(identity.label) + "-" + IdentityHash(identity.key);
}

CourseIdentity IdentifyCourse(const std::string& regKey, const std::string& title,
                              const std::string& courseFolder) {
    CourseIdentity identity;
    if (!regKey.empty() || !title.empty()) {
        // The line breaks keep the parts apart, so "AB" with "C" differs from "A" with "BC". The
        // first word keeps these keys distinct from those made of a folder name.
        identity.key = "options\n" + regKey + "\n" + title;
        identity.label = regKey.empty() ? title : regKey;
        return identity;
    }
    const std::string folder = WithoutSlash(courseFolder);
    identity.label = FileNameOfPath(folder);
    identity.key = "folder\n" + identity.label;
    // A folder name is weak evidence, as two courses can share it; PlanStateFolder makes an extra
    // test when this is set.
    identity.byFolderName = true;
    return identity;
}

// Builds the name under which PlanStateFolder looks for a course's earlier folder, from a 32-bit
// FNV-1a hash of the full path. Any change to the hash or the format would leave those folders
// unfound.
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
    struct Found {
        std::string folder;
        bool marked = false;
        Marker marker;
    };
    // The folders named after this identity, as now and as the first
    // version named them; the first free name of today's kind is the fresh one.
    std::vector<Found> found;
    std::string fresh;
    const std::string label = FolderLabel(identity.label), current = IdentityHash(identity.key);
    for (const std::string& hash : {current, LegacyIdentityHash(identity.key)}) {
        for (int n = 1; n < 100; ++n) {
            const std::string folder =
                WithSlash(base) + label + "-" + hash + (n > 1 ? "-" + std::to_string(n) : "") + "/";
            if (!DirectoryExists(folder)) {
                if (hash == current) fresh = folder;
                break;
            }
            Found f;
            f.folder = folder;
            f.marked = ReadMarker(folder, f.marker);
            found.push_back(std::move(f));
        }
    }
    StateFolderPlan plan;
    auto use = [&](const Found& f) {
        plan.folder = f.folder;
        plan.exists = true;
        return plan;
    };
    // Its own: the marker names this course folder; one made by a write
    // before its marker was is its own too.
    for (const Found& f : found)
        if (!f.marked || (f.marker.identity == identity.key && f.marker.Names(course))) return use(f);
    // Moved or upgraded: its course is no longer where the marker says.
    for (const Found& f : found)
        if (f.marker.identity == identity.key && !CourseStands(f.marker.folder, optionsFile)) {
            plan.movedFrom = f.marker.folder;
            return use(f);
        }
    // Still there: another copy, or another course calling itself the same.
    for (const Found& f : found)
        if (f.marker.identity == identity.key) {
            plan.copyOf = f.folder;
            plan.copyCourse = f.marker.folder;
            break;
        }
    plan.folder = fresh;
    const std::string earlier = WithSlash(base) + PathKeyedStateName(course);
    if (!fresh.empty() && DirectoryExists(earlier)) {
        plan.takeOver = earlier;
    } else if (fresh.empty() || !CanMake(fresh)) {
        plan.folder = FallbackStateFolder();
        plan.exists = true;
        plan.fallback = true;
    }
    return plan;
}

std::string ClaimStateFolder(StateFolderPlan& plan, const CourseIdentity& identity,
                             const std::string& courseFolder, const std::string& statFileName,
                             const std::vector<std::string>& statFiles, bool create) {
    if (plan.fallback) {
        // Made before anything is read from it: a folder of the account's own
        // alone, never one somebody else made there first.
        if (plan.folder == FallbackStateFolder()) {
            const std::string made = MakeFallbackStateFolder();
            Console().Log("State: no state folder can be made for the course; its files are kept in " +
                              (made.empty() ? plan.folder + " (which cannot be made either)" : made) +
                              " until the computer restarts",
                          clRed);
            if (!made.empty()) plan.folder = made;
        }
        return plan.folder;
    }
    const std::string course = WithoutSlash(courseFolder);
    std::vector<std::string> newCopies;
    if (!plan.copyOf.empty()) {
        const std::string copy = plan.copyOf, other = WithoutSlash(plan.copyCourse);
        plan.copyOf.clear();
        plan.copyCourse.clear();
        if (LearnerSaysSameCourse(course, other)) {
            Console().Log("State: the learner says the course in " + course + " is the one in " + other +
                              "; they share " + copy,
                          clWhite);
            plan.folder = copy;
            plan.exists = true;
            plan.takeOver.clear();
            newCopies.push_back(course);
        } else {
            Console().Log("State: the course in " + course + " calls itself as the one in " + other +
                              " does; it keeps its learners' files apart, in " + plan.folder,
                          clWhite);
        }
    }
    if (!plan.takeOver.empty()) {
        const std::string earlier = plan.takeOver;
        plan.takeOver.clear();
        std::string why;
        if (DirectoryExists(plan.folder)) {
            // Made meanwhile (another copy of the program): the earlier folder stays.
        } else if (!EarlierFolderOf(earlier, course, statFileName, why)) {
            Console().Log("State: " + earlier +
                              " has the name an earlier version gave this course's folder, but " + why +
                              "; it is not taken over",
                          clRed);
        } else if (::rename(earlier.c_str(), WithoutSlash(plan.folder).c_str()) == 0) {
            Console().Log(
                "State: " + earlier + " (of this course, from an earlier version) is now " + plan.folder,
                clWhite);
            plan.exists = true;
        } else {
            // Nothing is lost: the earlier folder goes on being used as it is.
            Console().Log("State: cannot take over " + earlier + " as " + plan.folder + ": " +
                              std::strerror(errno) + "; it is used where it is",
                          clRed);
            plan.folder = WithSlash(earlier);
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
    if (marked && marker.identity == identity.key && marker.Names(course) && marker.relativeKeys &&
        newCopies.empty())
        return plan.folder;
    if (!marked || marker.identity != identity.key) marker.copies.clear();
    if (!newCopies.empty()) {
        // A copy the learner named: the folder stays the first course's too.
        for (const std::string& copy : newCopies)
            if (!marker.Names(copy)) marker.copies.push_back(copy);
    } else if (!marked || marker.identity != identity.key || !marker.Names(course)) {
        marker.folder = course;
    }
    marker.identity = identity.key;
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
