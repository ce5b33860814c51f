// The library's settings from Filters.xml, each value bounded; a missing
// value keeps the built-in one.
#pragma once

#include "valuation/acoustics.h"

namespace qrv::valuation {

Settings DefaultSettings();
// Reads fileName into settings (the built-in values first); a missing or
// broken file says so once on standard error.
void Load(const char* fileName, Settings& settings);

}  // namespace qrv::valuation
