// Told to end by a signal (SIGTERM, SIGINT, SIGHUP: a session that closes,
// kill), the program ends as when its window is closed: the main loop is
// asked to end. A loop busy with something long would not see that for as
// long, so the signal is also taken on a thread of its own: when the
// program has not ended after a grace time, the writes queued for the disk
// are finished there and the process ends at once, with 128 + the signal.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qrv {

class StopSignals {
public:
    // onSignal runs on the main loop with the signal's number.
    StopSignals(std::function<void(int)> onSignal, std::chrono::milliseconds grace);
    // The signals' earlier handling comes back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static constexpr std::chrono::milliseconds kGrace{800};

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qrv
