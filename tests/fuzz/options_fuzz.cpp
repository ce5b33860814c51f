// Arbitrary bytes as an options file: parse, read every key.
#include "platform/message_box.h"
#include "platform/xml_file.h"
#include "shell/phon_var.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace {
class SilentBoxes : public qrv::MessageBoxes {
public:
    qrv::BoxResult Show(const qrv::MessageBoxRequest&) override { return qrv::BoxResult::Ok; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentBoxes boxes;
    static qrv::ScopedBoxes installed(boxes);
    qrv::TPhonVar store;
    store.options.TempDir = "/tmp/";
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!qrv::LoadXmlBuffer(store.Document(), bytes)) return 0;
    store.ReadOptions();
    return 0;
}
