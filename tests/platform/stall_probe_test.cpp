/*
 * Runs a real GLib main loop under a StallProbe, blocks it for a known time, and reads the file
 * the probe leaves. Lines turns that file into records, which the test searches by kind. The file
 * is read after the probe's block has closed, when its last line is the end line. A second test
 * covers a file that cannot be created.
 */
#include "platform/stall_probe.h"

#include "platform/write_queue.h"
#include "test_support.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace qrv {
namespace {

struct ProbeLine {
    std::string kind, what;
    double at = 0, length = 0;
};

std::vector<ProbeLine> Lines(const std::string& text) {
    std::vector<ProbeLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ProbeLine parsed;
        // Fields are split at white space. On the end line the third field is a word, so reading
        // length fails and what stays empty; only its kind and time are usable here, and the test
        // parses that line again by itself.
        fields >> parsed.kind >> parsed.at >> parsed.length >> parsed.what;
        lines.push_back(parsed);
    }
    return lines;
}

// A handler that keeps the loop for 120 ms shows as one stall of that
// length, named after what it was busy with; a job of the writer shows with
// its kind and length; the end line has the longest stall.
TEST(StallProbeTest, AHandlerThatKeepsTheLoopIsAStallNamedAfterIt) {
    test::TempFolder folder;
    const std::string path = folder.File("stalls.txt");
    {
        StallProbe probe(path);
        ASSERT_EQ(probe.Error(), "");
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_timeout_add(
            50,
            [](gpointer) -> gboolean {
                // Lives until the handler returns, so the name is in force for the whole sleep.
                BusyWith busy("#_loadResults", BusyLine::Logged);
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
                return G_SOURCE_REMOVE;
            },
            nullptr);
        // The first handler starts at about 50 ms and returns at about 170 ms, which leaves the
        // loop free for some 230 ms before it quits.
        g_timeout_add(
            400,
            [](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
        FileWriter().Post([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, "statistics");
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        // Drained while the probe still exists, so that the job has finished before the file is
        // closed.
        FileWriter().Drain();
    }
    const std::vector<ProbeLine> lines = Lines(test::ReadFile(path));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0].kind, "begin");
    EXPECT_EQ(lines[1].kind, "loop");
    const ProbeLine* stall = nullptr;
    const ProbeLine* writer = nullptr;
    const ProbeLine* command = nullptr;
    for (const ProbeLine& line : lines) {
        // Shorter stalls may come from a loaded machine and are passed over.
        if (line.kind == "stall" && line.length >= 100) stall = &line;
        if (line.kind == "writer") writer = &line;
        if (line.kind == "command") command = &line;
    }
    ASSERT_NE(stall, nullptr);
    EXPECT_EQ(stall->what, "#_loadResults");
    EXPECT_LT(stall->length, 400);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->what, "#_loadResults");
    EXPECT_GE(command->length, 119);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->what, "statistics");
    EXPECT_GE(writer->length, 19);
    EXPECT_EQ(lines.back().kind, "end");
    // The end line reads as the word, a time, a label and the longest stall; the label is read
    // into word and dropped.
    std::istringstream end(test::ReadFile(path).substr(test::ReadFile(path).rfind("end ")));
    std::string word;
    double at = 0, longest = 0;
    end >> word >> at >> word >> longest;
    EXPECT_GE(longest, stall->length);
}

TEST(StallProbeTest, AFileThatCannotBeMadeIsSaid) {
    StallProbe probe("/nonexistent-folder/stalls.txt");
    EXPECT_NE(probe.Error().find("/nonexistent-folder/stalls.txt"), std::string::npos);
}

}  // namespace
}  // namespace qrv
