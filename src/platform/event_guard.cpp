/*
 * Sends error text to standard error and to one optional reporter. ReportError does both at once
 * on the calling thread. ReportErrorFromThread prints at once but queues the reporter call on the
 * main loop, where the message is also converted to UTF-8. Printing comes first in both, so the
 * message is already out if the reporter fails.
 */
#include "platform/event_guard.h"

#include "platform/code_page.h"
#include "platform/terminal_text.h"

#include <glib.h>

#include <cstdio>

namespace qrv {

namespace {
ErrorReporter& Reporter() {
    static ErrorReporter reporter;
    return reporter;
}

void PrintError(const std::string& where, const std::string& text) {
    std::fprintf(stderr, "quorvane: error in %s: %s\n", TerminalText(TextInUtf8(where)).c_str(),
                 TerminalText(text).c_str());
}

// An exception leaving a noexcept function ends the program, and one caller is a C callback of the
// main loop, so whatever the reporter throws stops here.
void CallReporter(const std::string& where, const std::string& text) noexcept {
    if (!Reporter()) return;
    try {
        Reporter()(where, text);
    } catch (...) {
        // The reporter itself failed; standard error has the message.
    }
}

}  // namespace

void SetErrorReporter(ErrorReporter reporter) {
    Reporter() = std::move(reporter);
}

void ReportError(const std::string& where, const std::string& message) noexcept {
    const std::string text = TextInUtf8(message);
    PrintError(where, text);
    CallReporter(where, text);
}

void ReportErrorFromThread(const std::string& where, const std::string& message) noexcept {
    try {
        // The code page is the main thread's: the text is converted there.
        std::fprintf(stderr, "quorvane: error in %s: %s\n", TerminalText(where).c_str(),
                     TerminalText(message).c_str());
        // The idle source owns the pair: its destroy callback deletes it after the single run.
        auto* report = new std::pair<std::string, std::string>(where, message);
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                auto* report = static_cast<std::pair<std::string, std::string>*>(data);
                CallReporter(report->first, TextInUtf8(report->second));
                return G_SOURCE_REMOVE;
            },
            report, [](gpointer data) { delete static_cast<std::pair<std::string, std::string>*>(data); });
    } catch (...) {
        // Out of memory: nothing more can be said.
    }
}

}  // namespace qrv
