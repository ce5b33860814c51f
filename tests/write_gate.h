// Holds a file writer until Release (or the end of the scope), so that the
// writes a test asks for stay queued behind it.
#pragma once

#include "platform/write_queue.h"

#include <future>

namespace qrv::test {

class WriteGate {
public:
    explicit WriteGate(WriteQueue& queue = FileWriter()) {
        queue.Post([opened = open_.get_future().share()] { opened.wait(); });
    }
    ~WriteGate() { Release(); }
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;
    void Release() {
        if (!released_) open_.set_value();
        released_ = true;
    }

private:
    std::promise<void> open_;
    bool released_ = false;
};

}  // namespace qrv::test
