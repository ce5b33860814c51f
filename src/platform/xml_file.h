// Loading XML files that were written on Windows in a single-byte code page.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace qrv {

// Parses bytes into document. A declaration naming a code page that the
// parser does not read itself (windows-1251, koi8-r, ...) is honoured by
// converting the text to UTF-8 first.
pugi::xml_parse_result LoadXmlBuffer(pugi::xml_document& document, const std::string& bytes);
// As LoadXmlBuffer, for a file of the options' kind (bounded_file.h); one
// that is missing gives status_file_not_found, one that cannot be read or
// is refused status_io_error, with the parser's own description.
pugi::xml_parse_result LoadXmlFile(pugi::xml_document& document, const std::string& path);

}  // namespace qrv
