// Files the learner's work is kept in (statistics, kept attempts) are written
// by one thread of their own, so that the main loop never waits for a disk:
// the writes are carried out one at a time in the order they were asked for,
// and the program waits for the last of them before it ends.
#pragma once

#include <functional>
#include <memory>

#include <sys/types.h>

namespace qrv {

class WriteQueue {
public:
    using Job = std::function<void()>;
    WriteQueue();
    // Carries out what is still queued, then ends the thread.
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Queues job behind every job posted before it. A job reports its own
    // failures (ReportErrorFromThread); an exception that escapes it is
    // reported so, and the next job runs.
    void Post(Job job);
    // Returns once every job posted before the call has been carried out.
    void Drain();

private:
    struct State;
    State& Current();

    std::unique_ptr<State> state_;
    pid_t process_;  // whose thread state_ holds
};

// The program's one writer.
WriteQueue& FileWriter();

}  // namespace qrv
