/*
 * Runs work on a thread and its done on the main loop, or both inside Start when no post was
 * given. The posted call and Finish share one State, whose flag lets whichever comes first run
 * done and makes the other do nothing.
 */
#include "workbench/background_job.h"

#include <glib.h>

namespace qrv {

BackgroundJob::BackgroundJob(Post post) : post_(std::move(post)) {}

BackgroundJob::~BackgroundJob() {
    // The join comes before the flag: a call posted by the thread still holds the state, finds
    // doneRun set and drops done.
    if (thread_.joinable()) thread_.join();
    if (state_) state_->doneRun = true;
}

void BackgroundJob::RunDone(const std::shared_ptr<State>& state) {
    if (state->doneRun) return;
    // Set before the call, so a done that itself calls Finish is not run a second time.
    state->doneRun = true;
    if (state->done) state->done();
}

void BackgroundJob::Start(std::function<void()> work, std::function<void()> done) {
    Finish();
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    state_ = state;
    if (!post_) {
        work();
        RunDone(state);
        return;
    }
    thread_ = std::thread([work = std::move(work), state, post = post_] {
        work();
        post([state] { RunDone(state); });
    });
}

void BackgroundJob::Finish() {
    if (thread_.joinable()) thread_.join();
    if (state_) RunDone(state_);
}

BackgroundJob::Post MainLoopPost() {
    return [](std::function<void()> call) {
        auto* held = new std::function<void()>(std::move(call));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    };
}

}  // namespace qrv
