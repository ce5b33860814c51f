#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <vector>

namespace qrv {

namespace {

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

constexpr size_t kTempSuffix = 7;  // "." and the six characters of mkstemp

bool IsTemporaryOf(const std::string& name, const std::string& base) {
    if (name.size() != base.size() + kTempSuffix || name.compare(0, base.size(), base) != 0) return false;
    if (name[base.size()] != '.') return false;
    for (size_t i = base.size() + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& path) {
    const std::string real = FollowLinks(path);
    const std::string folder = FolderOf(real);
    const size_t slash = real.rfind('/');
    const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir))
        if (IsTemporaryOf(entry->d_name, base)) stale.push_back(folder + "/" + entry->d_name);
    ::closedir(dir);
    for (const std::string& file : stale) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(file.c_str());
    }
}

namespace {

// The temporary file takes the mode and owner of the file it replaces.
void KeepOwnerAndMode(int fd, const std::string& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        // mkstemp makes the file private; statistics and settings are ordinary files.
        ::fchmod(fd, 0644);
        return;
    }
    // Only root may give a file away; others keep what they can.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

AtomicOutput::AtomicOutput(const std::string& path, AtomicSync sync) : path_(FollowLinks(path)), sync_(sync) {
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error_ = std::make_error_code(std::errc::is_a_directory);
        return;
    }
    if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // A terminal or a pipe cannot be replaced: it is written in place.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) error_ = LastError();
        return;
    }
    std::string pattern = path_ + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = LastError();
        return;
    }
    temporary_ = name.data();
}

AtomicOutput::~AtomicOutput() {
    Abandon();
}

std::error_code AtomicOutput::Commit() {
    if (fd_ < 0) return error_ ? error_ : std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code error;
    if (temporary_.empty()) {
        if (::close(fd_) != 0) error = LastError();
        fd_ = -1;
        return error;
    }
    if (sync_ == AtomicSync::Synced && ::fsync(fd_) != 0) error = LastError();
    if (!error) KeepOwnerAndMode(fd_, path_);
    if (::close(fd_) != 0 && !error) error = LastError();
    fd_ = -1;
    if (!error && ::rename(temporary_.c_str(), path_.c_str()) != 0) error = LastError();
    if (error) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return error;
    }
    temporary_.clear();
    if (sync_ == AtomicSync::Unsynced) return {};
    int folder = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

void AtomicOutput::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

std::error_code WriteFileAtomically(const std::string& path, std::string_view contents) {
    AtomicOutput output(path);
    if (output.Fd() < 0) return output.Error();
    if (std::error_code error = WriteAll(output.Fd(), contents)) return error;
    return output.Commit();
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    std::error_code ignored;
    return ReadWholeFile(path, contents, ignored);
}

// Plain reads: a stream would throw its own message for a folder.
bool ReadWholeFile(const std::string& path, std::string& contents, std::error_code& error) {
    contents.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = LastError();
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    // One allocation of the file's size, rather than doubling up to it.
    if (S_ISREG(info.st_mode) && info.st_size > 0) contents.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = LastError();
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    error.clear();
    return true;
}

}  // namespace qrv
