// Work off the main loop, its result taken on it: done runs once, after the
// work, on the thread that posts; a caller that needs the result finishes
// the job where it stands; without a main loop every job is done at once.
#include "workbench/background_job.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace qrv {
namespace {

// A main loop that turns when the test says.
struct Loop {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    BackgroundJob::Post Post() {
        return [this](std::function<void()> call) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::move(call));
        };
    }
    void Turn() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(calls);
        }
        for (auto& call : now) call();
    }
};

TEST(BackgroundJob, WorkOffTheMainThreadDoneOnItOnce) {
    Loop loop;
    std::thread::id worker, doneOn;
    int done = 0;
    {
        BackgroundJob job(loop.Post());
        EXPECT_TRUE(job.OffTheMainLoop());
        job.Start([&] { worker = std::this_thread::get_id(); },
                  [&] {
                      doneOn = std::this_thread::get_id();
                      ++done;
                  });
        EXPECT_TRUE(job.Pending());
        job.Finish();  // the result is needed now: waited for and taken
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(job.Pending());
        EXPECT_NE(worker, std::this_thread::get_id());
        EXPECT_EQ(doneOn, std::this_thread::get_id());
        loop.Turn();  // the posted call finds it taken
        EXPECT_EQ(done, 1);

        // Left to the loop, the next job is taken when it turns; a job
        // started after it finishes the one before first.
        int second = 0, third = 0;
        job.Start([] {}, [&] { ++second; });
        job.Start([&] { EXPECT_EQ(second, 1); }, [&] { ++third; });
        EXPECT_EQ(second, 1);
        for (int i = 0; i < 1000 && third == 0; ++i) {
            loop.Turn();
            if (third == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(third, 1);
        EXPECT_FALSE(job.Pending());

        // Its owner going waits for the work and drops the result.
        job.Start([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, [&] { ++done; });
    }
    loop.Turn();
    EXPECT_EQ(done, 1);
}

TEST(BackgroundJob, WithoutAMainLoopEveryJobIsDoneAtOnce) {
    BackgroundJob job;
    EXPECT_FALSE(job.OffTheMainLoop());
    int order = 0, work = 0, done = 0;
    job.Start([&] { work = ++order; }, [&] { done = ++order; });
    EXPECT_EQ(work, 1);
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(job.Pending());
}

}  // namespace
}  // namespace qrv
