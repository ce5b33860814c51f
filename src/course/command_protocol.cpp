#include "course/command_protocol.h"

#include "shell/phon_var.h"
#include "shell/text_utils.h"

namespace qrv {

bool MatchCommand(std::string_view address, std::string_view command, std::string& argument) {
    argument.clear();
    std::string upper = TPhonVar::UpperText(address);
    size_t at = upper.find(TPhonVar::UpperText(command));
    if (at == std::string::npos) return false;
    if (!command.empty() && command.back() == '=') argument = std::string(address.substr(at + command.size()));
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

bool MayCarryCommand(std::string_view address) {
    return address.find("#_") != std::string_view::npos || MatchCommand(address, "FormBlank=") ||
           MatchCommand(address, "#FormStat=");
}

std::string DecodeAddress(std::string_view uri) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            int value = hex(uri[i + 1]) * 16 + hex(uri[i + 2]);
            if (value != 0x20) {  // the protocol decodes its own spaces
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += uri[i];
    }
    return out;
}

}  // namespace qrv
