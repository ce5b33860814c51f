/*
 * Keeps a list of confined folders and decides whether paths stay inside them once links are
 * resolved. ConfineFolders replaces the list under a mutex, and ConfinementOf searches a copy of
 * it for the folder a path was written in. HiddenByConfinement and ReachesOutside then compare
 * that folder with the place where the path really ends, as RealPathOf finds it.
 * WhyNotBesideCourse stands apart: it judges a folder by its text alone, without the list or the
 * disk.
 */
#include "platform/confined_folders.h"

#include "platform/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace qrv {

namespace {

// Set once at start-up; writers on other threads read it.
std::mutex g_mutex;
std::vector<ConfinedFolder> g_folders;

// "/a//" becomes "/a", while "/" keeps its only slash.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// Replaces the earlier folders instead of adding to them. The list is built before the lock is
// taken, so readers wait only for the move.
void ConfineFolders(const std::vector<ConfinedFolder>& folders) {
    std::vector<ConfinedFolder> kept;
    for (const ConfinedFolder& f : folders)
        if (!f.folder.empty()) kept.push_back({WithoutTrailingSlash(AbsolutePath(f.folder)), f.kind});
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folders = std::move(kept);
}

std::string RealPathOf(const std::string& path) {
    std::string prefix = WithoutTrailingSlash(AbsolutePath(path));
    std::string rest;
    for (;;) {
        struct stat info {};
        // lstat finds a link even when its target is missing; stat would take it for a missing
        // name, and it would be appended unresolved.
        if (::lstat(prefix.c_str(), &info) == 0) {
            // A link that leads nowhere cannot be placed.
            char* real = ::realpath(prefix.c_str(), nullptr);
            if (!real) return {};
            std::string result = real;
            std::free(real);
            // rest begins with a slash, so joining it to "/" would give two.
            if (result == "/" && !rest.empty()) return rest;
            return result + rest;
        }
        if (errno != ENOENT) return {};
        const size_t slash = prefix.rfind('/');
        if (slash == std::string::npos || prefix == "/") return {};
        rest = prefix.substr(slash) + rest;
        prefix = slash == 0 ? "/" : prefix.substr(0, slash);
    }
}

// Compares text only, so the caller must bring both paths to the same form. The folder is inside
// itself, and /a/bc is not inside /a/b because a slash must follow the base. An empty path, as
// RealPathOf gives on failure, is inside nothing.
bool IsInsideFolder(const std::string& real, const std::string& folder) {
    if (real.empty() || folder.empty()) return false;
    const std::string base = WithoutTrailingSlash(folder);
    if (base == "/") return real[0] == '/';
    return real == base ||
           (real.size() > base.size() && real.compare(0, base.size(), base) == 0 && real[base.size()] == '/');
}

std::optional<Confinement> ConfinementOf(const std::string& path) {
    std::vector<ConfinedFolder> folders;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        folders = g_folders;
    }
    if (folders.empty()) return std::nullopt;
    // Links are left unresolved here, so a link in a confined folder still belongs to it, wherever
    // it leads.
    const std::string written = AbsolutePath(path);
    std::optional<Confinement> innermost;
    size_t depth = 0;
    for (const ConfinedFolder& f : folders) {
        const std::string real = RealPathOf(f.folder);
        // The folder as it was named, or as it really is.
        for (const std::string& form : {f.folder, real}) {
            // The longest matching form wins: with /s and /s/x both confined, /s/x/f belongs to
            // /s/x. On equal length the later entry wins.
            if (!IsInsideFolder(written, form) || form.size() < depth) continue;
            depth = form.size();
            innermost = Confinement{real, f.kind};
        }
    }
    return innermost;
}

bool HiddenByConfinement(const std::string& path) {
    std::optional<Confinement> within = ConfinementOf(path);
    if (!within || within->kind != ConfinedKind::State) return false;
    struct stat info {};
    // A name that does not exist is not hidden. A link that leads nowhere passes this test, has an
    // empty real path and is hidden.
    if (::lstat(path.c_str(), &info) != 0) return false;
    return !IsInsideFolder(RealPathOf(path), within->real);
}

// Gives the first reason against the folder, or an empty string when there is none.
std::string WhyNotBesideCourse(const std::string& parent, const NeighbourBounds& bounds) {
    const std::string folder = WithoutTrailingSlash(parent);
    if (folder.empty() || folder == "/") return "it is the root folder";
    const std::string home = WithoutTrailingSlash(bounds.home);
    if (!home.empty() && home != "/") {
        if (folder == home) return "it is the home folder";
        if (IsInsideFolder(home, folder)) return "it holds the home folder";
        // The folder is inside home and not equal to it, so a character follows the slash: with
        // home /home/ann, /home/ann/.cache/x has the dot there.
        if (IsInsideFolder(folder, home) && folder[home.size() + 1] == '.')
            return "it lies in a hidden folder of the home folder";
    }
    for (const std::string& own : bounds.own) {
        if (own.empty()) continue;
        if (IsInsideFolder(own, folder)) return "it holds " + WithoutTrailingSlash(own);
        if (IsInsideFolder(folder, own)) return "it lies in " + WithoutTrailingSlash(own);
    }
    std::vector<std::string> parts;
    // Starts after the leading slash, so parent must be absolute: /usr/share/x gives "usr",
    // "share" and "x". min turns a failed search into the end of the text, which closes the last
    // part.
    for (size_t at = 1; at < folder.size();) {
        const size_t slash = std::min(folder.find('/', at), folder.size());
        parts.push_back(folder.substr(at, slash - at));
        at = slash + 1;
    }
    const std::string& top = parts[0];
    const size_t depth = parts.size();
    static const char* const kSystem[] = {"bin",    "boot", "dev",  "etc",  "lib", "lib32", "lib64",
                                          "libx32", "proc", "root", "sbin", "sys", "var"};
    // A folder directly under the root counts as a system folder whatever its name: /data is
    // turned down, /data/courses is not.
    bool system = depth == 1;
    for (const char* name : kSystem) system = system || top == name;
    // Under /usr only a package's own data; under /run only mounted media.
    if (top == "usr")
        system = !((depth >= 3 && parts[1] == "share") ||
                   (depth >= 4 && parts[1] == "local" && parts[2] == "share"));
    // /run/media/ann/stick has four parts and passes; /run/media/ann has three and does not.
    if (top == "run") system = !(depth >= 4 && parts[1] == "media");
    if (system) return "it is a system folder";
    if (top == "home" && depth == 2) return "it is a home folder";
    if (top == "media" && depth == 2 && parts[1] == bounds.user) return "it holds the user's removable media";
    return {};
}

// Unlike HiddenByConfinement this covers every kind of confined folder and names that do not exist
// yet; a path that cannot be placed counts as outside.
bool ReachesOutside(const std::string& path) {
    std::optional<Confinement> within = ConfinementOf(path);
    return within && !IsInsideFolder(RealPathOf(path), within->real);
}

}  // namespace qrv
