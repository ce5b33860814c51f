#include "platform/stop_signals.h"

#include "platform/atomic_file.h"
#include "platform/write_queue.h"
#include "test_support.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace qrv {
namespace {

// A child runs a main loop under StopSignals and says when it is in the
// state to be told (busy for five seconds, or idle); it is sent SIGTERM.
// Its exit status, and the files it left.
int RunAndStop(const test::TempFolder& folder, bool busy) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        static int code = 0;
        static GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        static int readyFd = ready[1];
        static std::string work = folder.Path();
        static bool keepBusy = busy;
        {
            StopSignals signals(
                [](int signal) {
                    code = 128 + signal;
                    g_main_loop_quit(loop);
                },
                std::chrono::milliseconds(300));
            g_idle_add(
                [](gpointer) -> gboolean {
                    // A write queued for the disk, then the loop kept.
                    FileWriter().Post([] { WriteFileAtomically(work + "/kept", "the learner's"); });
                    (void)!::write(readyFd, "x", 1);
                    if (keepBusy) {
                        std::this_thread::sleep_for(std::chrono::seconds(5));
                        WriteFileAtomically(work + "/finished", "");
                    }
                    return G_SOURCE_REMOVE;
                },
                nullptr);
            g_main_loop_run(loop);
        }
        FileWriter().Drain();
        WriteFileAtomically(work + "/ended", "");
        ::_exit(code);
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGTERM);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Told while the loop is free: the loop ends as it would when its window
// closes, and the program after it.
TEST(StopSignalsTest, AFreeLoopEndsAsWhenTheWindowCloses) {
    test::TempFolder folder;
    EXPECT_EQ(RunAndStop(folder, false), 128 + SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(folder.File("kept")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("ended")));
}

// Told while the loop is busy for five seconds: the queued write is done,
// and the process ends within the grace time, not after the work.
TEST(StopSignalsTest, ABusyLoopEndsAfterTheGraceTimeWithItsWritesDone) {
    test::TempFolder folder;
    EXPECT_EQ(RunAndStop(folder, true), 128 + SIGTERM);
    EXPECT_EQ(test::ReadFile(folder.File("kept")), "the learner's");
    EXPECT_FALSE(std::filesystem::exists(folder.File("finished")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("ended")));
}

}  // namespace
}  // namespace qrv
