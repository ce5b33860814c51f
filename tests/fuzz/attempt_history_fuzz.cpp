// Arbitrary bytes as an attempt history file: what loads must write back and
// read again to the same attempts.
#include "workbench/attempt_history.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> bad;
    qrv::AttemptHistory history =
        qrv::ParseAttemptHistory(std::string_view(reinterpret_cast<const char*>(data), size), bad);
    std::vector<std::string> again;
    qrv::AttemptHistory reread = qrv::ParseAttemptHistory(qrv::FormatAttemptHistory(history), again);
    if (!again.empty() || reread.attempts != history.attempts || reread.word != history.word ||
        reread.model != history.model)
        std::abort();
    return 0;
}
