// Exceptions must not unwind through the toolkit's C frames: every handler
// the main loop calls (page command, timer, menu action) runs inside Guarded,
// which reports what escaped and lets the loop go on.
#pragma once

#include "platform/stall_probe.h"

#include <functional>
#include <string>

namespace qrv {

using ErrorReporter = std::function<void(const std::string& where, const std::string& message)>;

// Installs the reporter (nullptr: standard error only).
void SetErrorReporter(ErrorReporter reporter);
void ReportError(const std::string& where, const std::string& message) noexcept;
// The same from another thread: standard error at once, the reporter when
// the main loop next runs.
void ReportErrorFromThread(const std::string& where, const std::string& message) noexcept;

template <class Handler>
void Guarded(const char* where, Handler&& handler) noexcept {
    try {
        BusyWith busy(where);
        handler();
    } catch (const std::exception& error) {
        ReportError(where, error.what());
    } catch (...) {
        ReportError(where, "unknown exception");
    }
}

}  // namespace qrv
