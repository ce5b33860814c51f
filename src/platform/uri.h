// Page addresses as the command protocol reads them.
#pragma once

#include <string>
#include <string_view>

namespace qrv {

// Decodes the percent escapes of a URI, except "%20" before the fragment
// (the protocol decodes the spaces of file paths itself).
std::string DecodeAddress(std::string_view uri);
// An address that may carry a page command, so that its navigation is held
// back until a handler has seen it.
bool MayCarryCommand(std::string_view address);

}  // namespace qrv
