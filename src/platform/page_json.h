// What a page hands back as JSON (JSON.stringify of its answer), read
// without the browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// A JSON array of strings, as UTF-8 texts; nullopt for anything else (a
// number in the list, a broken escape, text after the array).
std::optional<std::vector<std::string>> JsonTextList(std::string_view json);

}  // namespace qrv
