// The hold on the process's termination signals: a signal sent to the
// process while it lives waits, reaches the client's own handler once the
// hold ends, and leaves ignored signals ignored; a client that opted out
// keeps its handling untouched throughout.
#include "zota/core/signal_hold.h"
#include "zota/core/zota.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> handled{0};
extern "C" void count_signal(int) {
    ++handled;
}

// The client's disposition of one signal for the length of a test.
class Disposition {
  public:
    Disposition(int signo, void (*handler)(int)) : signo_(signo) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        ::sigaction(signo, &sa, &old_);
    }
    ~Disposition() { ::sigaction(signo_, &old_, nullptr); }
    Disposition(const Disposition&) = delete;
    Disposition& operator=(const Disposition&) = delete;

  private:
    int signo_;
    struct sigaction old_ {};
};

// Sent to the process from another thread, as a terminal or kill(1) does.
void send(int signo) {
    std::thread([signo] { ::kill(::getpid(), signo); }).join();
}

void (*current_handler(int signo))(int) {
    struct sigaction sa {};
    ::sigaction(signo, nullptr, &sa);
    return sa.sa_handler;
}

TEST(SignalHold, ASignalWaitsForTheEndOfTheHoldAndReachesTheClientsHandler) {
    Disposition term(SIGTERM, count_signal), hup(SIGHUP, SIG_IGN);
    handled = 0;
    {
        zota::TerminationHold hold;
        send(SIGTERM);
        send(SIGTERM);
        send(SIGHUP);
        EXPECT_EQ(handled, 0);
        std::uint32_t held = 0;
        ASSERT_EQ(ZOTA_get_held_signal(&held), 0u);
        EXPECT_EQ(held, static_cast<std::uint32_t>(SIGTERM));
        EXPECT_EQ(current_handler(SIGHUP), SIG_IGN); // ignored stays ignored
    }
    EXPECT_EQ(handled, 1); // delivered once, to the client's own handler
    EXPECT_EQ(current_handler(SIGTERM), &count_signal);
    EXPECT_EQ(zota::held_signal(), 0);
}

TEST(SignalHold, AClientThatOptedOutKeepsItsHandling) {
    Disposition term(SIGTERM, count_signal);
    handled = 0;
    ASSERT_EQ(ZOTA_set_signal_handling(ZOTA_SIGNALS_UNTOUCHED), 0u);
    {
        zota::TerminationHold hold;
        EXPECT_EQ(current_handler(SIGTERM), &count_signal);
        send(SIGTERM);
        EXPECT_EQ(handled, 1);
    }
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(ZOTA_set_signal_handling(7), static_cast<std::uint32_t>(ZOTA_INVALID_VALUE_STATUS));
    ASSERT_EQ(ZOTA_set_signal_handling(ZOTA_SIGNALS_HOLD), 0u);
}

} // namespace
