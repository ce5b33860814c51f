// Arbitrary bytes as a sound base: load, decode every record, search.
#include "workbench/sound_base.h"

#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::TSBFList base;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        base.LoadFromStream(in);
    } catch (const qrv::EDataControl&) {
        // Refusing a malformed base is a normal outcome, so the run simply ends.
        return 0;
    }
    qrv::TSoundRec record;
    for (int i = 0; i < base.Count(); ++i) {
        // Caught per record, so one record without a data length does not keep the others from
        // being decoded.
        try {
            base.GetSound(i, record);
            qrv::ParseSegments(record.Segments);
        } catch (const qrv::ENoDataLength&) {
        }
    }
    // The search can meet the same exception as decoding does.
    try {
        base.IndexOf("cat");
    } catch (const qrv::ENoDataLength&) {
    }
    return 0;
}
