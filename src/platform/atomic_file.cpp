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

std::error_code WriteFileAtomically(const std::string& path, std::string_view contents,
                                    Durability durability) {
    const bool synced = durability == Durability::Synced;
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return LastError();
    std::error_code error = WriteAll(fd, contents);
    if (!error && synced && ::fsync(fd) != 0) error = LastError();
    // mkstemp makes the file private; statistics and settings are ordinary files.
    if (!error) ::fchmod(fd, 0644);
    if (::close(fd) != 0 && !error) error = LastError();
    if (!error && ::rename(name.data(), path.c_str()) != 0) error = LastError();
    if (error) {
        ::unlink(name.data());
        return error;
    }
    if (!synced) return {};
    int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace qrv
