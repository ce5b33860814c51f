#include "platform/event_guard.h"

#include "platform/terminal_text.h"

#include <cstdio>

namespace qrv {

namespace {
ErrorReporter& Reporter() {
    static ErrorReporter reporter;
    return reporter;
}
}  // namespace

void SetErrorReporter(ErrorReporter reporter) {
    Reporter() = std::move(reporter);
}

void ReportError(const std::string& where, const std::string& message) noexcept {
    std::fprintf(stderr, "quorvane: error in %s: %s\n", TerminalText(where).c_str(),
                 TerminalText(message).c_str());
    if (!Reporter()) return;
    try {
        Reporter()(where, message);
    } catch (...) {
        // The reporter itself failed; standard error has the message.
    }
}

}  // namespace qrv
