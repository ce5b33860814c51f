#include "platform/event_guard.h"

#include "platform/code_page.h"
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
    const std::string text = TextInUtf8(message);
    std::fprintf(stderr, "quorvane: error in %s: %s\n", TerminalText(TextInUtf8(where)).c_str(),
                 TerminalText(text).c_str());
    if (!Reporter()) return;
    try {
        Reporter()(where, text);
    } catch (...) {
        // The reporter itself failed; standard error has the message.
    }
}

}  // namespace qrv
