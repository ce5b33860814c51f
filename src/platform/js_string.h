// The one way text enters page code: as a JavaScript string literal.
#pragma once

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

}  // namespace qrv
