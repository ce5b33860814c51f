/*
 * Runs posted jobs one after another on a single thread, and hands calls over to GLib's main loop.
 * Post queues a job and wakes Run, which takes jobs from the front, runs them with the mutex
 * released and then counts them as finished. The queue, the counters and the ending flag are
 * shared under one mutex. Drain and Busy compare the counters instead of looking at the queue, so
 * a job that is still running counts as not done.
 */
#include "platform/background.h"

#include "platform/event_guard.h"

#include <glib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace qrv {

struct BackgroundWorker::State {
    mutable std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<Job> jobs;
    uint64_t posted = 0, finished = 0;
    std::stop_source stop;
    bool ending = false;
    std::thread thread;  // started with the first job

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return ending || !jobs.empty(); });
            // An empty queue gets past the wait only when ending is set, so jobs still queued at
            // the end are run before the thread returns.
            if (jobs.empty()) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            try {
                job(stop.get_token());
            } catch (const std::exception& error) {
                ReportErrorFromThread("background", error.what());
            } catch (...) {
                ReportErrorFromThread("background", "unknown exception");
            }
            // Destroys what the job captured before it is counted, so nothing of it is left when
            // Drain returns; the mutex is not held, as those destructors may take time.
            job = nullptr;
            lock.lock();
            ++finished;
            done.notify_all();
        }
    }
};

BackgroundWorker::BackgroundWorker() : state_(std::make_unique<State>()) {}

BackgroundWorker::~BackgroundWorker() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->ending = true;
        state_->stop.request_stop();
    }
    state_->wake.notify_one();
    if (state_->thread.joinable()) state_->thread.join();
}

void BackgroundWorker::Post(Job job) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        ++state_->posted;
        if (!state_->thread.joinable())
            state_->thread = std::thread([state = state_.get()] { state->Run(); });
    }
    state_->wake.notify_one();
}

void BackgroundWorker::Drain() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Later jobs are not waited for: with posted at 5, the wait ends at finished 5 even if a sixth
    // has been queued. A job must not call this, since its own count rises only after it returns.
    const uint64_t wanted = state_->posted;
    state_->done.wait(lock, [&] { return state_->finished >= wanted; });
}

bool BackgroundWorker::Busy() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->finished < state_->posted;
}

void OnMainLoop(std::function<void()> call) {
    // The idle source owns this heap copy, and GLib runs the deleting function when the source is
    // removed after the call.
    auto* held = new std::function<void()>(std::move(call));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            Guarded("main loop", *static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qrv
