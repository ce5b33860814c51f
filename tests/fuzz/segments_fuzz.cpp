// Arbitrary bytes as a sound base record's segments text: the segment list
// the valuation gets from it.
#include "workbench/valuation_client.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> labels;
    std::vector<VowelTag> tags =
        qrv::SegmentsFromText(std::string(reinterpret_cast<const char*>(data), size), labels);
    if (tags.size() != labels.size()) __builtin_trap();
    for (const VowelTag& tag : tags)
        if (tag.Label >= labels.size()) __builtin_trap();
    return 0;
}
