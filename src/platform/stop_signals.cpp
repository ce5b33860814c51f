#include "platform/stop_signals.h"

#include "platform/write_queue.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

namespace qrv {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write: the thread does the rest.
std::atomic<int> wakeFd{-1};

void OnSignal(int signal) {
    const int saved = errno;
    const int fd = wakeFd.load();
    const unsigned char number = static_cast<unsigned char>(signal);
    if (fd >= 0) (void)!::write(fd, &number, 1);
    errno = saved;
}

// A signal for the main loop; nothing once the signals' handling has gone.
struct Told {
    std::function<void(int)> onSignal;
    std::shared_ptr<bool> ended;
    int signal;
};

}  // namespace

struct StopSignals::State {
    std::function<void(int)> onSignal;
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
    std::chrono::milliseconds grace;
    int pipe[2] = {-1, -1};
    struct sigaction earlier[std::size(kSignals)] = {};
    std::thread thread;

    void Run() {
        for (;;) {
            unsigned char number = 0;
            const ssize_t n = ::read(pipe[0], &number, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || number == 0) return;  // the program ends on its own
            const int signal = number;
            auto* call = new Told{onSignal, ended, signal};
            g_idle_add_full(
                G_PRIORITY_HIGH,
                [](gpointer data) -> gboolean {
                    auto* told = static_cast<Told*>(data);
                    if (!*told->ended) told->onSignal(told->signal);
                    return G_SOURCE_REMOVE;
                },
                call, [](gpointer data) { delete static_cast<Told*>(data); });
            // The loop has ended by the grace time (a stop byte comes), or not.
            struct pollfd wake {
                pipe[0], POLLIN, 0
            };
            int ready;
            do ready = ::poll(&wake, 1, static_cast<int>(grace.count()));
            while (ready < 0 && errno == EINTR);
            if (ready > 0) {
                unsigned char next = 0;
                if (::read(pipe[0], &next, 1) == 1 && next == 0) return;
                continue;  // another signal: the loop is told again
            }
            // The loop is busy with something long: what is queued for the
            // disk is the learner's, the rest goes with the process.
            std::fprintf(stderr,
                         "quorvane: signal %d: the main loop did not end within %lld ms; ending now\n",
                         signal, static_cast<long long>(grace.count()));
            FileWriter().Drain();
            ::_exit(128 + signal);
        }
    }
};

StopSignals::StopSignals(std::function<void(int)> onSignal, std::chrono::milliseconds grace)
    : state_(std::make_unique<State>()) {
    state_->onSignal = std::move(onSignal);
    state_->grace = grace;
    if (::pipe2(state_->pipe, O_CLOEXEC) != 0) {
        state_.reset();
        return;
    }
    wakeFd.store(state_->pipe[1]);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &state_->earlier[i]);
    state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

StopSignals::~StopSignals() {
    if (!state_) return;
    *state_->ended = true;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &state_->earlier[i], nullptr);
    const unsigned char stop = 0;
    (void)!::write(state_->pipe[1], &stop, 1);
    state_->thread.join();
    wakeFd.store(-1);
    ::close(state_->pipe[0]);
    ::close(state_->pipe[1]);
}

}  // namespace qrv
