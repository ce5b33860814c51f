#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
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

}  // namespace

// A symbolic link is followed, so that the file it names is replaced and
// the link stays.
std::string TargetOf(const std::string& path) {
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        ssize_t n = ::readlink(target.c_str(), link.data(), link.size() - 1);
        if (n < 0) return target;
        std::string next(link.data(), static_cast<size_t>(n));
        target = next.front() == '/' ? next : FolderOf(target) + "/" + next;
    }
    return target;
}

AtomicOutput::AtomicOutput(const std::string& path, AtomicSync sync) : path_(TargetOf(path)), sync_(sync) {
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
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
    // mkstemp makes the file private; outputs are ordinary files.
    if (!error) ::fchmod(fd_, 0644);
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
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // One allocation of the file's size, rather than doubling up to it.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    contents.clear();
    if (size > 0) contents.reserve(static_cast<size_t>(size));
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace qrv
