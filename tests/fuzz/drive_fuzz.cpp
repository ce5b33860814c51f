// Arbitrary bytes as a drive script.
#include "fuzz_support.h"
#include "shell/drive_script.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::DriveScript script = qrv::ParseDriveScript(qrv::fuzz::Text(data, size));
    int last = 0;
    for (const qrv::DriveLine& line : script.lines) {
        // Lines come in order, each with its own number.
        if (line.number <= last) std::abort();
        last = line.number;
    }
    return 0;
}
