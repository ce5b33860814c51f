// Files the learner's work is kept in (statistics, kept attempts) are written
// by one thread of their own, so that the main loop never waits for a disk:
// the writes are carried out one at a time in the order they were asked for,
// and the program waits for the last of them before it ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

namespace qrv {

class WriteQueue {
public:
    using Job = std::function<void()>;
    // Told of every job carried out: its kind, when it began, how long it took (ms).
    using Observer = std::function<void(const std::string& what, std::chrono::steady_clock::time_point began,
                                        double milliseconds)>;
    WriteQueue();
    // Carries out what is still queued, then ends the thread.
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Queues job behind every job posted before it. A job reports its own
    // failures (ReportErrorFromThread); an exception that escapes it is
    // reported so, and the next job runs. what names its kind for Observe.
    void Post(Job job, std::string what = "file");
    // Returns once every job posted before the call has been carried out.
    void Drain();
    // Called on the writer's thread after each job (nullptr: nobody).
    void Observe(Observer observer);

private:
    struct State;
    State& Current();

    std::unique_ptr<State> state_;
    pid_t process_;  // whose thread state_ holds
};

// The program's one writer.
WriteQueue& FileWriter();

}  // namespace qrv
