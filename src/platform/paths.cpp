/*
 * Finds, creates and takes apart "/" paths, keeping no state between calls. Folder locations come
 * from the environment and are returned with a trailing "/", so a caller can append a name
 * directly. MakePrivateFolder builds on MakeFolders and then narrows the mode, while
 * MakeFallbackStateFolder tries the fixed per-user path first and a random one after it. The
 * functions that split, check or resolve a path work on its text without looking up the path
 * itself on disk.
 */
#include "platform/paths.h"

#include "platform/confined_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qrv {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    return "/";
}

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string folder = (value && value[0] == '/') ? std::string(value) : HomeFolder() + "/" + fallback;
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string ProgramFile() {
    std::vector<char> buffer(4096);
    // readlink writes no terminating zero, so the string is built from the returned count.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !HiddenByConfinement(path);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::error_code MakeFolders(const std::string& path) {
    if (path.empty() || DirectoryExists(path)) return {};
    std::string partial;
    // Each round tests a longer prefix: "/a/b" gives "/a", then "/a/b". Searching from at + 1
    // steps over a leading "/", and the last round takes the whole path because next is npos.
    size_t at = 0;
    while (at != std::string::npos) {
        size_t next = path.find('/', at + 1);
        partial = path.substr(0, next);
        at = next;
        if (partial.empty() || DirectoryExists(partial)) continue;
        // EEXIST is let through because another process may make the folder between the test and
        // mkdir. A plain file at the end of the path gives it too, and the final DirectoryExists
        // turns that into not_a_directory.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return std::error_code(errno, std::generic_category());
    }
    return DirectoryExists(path) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
}

std::error_code MakePrivateFolder(const std::string& path) {
    if (std::error_code error = MakeFolders(path)) return error;
    // A link is left as it is: what lies behind it is not this folder.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info {};
    // Owner, mode and change all go through the one descriptor, so they concern the same folder
    // even if the path is renamed meanwhile. The mask only takes bits away: 0755 becomes 0700,
    // 0500 stays.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        (void)::fchmod(fd, info.st_mode & 07700);
    ::close(fd);
    return {};
}

namespace {
std::string SystemTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder && folder[0] == '/') return folder[std::strlen(folder) - 1] == '/' ? folder : std::string(folder) + "/";
    return "/tmp/";
}
}  // namespace

std::string FallbackStateFolder() {
    return SystemTemporaryFolder() + "quorvane-" + std::to_string(::geteuid()) + "/";
}

std::string MakeFallbackStateFolder() {
    const std::string folder = FallbackStateFolder();
    // The "/" must go: with it lstat would follow a link and report the folder behind it.
    const std::string path = folder.substr(0, folder.size() - 1);
    (void)::mkdir(path.c_str(), 0700);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) == 0)
        return folder;
    // Pages are served from this folder: never one that another account holds.
    std::string pattern = SystemTemporaryFolder() + "quorvane-XXXXXX";
    // mkdtemp writes the chosen name over the X's in pattern. That name differs from
    // FallbackStateFolder(), so only the returned value leads to this folder.
    if (!::mkdtemp(pattern.data())) return {};
    return pattern + "/";
}

bool IsPlainFileName(std::string_view name) {
    // The explicit length 3 keeps the zero byte in the set; a name holding one would be cut short
    // at c_str().
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsRelativePathInside(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') return false;  // "C:\\..."
    // Empty steps fail too: "a//b" has one in the middle, "a/" one at the end and "/a" one at the
    // start.
    for (size_t at = 0;;) {
        const size_t end = std::min(path.find_first_of("/\\", at), path.size());
        if (!IsPlainFileName(path.substr(at, end - at))) return false;
        if (end == path.size()) return true;
        at = end + 1;
    }
}

std::string MissingFolderOf(const std::string& path) {
    const std::string folder = FolderOfPath(path);
    if (DirectoryExists(folder)) return {};
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return folder + " is not a folder";
    return "the folder " + folder + " does not exist";
}

std::string FolderOfPath(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string FileNameOfPath(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOfPath(const std::string& path) {
    std::string name = FileNameOfPath(path);
    size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".profile" stays whole, "a.tar.gz" gives "a.tar".
    return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

std::string AbsolutePath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::vector<char> cwd(4096);
        // When getcwd fails the path is taken from the root; the doubled "/" vanishes below with
        // the empty parts.
        std::string base = ::getcwd(cwd.data(), cwd.size()) ? cwd.data() : "/";
        full = base + "/" + path;
    }
    bool trailing = full.size() > 1 && full.back() == '/';
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= full.size()) {
        size_t next = full.find('/', at);
        if (next == std::string::npos) next = full.size();
        std::string part = full.substr(at, next - at);
        if (part == "..") {
            // A ".." at the root is dropped. "/a/./b/../c/" leaves a and c, giving "/a/c/"; if b
            // is a link, the system's own lookup may end elsewhere.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    if (result.empty()) return "/";
    if (trailing) result += '/';
    return result;
}

}  // namespace qrv
