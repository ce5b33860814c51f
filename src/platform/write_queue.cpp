/*
 * Runs posted jobs one after another, in the order of posting, on a single writer thread that
 * starts with the first job. Post and the thread share the queue and two counters under one mutex,
 * and Drain waits on those counters. Destroying the queue first finishes what is left. The process
 * id is compared on each use, so that a child of fork never touches its parent's thread.
 */
#include "platform/write_queue.h"

#include "platform/event_guard.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace qrv {

struct WriteQueue::State {
    std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<std::pair<Job, std::string>> jobs;
    Observer observer;
    uint64_t posted = 0, finished = 0;
    bool stopping = false;
    std::thread thread;  // started with the first job

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            // What is queued is written before the thread ends.
            wake.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty()) return;
            auto [job, what] = std::move(jobs.front());
            jobs.pop_front();
            // Copied under the lock, so Observe may replace it while the job runs.
            Observer told = observer;
            // Jobs run unlocked and may call Post. A job must not call Drain: it would wait for
            // its own end.
            lock.unlock();
            const auto began = std::chrono::steady_clock::now();
            try {
                job();
            } catch (const std::exception& error) {
                ReportErrorFromThread("file writer", error.what());
            } catch (...) {
                ReportErrorFromThread("file writer", "unknown exception");
            }
            // Frees what the job captured before it counts as finished.
            job = nullptr;
            if (told)
                told(what, began,
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                         .count());
            lock.lock();
            // A job that threw counts too, or Drain would wait forever.
            ++finished;
            done.notify_all();
        }
    }
};

WriteQueue::WriteQueue() : state_(std::make_unique<State>()), process_(::getpid()) {}

WriteQueue::~WriteQueue() {
    if (process_ != ::getpid()) {
        // A child of fork: the thread is its parent's.
        (void)state_.release();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Set under the lock, so the writer cannot miss it between its test and its sleep.
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (state_->thread.joinable()) state_->thread.join();
}

// A child of fork (tests do it) has no writer thread and may have inherited
// a locked mutex: it starts afresh, and what its parent had queued stays the
// parent's.
WriteQueue::State& WriteQueue::Current() {
    if (process_ != ::getpid()) {
        (void)state_.release();
        state_ = std::make_unique<State>();
        process_ = ::getpid();
    }
    return *state_;
}

void WriteQueue::Post(Job job, std::string what) {
    State& state = Current();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.jobs.emplace_back(std::move(job), std::move(what));
        ++state.posted;
        if (!state.thread.joinable()) state.thread = std::thread([&state] { state.Run(); });
    }
    state.wake.notify_one();
}

void WriteQueue::Drain() {
    State& state = Current();
    std::unique_lock<std::mutex> lock(state.mutex);
    // With 5 posted and 3 finished this waits for 5; a sixth job posted meanwhile is not waited
    // for.
    const uint64_t wanted = state.posted;
    state.done.wait(lock, [&] { return state.finished >= wanted; });
}

void WriteQueue::Observe(Observer observer) {
    State& state = Current();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.observer = std::move(observer);
}

WriteQueue& FileWriter() {
    static WriteQueue writer;
    return writer;
}

}  // namespace qrv
