// The one way text enters page code: as a JavaScript string literal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qrv {

// A double-quoted literal that evaluates to exactly text (UTF-8). Quotes,
// backslashes, control characters, "<" (so "</script>" cannot close a
// script element) and the line separators U+2028 and U+2029 are escaped.
std::string JsStringLiteral(std::string_view text);
// The same without the enclosing quotes, for pages that put the quotes
// around an argument themselves.
std::string JsStringContent(std::string_view text);

// Arguments a page wrote for one of its scripts ("'a', \"b\", 5, curItem"):
// a comma-separated list (a comma after the last allowed) of string
// literals in either quote, numbers as the script reads them, and names
// (identifiers and dotted names such as window.curItem; null, true, false,
// undefined), each written anew (strings through JsStringLiteral, the old
// leading-zero numbers in decimal), so that nothing else of the text
// reaches the page as code. Blank text is the empty list. Anything else (a
// call, an operator, a reserved word, a lone quote) gives nothing, and why
// says where and what.
std::optional<std::string> JsLiteralList(std::string_view text, std::string& why);

}  // namespace qrv
