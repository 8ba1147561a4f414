#include "zota/core/signal_hold.h"

#include "zota/core/debug_log.h"

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>
#include <unistd.h>

namespace zota {
namespace {

constexpr std::array<int, 4> kHeld = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores an atomic int");
std::atomic<int> held{0};
std::atomic<bool> enabled{true};

// One hold at a time: its saved dispositions are the client's, and a second
// hold would save the recorder in their place.
std::mutex hold_mutex;
std::array<struct sigaction, kHeld.size()> saved{};
std::array<bool, kHeld.size()> replaced{};

extern "C" void record_signal(int signo) {
    int none = 0;
    held.compare_exchange_strong(none, signo);
}

} // namespace

TerminationHold::TerminationHold() {
    if (!enabled.load()) return;
    hold_mutex.lock();
    active_ = true;
    held.store(0);
    struct sigaction recorder {};
    recorder.sa_handler = record_signal;
    // Interrupted system calls carry on: the flash commands in flight must
    // not fail because a signal was recorded meanwhile.
    recorder.sa_flags = SA_RESTART;
    sigemptyset(&recorder.sa_mask);
    for (int s : kHeld)
        sigaddset(&recorder.sa_mask, s);
    for (std::size_t i = 0; i < kHeld.size(); ++i) {
        replaced[i] = false;
        if (sigaction(kHeld[i], nullptr, &saved[i]) != 0) continue;
        // Ignored stays ignored (nohup's SIGHUP): the client does not want it.
        if (!(saved[i].sa_flags & SA_SIGINFO) && saved[i].sa_handler == SIG_IGN) continue;
        replaced[i] = sigaction(kHeld[i], &recorder, nullptr) == 0;
    }
}

TerminationHold::~TerminationHold() {
    if (!active_) return;
    for (std::size_t i = 0; i < kHeld.size(); ++i)
        if (replaced[i]) sigaction(kHeld[i], &saved[i], nullptr);
    const int signo = held.exchange(0);
    hold_mutex.unlock();
    if (signo != 0) {
        pdebug(ZOTA_LOG_CORE, ZOTA_WARNING, "%s:delivering signal %d held during the flash\n",
               __func__, signo);
        // To the process, not this thread: a client that waits for signals on
        // a thread of its own (sigwait) receives it where it expects it.
        ::kill(::getpid(), signo);
    }
}

int held_signal() {
    return held.load();
}

void set_signal_hold(bool on) {
    enabled.store(on);
}
bool signal_hold_enabled() {
    return enabled.load();
}

} // namespace zota
