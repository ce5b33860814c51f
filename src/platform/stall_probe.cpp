#include "platform/stall_probe.h"

#include "platform/write_queue.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace qrv {

namespace {

using Clock = std::chrono::steady_clock;

// How long the probe rests between two pings: short beside the stalls it
// looks for, long beside what a ping costs the loop (a wake-up and a call).
constexpr auto kRest = std::chrono::milliseconds(2);

std::mutex busyMutex;
std::string busyWith;

std::string OneWord(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; },
        '_');
    return text.empty() ? "-" : text;
}

// The file and its clock; lines come from the probe's thread, the writer's
// and the main loop.
struct ProbeFile {
    std::FILE* file = nullptr;
    Clock::time_point started = Clock::now();
    std::mutex mutex;

    double Ms(Clock::time_point at) const {
        return std::chrono::duration<double, std::milli>(at - started).count();
    }
    void Line(const char* kind, double at, double length, const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        std::fprintf(file, "%s %.1f %.1f %s\n", kind, at, length, OneWord(what).c_str());
        std::fflush(file);
    }
};

// The probe that takes command lines, while there is one.
std::atomic<ProbeFile*> probing{nullptr};

}  // namespace

BusyWith::BusyWith(std::string what, BusyLine line) : line_(line) {
    if (line_ == BusyLine::Logged) began_ = Clock::now();
    std::lock_guard<std::mutex> lock(busyMutex);
    outer_ = std::move(busyWith);
    busyWith = std::move(what);
}

BusyWith::~BusyWith() {
    std::string what;
    {
        std::lock_guard<std::mutex> lock(busyMutex);
        what = std::move(busyWith);
        busyWith = std::move(outer_);
    }
    if (line_ != BusyLine::Logged) return;
    ProbeFile* probe = probing.load();
    if (!probe) return;
    probe->Line("command", probe->Ms(began_), probe->Ms(Clock::now()) - probe->Ms(began_), what);
}

std::string MainLoopBusyWith() {
    std::lock_guard<std::mutex> lock(busyMutex);
    return busyWith;
}

struct StallProbe::State {
    ProbeFile out;
    std::mutex mutex;
    std::condition_variable answer;
    uint64_t posted = 0, answered = 0;
    Clock::time_point answeredAt;
    bool stopping = false;
    double longest = 0;
    long stalls = 0, pings = 0;
    GSource* outstanding = nullptr;  // the last ping, until the probe ends
    std::thread thread;

    static gboolean Answer(gpointer data) {
        auto* state = static_cast<State*>(data);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->answered = state->posted;
        state->answeredAt = Clock::now();
        state->answer.notify_all();
        return G_SOURCE_REMOVE;
    }

    // Posts one ping and waits for its answer; false when the probe stops
    // first. what: what the loop was busy with once the ping was late.
    bool Ping(std::unique_lock<std::mutex>& lock, Clock::time_point& sent, std::string& what) {
        sent = Clock::now();
        ++posted;
        // An idle source of its own, never a call on this thread: the
        // loop's thread is the one measured.
        GSource* ping = g_idle_source_new();
        g_source_set_priority(ping, G_PRIORITY_HIGH);
        g_source_set_callback(ping, Answer, this, nullptr);
        if (outstanding) g_source_unref(outstanding);
        outstanding = ping;
        g_source_attach(ping, g_main_context_default());
        bool sampled = false;
        while (!stopping && answered != posted) {
            answer.wait_for(lock, std::chrono::milliseconds(1));
            if (sampled || Clock::now() - sent < std::chrono::duration<double, std::milli>(kReportedMs))
                continue;
            sampled = true;
            lock.unlock();
            what = MainLoopBusyWith();
            lock.lock();
        }
        // A ping still out when the probe stops is the end's, not a stall.
        return answered == posted;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            Clock::time_point sent;
            std::string what;
            if (!Ping(lock, sent, what)) break;
            const double length = std::chrono::duration<double, std::milli>(answeredAt - sent).count();
            lock.unlock();
            // The first answer is the loop's start: what came before it
            // (the toolkit's start) kept no loop waiting.
            if (posted == 1) {
                out.Line("loop", out.Ms(answeredAt), 0, "started");
            } else {
                ++pings;
                longest = std::max(longest, length);
                if (length >= kReportedMs) {
                    ++stalls;
                    out.Line("stall", out.Ms(sent), length, what);
                }
            }
            lock.lock();
            answer.wait_for(lock, kRest, [&] { return stopping; });
        }
    }
};

StallProbe::StallProbe(const std::string& path) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.out.file = std::fopen(path.c_str(), "we");
    if (!state.out.file) {
        error_ = path + ": " + std::strerror(errno);
        state_.reset();
        return;
    }
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    std::fprintf(state.out.file,
                 "# main-loop stalls of %.0f ms or more, page commands, the file writer's jobs (ms)\n",
                 kReportedMs);
    std::fprintf(state.out.file, "begin 0.0 0.0 %lld\n", static_cast<long long>(wall));
    std::fflush(state.out.file);
    ProbeFile* out = &state.out;
    FileWriter().Observe([out](const std::string& what, Clock::time_point began, double length) {
        out->Line("writer", out->Ms(began), length, what);
    });
    probing.store(out);
    state.thread = std::thread([&state] { state.Run(); });
}

StallProbe::~StallProbe() {
    if (!state_) return;
    probing.store(nullptr);
    FileWriter().Observe(nullptr);
    FileWriter().Drain();  // a job under way still tells the probe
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
    ProbeFile& out = state_->out;
    std::fprintf(out.file, "end %.1f max-stall %.1f stalls %ld pings %ld\n", out.Ms(Clock::now()),
                 state_->longest, state_->stalls, state_->pings);
    std::fclose(out.file);
}

}  // namespace qrv
