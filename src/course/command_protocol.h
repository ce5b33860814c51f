// How page addresses become commands: matching, the sound request, and the
// one way the program calls a page script.
#pragma once

#include <string>
#include <string_view>

namespace qrv {

class PagePane;

// Command occurs in address without regard to ASCII letter case; for a
// command ending in "=", argument is everything after its first occurrence.
bool MatchCommand(std::string_view address, std::string_view command, std::string& argument);
bool MatchCommand(std::string_view address, std::string_view command);
// The exact substring test; for a command ending in "=", argument is the
// rest of the address after it, trimmed.
bool PlainCommand(std::string_view address, std::string_view command, std::string& argument);
bool PlainCommand(std::string_view address, std::string_view command);

// "#_sb=name", "#_sb=name[id=12]", "#_sf=name".
bool ParseSoundRequest(std::string_view address, std::string& name, int& number);

// Arguments go right after the "(" of the first "()".
std::string InsertScriptArgs(std::string_view script, std::string_view arguments);

}  // namespace qrv
