// Entity declarations of an XML page (XML, XSL, SVG) before a browser,
// which expands them, is given the page. Courses declare a few internal
// entities (&nbsp; and the like, which XML lacks); a page whose entities
// nest deep or multiply (nine nested ones in under a kilobyte fill
// gigabytes), come from outside, or cannot be read with certainty, is not
// handed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qrv {

// An entity may refer to entities that refer to plain ones: three levels.
constexpr int kMaxEntityNesting = 3;
// What every reference of the page expands to, in all, in bytes.
constexpr size_t kMaxEntityExpansion = size_t{1} << 20;

// Why the page's entities must not be expanded, or empty when they may:
// none declared, or only internal general entities nested at most
// kMaxEntityNesting deep whose references expand to at most
// kMaxEntityExpansion bytes in all. Parameter and external entities, a
// loop, an attribute default that takes an entity and a document type
// declaration that cannot be read are refused. ASCII-compatible text,
// UTF-16 and UTF-32 alike.
std::string UnsafeEntities(std::string_view bytes);

}  // namespace qrv
