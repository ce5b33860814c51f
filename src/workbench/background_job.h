// One piece of work at a time off the main loop, its result taken on it:
// the valuation of a recording, which with an acoustic model takes longer
// than a frame. A caller that needs the result at once (a mark window
// opened right after the recording) finishes it there and then.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace qrv {

class BackgroundJob {
public:
    // Runs a call on the main loop when it next turns; empty: no main loop
    // (tests, tools), and every job is done at once where it is started.
    using Post = std::function<void(std::function<void()>)>;
    explicit BackgroundJob(Post post = {});
    // Waits for a running job; its result is dropped (its owner is going).
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // The job before is finished first. work runs on a thread of its own,
    // then done on the main loop, once, unless Finish ran it before.
    void Start(std::function<void()> work, std::function<void()> done);
    // Waits for the running job and runs its done now, when it has not run.
    void Finish();
    bool Pending() const { return state_ && !state_->doneRun; }
    // Jobs run off the main loop (a post was given).
    bool OffTheMainLoop() const { return static_cast<bool>(post_); }

private:
    struct State {
        std::function<void()> done;
        bool doneRun = false;  // read and written on the main thread only
    };
    static void RunDone(const std::shared_ptr<State>& state);
    Post post_;
    std::thread thread_;
    std::shared_ptr<State> state_;
};

// Post for the GLib main loop of the program.
BackgroundJob::Post MainLoopPost();

}  // namespace qrv
