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

// Which lines also go to standard error: the test lines ("Test: ...") are
// the console window's, for the terminal only when asked for.
enum class ConsoleEcho { None, AllButTests, All };
bool EchoesLine(ConsoleEcho echo, const std::string& text);

class ConsoleLog {
public:
    using Observer = std::function<void(const ConsoleLine*)>;  // nullptr: cleared

    void Log(const std::string& text, TColor color);
    void Clear();
    const std::vector<ConsoleLine>& Lines() const { return lines_; }
    bool Contains(const std::string& text) const;
    void SetObserver(Observer observer) { observer_ = std::move(observer); }
    void SetEcho(ConsoleEcho echo) { echo_ = echo; }

private:
    std::vector<ConsoleLine> lines_;
    Observer observer_;
    ConsoleEcho echo_ = ConsoleEcho::None;
};

// The console of the process.
ConsoleLog& Console();

}  // namespace qrv
