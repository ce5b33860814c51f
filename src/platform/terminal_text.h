// Text for a terminal line: messages of this system carry a carriage return
// between a reason and a file name (for message boxes), which on a terminal
// sends the cursor back and writes the name over the reason.
#pragma once

#include <string>
#include <string_view>

namespace qrv {

// A CR LF pair becomes a line break, a lone CR a space, and any other
// control character but tab and line break a "?".
std::string TerminalText(std::string_view text);

}  // namespace qrv
