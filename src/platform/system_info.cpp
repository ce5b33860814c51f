/*
 * Wraps POSIX calls for the clock, the host name and the account. A failing lookup of a name gives
 * empty text instead of an error.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace qrv {

uint32_t TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count starts again at 0 after about 49.7 days; an unsigned
    // 32-bit difference of two counts stays right across one wrap.
    return static_cast<uint32_t>(ms);
}

std::string HostName() {
    char buffer[256] = {};
    // One byte is held back so that a cut-off name still ends in a zero.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

std::string FullNameFromGecos(const std::string& gecos) {
    std::string name = gecos.substr(0, gecos.find(','));
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // " A B ,Room 1" gives "A B".
    return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

AccountNames CurrentAccount() {
    AccountNames names;
    passwd entry{};
    passwd* found = nullptr;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit.
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return names;
    // The entry points into buffer, so its texts are copied before that goes.
    if (found->pw_name) names.login = found->pw_name;
    if (found->pw_gecos) names.fullName = FullNameFromGecos(found->pw_gecos);
    return names;
}

}  // namespace qrv
