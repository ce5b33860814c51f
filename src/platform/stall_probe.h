// The main loop's stalls, measured from outside it: a thread of the probe's
// own posts a ping to the loop at high priority and times how long the loop
// takes to run it, again and again. A ping that waits is an input event that
// waits: the time it waited is a stall. Every stall of at least kReportedMs
// is written to the probe's file, with what the loop was busy with when it
// began (BusyWith), every page command with its length, and every job of
// the file writer with its length.
//
// The file, one line an event, times in milliseconds from the probe's start:
//   begin 0 0 EPOCH          the start on the wall clock (ms since 1970)
//   loop AT 0 started        the loop ran its first ping: stalls count from here
//   stall AT LENGTH WHAT     the loop answered LENGTH ms late; WHAT or "-"
//   command AT LENGTH WHAT   a page command (or a button) took LENGTH ms,
//                            nested loops included
//   writer AT LENGTH WHAT    a job of the file writer (WHAT: its kind)
//   end AT max-stall LENGTH stalls COUNT pings COUNT
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace qrv {

class StallProbe {
public:
    static constexpr double kReportedMs = 5;

    // Starts probing the default main context into path; Error() says why
    // when the file cannot be made (nothing is probed then).
    explicit StallProbe(const std::string& path);
    // Writes the end line and stops.
    ~StallProbe();
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    const std::string& Error() const { return error_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
};

enum class BusyLine { Unlogged, Logged };

// What the main loop is busy with while one lives, for the probe's lines:
// a page command, a button, the main window's creation. Scopes nest; the
// innermost is named. A Logged one gives a "command" line with its length.
class BusyWith {
public:
    explicit BusyWith(std::string what, BusyLine line = BusyLine::Unlogged);
    ~BusyWith();
    BusyWith(const BusyWith&) = delete;
    BusyWith& operator=(const BusyWith&) = delete;

private:
    std::string outer_;
    BusyLine line_;
    std::chrono::steady_clock::time_point began_{};
};

// The name BusyWith gives now; any thread may ask.
std::string MainLoopBusyWith();

}  // namespace qrv
