// The file writer: one job at a time in the order posted, Drain waits for
// what was posted before it, and the end of the queue's life (the program's
// end) carries out whatever is still queued.
#include "platform/write_queue.h"

#include "write_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qrv {
namespace {

TEST(WriteQueue, JobsRunOneAtATimeInTheOrderPosted) {
    WriteQueue queue;
    std::mutex mutex;
    std::vector<int> order;
    int running = 0, mostAtOnce = 0;
    test::WriteGate gate(queue);
    for (int i = 0; i < 50; ++i)
        queue.Post([&, i] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                mostAtOnce = std::max(mostAtOnce, ++running);
            }
            // Later jobs are shorter: a second thread would finish them first.
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (50 - i)));
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            --running;
        });
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(order.empty());  // held behind the gate, not run by the poster
    }
    gate.Release();
    queue.Drain();
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(mostAtOnce, 1);
}

TEST(WriteQueue, AFailingJobDoesNotStopTheOnesBehindIt) {
    WriteQueue queue;
    bool after = false;
    queue.Post([] { throw std::runtime_error("disk gone"); });
    queue.Post([&] { after = true; });
    queue.Drain();
    EXPECT_TRUE(after);
}

TEST(WriteQueue, TheEndOfTheQueueWritesWhatIsStillQueued) {
    std::vector<int> done;
    {
        WriteQueue queue;
        for (int i = 0; i < 5; ++i)
            queue.Post([&done, i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                done.push_back(i);
            });
    }  // no Drain: the destructor waits
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace qrv
