/*
 * Each logged line is stamped and stored first, then echoed to standard error if the echo setting
 * allows, then handed to the observer.
 */
#include "shell/console_log.h"

#include "platform/code_page.h"
#include "platform/system_info.h"
#include "platform/terminal_text.h"

#include <cstdio>

namespace qrv {

std::string FormatConsoleLine(uint32_t tick, const std::string& text) {
    return std::to_string(tick) + "> " + text;
}

bool EchoesLine(ConsoleEcho echo, const std::string& text) {
    if (echo == ConsoleEcho::All) return true;
    // Searching backwards from position 0 tests the start of the text alone.
    return echo == ConsoleEcho::AllButTests && text.rfind("Test: ", 0) != 0;
}

void ConsoleLog::Log(const std::string& text, TColor color) {
    lines_.push_back({FormatConsoleLine(TickCount(), TextInUtf8(text)), color});
    // EchoesLine gets the caller's text, since the stored line starts with the tick count and
    // would never match "Test: ".
    if (EchoesLine(echo_, text)) std::fprintf(stderr, "console: %s\n", TerminalText(lines_.back().text).c_str());
    // The pointer leads into the vector, so an observer must not keep it past the next Log or
    // Clear.
    if (observer_) observer_(&lines_.back());
}

void ConsoleLog::Clear() {
    lines_.clear();
    if (observer_) observer_(nullptr);
}

bool ConsoleLog::Contains(const std::string& text) const {
    for (const auto& line : lines_)
        if (line.text.find(text) != std::string::npos) return true;
    return false;
}

ConsoleLog& Console() {
    static ConsoleLog console;
    return console;
}

}  // namespace qrv
