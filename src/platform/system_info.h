// Small operating-system services.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

// Milliseconds since the system started, wrapping as a 32-bit count does.
uint32_t TickCount();
// The host name; empty when the system gives none.
std::string HostName();

}  // namespace qrv
