#include "platform/xml_file.h"

#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/paths.h"

#include <strings.h>

#include <stdexcept>

namespace qrv {

namespace {

// The encoding named by an XML declaration at the very start, or "".
std::string DeclaredEncoding(const std::string& bytes) {
    if (bytes.compare(0, 5, "<?xml") != 0) return {};
    size_t end = bytes.find("?>");
    if (end == std::string::npos) return {};
    std::string declaration = bytes.substr(0, end);
    size_t at = declaration.find("encoding");
    if (at == std::string::npos) return {};
    size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string::npos) return {};
    size_t close = declaration.find(declaration[quote], quote + 1);
    if (close == std::string::npos) return {};
    return declaration.substr(quote + 1, close - quote - 1);
}

// UTF-16 or UTF-32, which the parser finds by their byte order marks.
bool HasOtherUnicodeMark(const std::string& bytes) {
    auto starts = [&](const char* mark, size_t size) { return bytes.size() >= size && bytes.compare(0, size, mark, size) == 0; };
    return starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2) || starts("\x00\x00\xFE\xFF", 4);
}

bool ParserReadsItself(const std::string& encoding) {
    static const char* const kNative[] = {"utf-8", "utf8", "utf-16", "utf-32", "us-ascii", "ascii"};
    for (const char* name : kNative)
        if (strcasecmp(encoding.c_str(), name) == 0) return true;
    return false;
}

}  // namespace

pugi::xml_parse_result LoadXmlBuffer(pugi::xml_document& document, const std::string& bytes) {
    std::string encoding = DeclaredEncoding(bytes);
    if (!encoding.empty() && !ParserReadsItself(encoding)) {
        try {
            std::string utf8 = CodePage(encoding).ToUtf8(bytes);
            return document.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
        } catch (const std::invalid_argument&) {
            // An encoding iconv does not know: let the parser try.
        }
    }
    // Without a declaration the parser takes UTF-8; a file that is not UTF-8
    // (and has no byte order mark of another form) was written in the code page.
    if (encoding.empty() && !HasOtherUnicodeMark(bytes) && !IsValidUtf8(bytes)) {
        std::string utf8 = TextInUtf8(bytes);
        return document.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
    }
    return document.load_buffer(bytes.data(), bytes.size());
}

pugi::xml_parse_result LoadXmlFile(pugi::xml_document& document, const std::string& path) {
    std::string bytes;
    std::error_code error;
    if (!ReadBoundedFile(path, FileKind::Options, bytes, error)) {
        // The parser's own words for it; the file itself is never its to open.
        document.reset();
        pugi::xml_parse_result failed;
        failed.status = error == std::errc::no_such_file_or_directory ? pugi::status_file_not_found
                                                                      : pugi::status_io_error;
        return failed;
    }
    return LoadXmlBuffer(document, bytes);
}

}  // namespace qrv
