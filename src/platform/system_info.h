// Small operating-system services.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

// Milliseconds since the system started, wrapping as a 32-bit count does.
uint32_t TickCount();
// The host name; empty when the system gives none.
std::string HostName();

// The account the program runs under: its login name and the full name of
// its GECOS field (the part before the first ","); empty when unknown.
struct AccountNames {
    std::string login, fullName;
};
AccountNames CurrentAccount();
std::string FullNameFromGecos(const std::string& gecos);

}  // namespace qrv
