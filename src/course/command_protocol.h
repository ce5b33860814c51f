// How page addresses become commands: matching, the sound request, and the
// one way the program calls a page script.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

class PagePane;

// A command follows the page's own address: it is looked for from the
// address's first "#" on (a "#" of the page's path arrives escaped), or in
// the whole address when it has none. The page's own address is never read
// as a command, nor split.
size_t CommandStart(std::string_view address);
// The address split at every "~" after CommandStart; the first piece keeps
// the page's own address in front.
std::vector<std::string> CommandPieces(std::string_view address);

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

// The arguments a page gave a command for one of the page scripts, written
// anew as a list of literals (JsLiteralList); nothing, and a console line
// naming the command, when the text is anything else.
std::optional<std::string> ScriptArguments(std::string_view command, std::string_view text);

// Arguments go right after the "(" of the first "()".
std::string InsertScriptArgs(std::string_view script, std::string_view arguments);

}  // namespace qrv
