// Work that would keep the main loop waiting (a password's hash, a voice
// measured from a hundred words) runs on a thread of its own; what it gives
// back is taken up on the main loop.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace qrv {

// One thread that carries out its jobs one at a time, in the order they
// were posted. A long job looks at its stop token now and then: it is asked
// to stop when the worker goes (the program ends), and then finishes what
// it must keep in a moment.
class BackgroundWorker {
public:
    using Job = std::function<void(std::stop_token)>;
    BackgroundWorker();
    // Asks the jobs to stop, and waits for them: every job posted still runs,
    // with its token stopped.
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    void Post(Job job);
    // Returns once every job posted before the call has been carried out.
    void Drain();
    // Whether a job is posted and not yet done.
    bool Busy() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Calls call on the main loop (the default main context) when it next runs,
// from any thread. What it throws is reported (Guarded).
void OnMainLoop(std::function<void()> call);

}  // namespace qrv
