#include "platform/atomic_file.h"

#include "platform/confined_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace qrv {

namespace {

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

class ConfinementCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "confinement"; }
    std::string message(int) const override { return "a link on the way leads out of its folder"; }
};

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::error_code WriteAll(int fd, std::string_view contents) {
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

// Where the bytes of path live: the end of its chain of symlinks.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        char target[PATH_MAX];
        ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        if (n < 0) return current;
        target[n] = '\0';
        current = target[0] == '/' ? std::string(target) : FolderOf(current) + "/" + target;
    }
    return current;
}

// The folder and name a write of path replaces. In a confined folder a
// link is followed only while its end stays inside; otherwise the link
// itself is the file replaced, and a folder that leads out refuses.
struct Target {
    std::string folder;
    std::string name;
    bool confined = false;
    std::error_code error;
};

Target TargetOf(const std::string& path, bool followLinks) {
    std::optional<Confinement> within = ConfinementOf(path);
    if (!within) {
        const std::string end = followLinks ? FollowLinks(path) : path;
        return {FolderOf(end), NameOf(end), false, {}};
    }
    if (followLinks) {
        const std::string end = FollowLinks(path);
        const std::string folder = RealPathOf(FolderOf(end));
        if (!IsLink(end) && IsInsideFolder(folder, within->real)) return {folder, NameOf(end), true, {}};
    }
    const std::string folder = RealPathOf(FolderOf(path));
    if (IsInsideFolder(folder, within->real)) return {folder, NameOf(path), true, {}};
    return {{}, {}, true, LeadsOutOfItsFolder()};
}

constexpr const char* kTemporaryTag = ".qrv-";
constexpr size_t kRandomLength = 6;

// ".NAME.qrv-" and six letters or digits; a name too long for that gets
// ".qrv-" and the six alone.
std::string TemporaryPrefix(const std::string& name) {
    const std::string prefix = "." + name + kTemporaryTag;
    return prefix.size() + kRandomLength > NAME_MAX ? std::string(kTemporaryTag) : prefix;
}

bool IsTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = TemporaryPrefix(name);
    if (entry.size() != prefix.size() + kRandomLength || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

std::string RandomLetters() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string letters;
    for (size_t i = 0; i < kRandomLength; ++i) letters += kLetters[pick(random)];
    return letters;
}

// A fresh temporary name in folder, made by make (which fails with EEXIST
// for a taken name).
template <class Make>
std::string MakeNamed(const std::string& name, Make make, std::error_code& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = TemporaryPrefix(name) + RandomLetters();
        if (make(temporary)) {
            error.clear();
            return temporary;
        }
        if (errno != EEXIST) break;
    }
    error = LastError();
    return {};
}

// The temporary file takes the mode and owner of the file it replaces.
void SetOwnerAndMode(int fd, int folder, const std::string& name, FileMode mode) {
    if (mode == FileMode::Private) {
        ::fchmod(fd, 0600);
        return;
    }
    struct stat old {};
    if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
        // Statistics and settings are ordinary files.
        ::fchmod(fd, 0644);
        return;
    }
    // Only root may give a file away; others keep what they can.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // the owner's own group then
    }
    ::fchmod(fd, old.st_mode & 07777);
}

// Gives the unnamed file fd the name link in folder.
bool LinkUnnamed(int fd, int folder, const std::string& link) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, folder, link.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    // Without /proc: a process that may look up any file can link it directly.
    return ::linkat(fd, "", folder, link.c_str(), AT_EMPTY_PATH) == 0;
}

std::error_code CopyAll(int from, int to) {
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) return {};
        if (std::error_code error = WriteAll(to, std::string_view(buffer, static_cast<size_t>(n))))
            return error;
        at += n;
    }
}

// Test builds may ask for the named temporaries of file systems without
// unnamed files.
bool g_namedOnly = false;

}  // namespace

std::error_code LeadsOutOfItsFolder() {
    static const ConfinementCategory category;
    return std::error_code(1, category);
}

namespace detail {
void UseNamedTemporariesOnly(bool named) {
    g_namedOnly = named;
}
}  // namespace detail

