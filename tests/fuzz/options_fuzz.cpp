// Arbitrary bytes as an options file: parse, read every key.
#include "fuzz_support.h"
#include "platform/message_box.h"
#include "platform/xml_file.h"
#include "shell/console_log.h"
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
    // A refused folder falls back to the state folder: a private one here.
    static const bool state = ::setenv("XDG_STATE_HOME", qrv::fuzz::Folder().c_str(), 1) == 0;
    (void)state;
    qrv::Console().Clear();  // refusals are logged; runs must not pile them up
    qrv::TPhonVar store;
    store.options.TempDir = "/tmp/";
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!qrv::LoadXmlBuffer(store.Document(), bytes)) return 0;
    store.ReadOptions();
    return 0;
}
