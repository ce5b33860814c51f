// Page addresses as the command protocol reads them.
#pragma once

#include <string>
#include <string_view>

namespace qrv {

// Decodes the percent escapes of a URI; before the fragment a space, "#",
// "%", "?" and "\" stay escaped, so that the first "#" of the result is
// where the page's own address ends (PageFileFromAddress decodes the rest).
std::string DecodeAddress(std::string_view uri);
// Decodes every percent escape ("%20" and the like); a "%" not followed by
// two hex digits stays as it is.
std::string PercentDecoded(std::string_view text);
// An address that may carry a page command (after its first "#", or
// anywhere when it has none), so that its navigation is held back until a
// handler has seen it.
bool MayCarryCommand(std::string_view address);

}  // namespace qrv
