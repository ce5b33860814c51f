#include "course/command_protocol.h"

#include "shell/phon_var.h"
#include "shell/text_utils.h"

namespace qrv {

bool MatchCommand(std::string_view address, std::string_view command, std::string& argument) {
    argument.clear();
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

bool PlainCommand(std::string_view address, std::string_view command, std::string& argument) {
    argument.clear();
    size_t at = address.find(command);
    if (at == std::string_view::npos) return false;
    if (!command.empty() && command.back() == '=') argument = Trim(address.substr(at + command.size()));
    return true;
}

bool PlainCommand(std::string_view address, std::string_view command) {
    std::string ignored;
    return PlainCommand(address, command, ignored);
}

bool ParseSoundRequest(std::string_view address, std::string& name, int& number) {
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

std::string InsertScriptArgs(std::string_view script, std::string_view arguments) {
    size_t at = script.find("()");
    if (arguments.empty() || at == std::string_view::npos) return std::string(script);
    std::string code(script);
    code.insert(at + 1, arguments);
    return code;
}

}  // namespace qrv
