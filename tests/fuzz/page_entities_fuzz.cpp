// Arbitrary bytes as a course's XML page: the entity check refuses it with
// a reason, or libxml2 (the browser's XML parser) with every entity
// expanded and its own limits off gives out no more than the page and the
// check's bounds, and loads nothing from outside.
#include "platform/xml_entities.h"

#include <libxml/parser.h>

#include <cstdint>
#include <string>

namespace {

struct Given {
    xmlParserCtxtPtr context = nullptr;
    uint64_t bytes = 0;
    uint64_t limit = 0;
};

void Count(void* data, uint64_t bytes) {
    auto* given = static_cast<Given*>(static_cast<xmlParserCtxtPtr>(data)->_private);
    given->bytes += bytes;
    if (given->bytes > given->limit) __builtin_trap();
}

void Characters(void* data, const xmlChar*, int length) {
    Count(data, static_cast<uint64_t>(length));
}

void StartElement(void* data, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
                  int attributes, int, const xmlChar** values) {
    // localname, prefix, URI, value, end for each attribute
    for (int i = 0; i < attributes; ++i)
        Count(data, static_cast<uint64_t>(values[5 * i + 4] - values[5 * i + 3]));
}

xmlParserInputPtr NoOutside(const char*, const char*, xmlParserCtxtPtr) {
    __builtin_trap();
}

void Silent(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    if (!qrv::UnsafeEntities(page).empty()) return 0;

    xmlSetGenericErrorFunc(nullptr, Silent);
    xmlSetExternalEntityLoader(NoOutside);
    xmlSAXHandler sax{};
    xmlSAXVersion(&sax, 2);
    sax.characters = Characters;
    sax.cdataBlock = Characters;
    sax.startElementNs = StartElement;
    sax.endElementNs = nullptr;  // no tree: each reference is parsed, and counted, anew
    sax.error = sax.warning = Silent;
    sax.serror = nullptr;
    // Text of a wide page grows by half in UTF-8; the expansions of
    // entities and attribute defaults each stay within their bound.
    Given given{nullptr, 0, 2 * static_cast<uint64_t>(size) + 2 * qrv::kMaxEntityExpansion};
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!context) return 0;
    context->_private = &given;
    xmlCtxtUseOptions(context, XML_PARSE_NOENT | XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                   XML_PARSE_NOWARNING);
    given.context = context;
    xmlParseChunk(context, page.data(), static_cast<int>(page.size()), 1);
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    return 0;
}