AtomicOutput::AtomicOutput(const std::string& path, AtomicSync sync, FileMode mode)
    : sync_(sync), mode_(mode) {
    const Target target = TargetOf(path, true);
    if (target.error) {
        error_ = target.error;
        return;
    }
    name_ = target.name;
    folder_ = ::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder one may write in but not list still takes files by name.
    if (folder_ < 0 && errno == EACCES)
        folder_ = ::open(target.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        error_ = LastError();
        return;
    }
    struct stat info {};
    const bool exists =
        ::fstatat(folder_, name_.c_str(), &info, target.confined ? AT_SYMLINK_NOFOLLOW : 0) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        error_ = std::make_error_code(std::errc::is_a_directory);
        return;
    }
    if (exists && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode) && !target.confined) {
        // A terminal or a pipe cannot be replaced: it is written in place.
        fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) error_ = LastError();
        inPlace_ = true;
        return;
    }
    if (!g_namedOnly) fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    // No unnamed files here: a named one, which a kill may leave behind.
    temporary_ = MakeNamed(
        name_,
        [this](const std::string& name) {
            fd_ = ::openat(folder_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
            return fd_ >= 0;
        },
        error_);
}

AtomicOutput::~AtomicOutput() {
    Abandon();
}

// Moves the finished file to its name: an unnamed file is linked, under
// its name when that is free, else under a temporary name renamed over it.
std::error_code AtomicOutput::Place() {
    std::error_code error;
    if (temporary_.empty()) {
        if (LinkUnnamed(fd_, folder_, name_)) return {};
        temporary_ = MakeNamed(
            name_, [this](const std::string& name) { return LinkUnnamed(fd_, folder_, name); }, error);
        if (temporary_.empty()) {
            // Neither /proc nor the right to link: copy into a named file.
            int copy = -1;
            temporary_ = MakeNamed(
                name_,
                [&](const std::string& name) {
                    copy = ::openat(folder_, name.c_str(),
                                    O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
                    return copy >= 0;
                },
                error);
            if (temporary_.empty()) return error;
            error = CopyAll(fd_, copy);
            SetOwnerAndMode(copy, folder_, name_, mode_);
            if (!error && sync_ == AtomicSync::Synced && ::fsync(copy) != 0) error = LastError();
            if (::close(copy) != 0 && !error) error = LastError();
            if (error) return error;
        }
    }
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) return LastError();
    temporary_.clear();
    return {};
}

std::error_code AtomicOutput::Commit() {
    if (fd_ < 0) return error_ ? error_ : std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code error;
    if (inPlace_) {
        if (::close(fd_) != 0) error = LastError();
        fd_ = -1;
        Abandon();
        return error;
    }
    if (sync_ == AtomicSync::Synced && ::fsync(fd_) != 0) error = LastError();
    if (!error) SetOwnerAndMode(fd_, folder_, name_, mode_);
    if (!error) error = Place();
    if (::close(fd_) != 0 && !error) error = LastError();
    fd_ = -1;
    if (!error && sync_ == AtomicSync::Synced) ::fsync(folder_);
    Abandon();
    return error;
}

void AtomicOutput::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty() && folder_ >= 0) ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

std::error_code WriteFileAtomically(const std::string& path, std::string_view contents, FileMode mode) {
    AtomicOutput output(path, AtomicSync::Synced, mode);
    if (output.Fd() < 0) return output.Error();
    if (std::error_code error = WriteAll(output.Fd(), contents)) return error;
    return output.Commit();
}

std::error_code CopyFileAtomically(const std::string& from, FileKind kind, const std::string& to,
                                   AtomicSync sync) {
    std::error_code opened;
    const int source = OpenBoundedFile(from, kind, opened);
    if (source < 0) return opened;
    AtomicOutput output(to, sync);
    std::error_code error = output.Fd() < 0 ? output.Error() : CopyAll(source, output.Fd());
    ::close(source);
    if (error) return error;
    return output.Commit();
}

std::error_code RemoveFile(const std::string& path) {
    const Target target = TargetOf(path, false);
    if (target.error) return target.error;
    const std::string file = target.folder == "/" ? "/" + target.name : target.folder + "/" + target.name;
    if (::unlink(file.c_str()) != 0) return LastError();
    return {};
}

void RemoveStaleTemporaries(const std::string& path) {
    const Target target = TargetOf(path, true);
    if (target.error) return;
    DIR* dir = ::opendir(target.folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir))
        if (IsTemporaryOf(entry->d_name, target.name)) stale.push_back(entry->d_name);
    const int folder = ::dirfd(dir);
    for (const std::string& name : stale) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(dir);
}

}  // namespace qrv
