// Arbitrary bytes as a mark record of the statistics file's "Phon" section:
// parsed, and what parses written back and parsed again the same.
#include "fuzz_support.h"
#include "shell/phon_var.h"
#include "workbench/ph_stat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::fuzz::SilenceBoxes();
    static const qrv::TPhonVar store;
    std::optional<qrv::TPhStat> stat = qrv::TPhStat::Parse(store, qrv::fuzz::Text(data, size));
    if (!stat) return 0;
    std::optional<qrv::TPhStat> again = qrv::TPhStat::Parse(store, stat->Record());
    if (!again || again->Results != stat->Results || again->TotalCount != stat->TotalCount) __builtin_trap();
    return 0;
}
