/*
 * Finds commands and their arguments in link addresses, and prepares arguments for script calls.
 * The address parsers start at the first '#', found by CommandStart, so text before it cannot
 * match a command. MatchCommand ignores case while PlainCommand does not. For scripts,
 * ScriptArguments checks a text and InsertScriptArgs puts an argument list into the call.
 */
#include "course/command_protocol.h"

#include "platform/code_page.h"
#include "platform/js_string.h"
#include "shell/colors.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"

namespace qrv {

// An address without '#' counts as a command from its first character.
size_t CommandStart(std::string_view address) {
    size_t hash = address.find('#');
    return hash == std::string_view::npos ? 0 : hash;
}

// A '~' before the '#' does not split: "a~b#c~d" gives "a~b#c" and "d". The part before the '#' is
// put back on the first piece, which therefore has to exist even when the split returns nothing.
std::vector<std::string> CommandPieces(std::string_view address) {
    const size_t start = CommandStart(address);
    std::vector<std::string> pieces = SplitText(address.substr(start), "~");
    if (pieces.empty()) pieces.emplace_back();
    pieces[0].insert(0, address.substr(0, start));
    return pieces;
}

// The command may stand anywhere after the '#', and only one ending in '=' yields an argument:
// "#go=" on "#Go=Ab" gives "Ab". The position found in the upper-case copy is used on the original
// to keep the argument's case, so UpperText must not change the length.
bool MatchCommand(std::string_view address, std::string_view command, std::string& argument) {
    argument.clear();
    address.remove_prefix(CommandStart(address));
    std::string upper = TPhonVar::UpperText(address);
    size_t at = upper.find(TPhonVar::UpperText(command));
    if (at == std::string::npos) return false;
    if (!command.empty() && command.back() == '=')
        argument = std::string(address.substr(at + command.size()));
    return true;
}

bool MatchCommand(std::string_view address, std::string_view command) {
    std::string ignored;
    return MatchCommand(address, command, ignored);
}

// Unlike MatchCommand, this compares exactly and trims the argument.
bool PlainCommand(std::string_view address, std::string_view command, std::string& argument) {
    argument.clear();
    address.remove_prefix(CommandStart(address));
    size_t at = address.find(command);
    if (at == std::string_view::npos) return false;
    if (!command.empty() && command.back() == '=') argument = Trim(address.substr(at + command.size()));
    return true;
}

bool PlainCommand(std::string_view address, std::string_view command) {
    std::string ignored;
    return PlainCommand(address, command, ignored);
}

// "#_sf" is looked for only when "#_sb" is absent, and reports number -1. For "#_sb" the number is
// 0 when there is no "[id=" part or its text is not an integer.
bool ParseSoundRequest(std::string_view address, std::string& name, int& number) {
    address.remove_prefix(CommandStart(address));
    size_t at = address.find("#_sb");
    bool fixed = false;
    if (at == std::string_view::npos) {
        at = address.find("#_sf");
        fixed = true;
    }
    if (at == std::string_view::npos) return false;
    std::string text = ExtractWord(1, address.substr(at), CharSet("\">"));
    text = TPhonVar::DecodeSpaces(text).substr(1);
    const CharSet equals("=");
    size_t id = text.find("[id=");
    // The name is what follows the first '=', cut before "[id=": "_sb=abc[id=7]" gives "abc",
    // where the uncut text would give "abc[id".
    name = Trim(ExtractWord(2, id == std::string::npos ? text : text.substr(0, id), equals));
    if (fixed) {
        number = -1;
    } else if (id != std::string::npos) {
        std::string inner = Trim(ExtractWord(2, text.substr(id), CharSet("[]")));
        number = IntegerFromText(Trim(ExtractWord(2, inner, equals))).value_or(0);
    } else {
        number = 0;
    }
    return true;
}

// Returns nullopt for a refused text, after logging the reason in red; callers must tell this from
// an empty list.
std::optional<std::string> ScriptArguments(std::string_view command, std::string_view text) {
    const std::string utf8 = TextInUtf8(text);
    std::string why;
    std::optional<std::string> arguments = JsLiteralList(utf8, why);
    if (!arguments)
        Console().Log(std::string(command) + " refused: not a list of quoted texts, numbers and names (" +
                          why + "): " + utf8,
                      clRed);
    return arguments;
}

// Only the first "()" is filled: "play()" with "1,2" becomes "play(1,2)". The arguments go in as
// they stand, so any quoting must already be in them. A script without "()" comes back unchanged.
std::string InsertScriptArgs(std::string_view script, std::string_view arguments) {
    size_t at = script.find("()");
    if (arguments.empty() || at == std::string_view::npos) return std::string(script);
    std::string code(script);
    code.insert(at + 1, arguments);
    return code;
}

}  // namespace qrv
