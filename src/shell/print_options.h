// `quorvane --print-options`: what the options file gave, for course authors.
#pragma once

#include <ostream>

namespace qrv {

class TPhonVar;

// Every key in table order as "key = value (file|default)", then the font
// and the resolved folders.
void PrintOptions(const TPhonVar& store, std::ostream& out);

}  // namespace qrv
