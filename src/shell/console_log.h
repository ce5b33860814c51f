// The diagnostic console's lines. Any part of the program writes here; the
// console window shows them, and lines collect while it is hidden.
#pragma once

#include "shell/colors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qrv {

struct ConsoleLine {
    std::string text;  // tick count, "> " and the caller's text
    TColor color;
};

// The tick count as an unsigned decimal number, "> " and the text.
std::string FormatConsoleLine(uint32_t tick, const std::string& text);

class ConsoleLog {
public:
    using Observer = std::function<void(const ConsoleLine*)>;  // nullptr: cleared

    void Log(const std::string& text, TColor color);
    void Clear();
    const std::vector<ConsoleLine>& Lines() const { return lines_; }
    bool Contains(const std::string& text) const;
    void SetObserver(Observer observer) { observer_ = std::move(observer); }
    // Also echo every line to standard error (while driving).
    void SetEcho(bool echo) { echo_ = echo; }

private:
    std::vector<ConsoleLine> lines_;
    Observer observer_;
    bool echo_ = false;
};

// The console of the process.
ConsoleLog& Console();

}  // namespace qrv
