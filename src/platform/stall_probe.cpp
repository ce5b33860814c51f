#include "platform/stall_probe.h"

#include "platform/write_queue.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace qrv {

namespace {

std::mutex busyMutex;
std::string busyWith;

using Clock = std::chrono::steady_clock;

// How long the probe rests between two pings: short beside the stalls it
// looks for, long beside what a ping costs the loop (a wake-up and a call).
constexpr auto kRest = std::chrono::milliseconds(2);

std::string OneWord(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; },
        '_');
    return text.empty() ? "-" : text;
}

}  // namespace

BusyWith::BusyWith(std::string what) {
    std::lock_guard<std::mutex> lock(busyMutex);
    outer_ = std::move(busyWith);
    busyWith = std::move(what);
}

BusyWith::~BusyWith() {
    std::lock_guard<std::mutex> lock(busyMutex);
    busyWith = std::move(outer_);
}

std::string MainLoopBusyWith() {
    std::lock_guard<std::mutex> lock(busyMutex);
    return busyWith;
}

struct StallProbe::State {
    std::FILE* file = nullptr;
    Clock::time_point started = Clock::now();
    std::mutex mutex;
    std::condition_variable answer;
    uint64_t posted = 0, answered = 0;
    Clock::time_point answeredAt;
    bool stopping = false;
    double longest = 0;
    long stalls = 0, pings = 0;
    GSource* outstanding = nullptr;  // the last ping, until the probe ends
    std::thread thread;

    double Ms(Clock::time_point at) const {
        return std::chrono::duration<double, std::milli>(at - started).count();
    }

    // Lines come from the probe's thread and the writer's.
    std::mutex lineMutex;
    void Line(const char* kind, double at, double length, const std::string& what) {
        std::lock_guard<std::mutex> lock(lineMutex);
        std::fprintf(file, "%s %.1f %.1f %s\n", kind, at, length, OneWord(what).c_str());
        std::fflush(file);
    }

    static gboolean Answer(gpointer data) {
        auto* state = static_cast<State*>(data);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->answered = state->posted;
        state->answeredAt = Clock::now();
        state->answer.notify_all();
        return G_SOURCE_REMOVE;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            const Clock::time_point sent = Clock::now();
            ++posted;
            // An idle source of its own, never a call on this thread: the
            // loop's thread is the one measured.
            GSource* ping = g_idle_source_new();
            g_source_set_priority(ping, G_PRIORITY_HIGH);
            g_source_set_callback(ping, Answer, this, nullptr);
            if (outstanding) g_source_unref(outstanding);
            outstanding = ping;
            g_source_attach(ping, g_main_context_default());
            std::string what;
            bool sampled = false;
            while (!stopping && answered != posted) {
                answer.wait_for(lock, std::chrono::milliseconds(1));
                if (!sampled &&
                    Clock::now() - sent >= std::chrono::duration<double, std::milli>(kReportedMs)) {
                    sampled = true;
                    lock.unlock();
                    what = MainLoopBusyWith();
                    lock.lock();
                }
            }
            // A ping still out when the probe stops is the end's, not a stall.
            if (answered != posted) break;
            // The first answer is the loop's start: what came before it
            // (the toolkit's start) kept no loop waiting.
            if (posted == 1) {
                lock.unlock();
                Line("loop", Ms(answeredAt), 0, "started");
                lock.lock();
                answer.wait_for(lock, kRest, [&] { return stopping; });
                continue;
            }
            ++pings;
            const double length = std::chrono::duration<double, std::milli>(answeredAt - sent).count();
            longest = std::max(longest, length);
            if (length >= kReportedMs) {
                ++stalls;
                lock.unlock();
                Line("stall", Ms(sent), length, what);
                lock.lock();
            }
            answer.wait_for(lock, kRest, [&] { return stopping; });
        }
    }
};

StallProbe::StallProbe(const std::string& path) : state_(std::make_unique<State>()) {
    state_->file = std::fopen(path.c_str(), "we");
    if (!state_->file) {
        error_ = path + ": " + std::strerror(errno);
        state_.reset();
        return;
    }
    std::fprintf(state_->file, "# main-loop stalls of at least %.0f ms and the file writer's jobs, in ms\n",
                 kReportedMs);
    std::fflush(state_->file);
    State* state = state_.get();
    FileWriter().Observe([state](const std::string& what, Clock::time_point began, double length) {
        state->Line("writer", state->Ms(began), length, what);
    });
    state_->thread = std::thread([state] { state->Run(); });
}

StallProbe::~StallProbe() {
    if (!state_) return;
    FileWriter().Observe(nullptr);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->answer.notify_all();
    state_->thread.join();
    // An unanswered ping must not call into the probe once it is gone.
    if (state_->outstanding) {
        g_source_destroy(state_->outstanding);
        g_source_unref(state_->outstanding);
    }
    std::fprintf(state_->file, "end %.1f max-stall %.1f stalls %ld pings %ld\n", state_->Ms(Clock::now()),
                 state_->longest, state_->stalls, state_->pings);
    std::fclose(state_->file);
}

}  // namespace qrv
