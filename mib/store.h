// Where the current snapshot is published, and when the next one is due.
//
// The builder publishes a whole snapshot by swapping one pointer; a reader
// takes its own reference and answers from it for as long as it likes, so it
// never sees half a snapshot and never waits for a build.
#pragma once

#include "mib/snapshot.h"

#include <chrono>
#include <memory>
#include <mutex>

class MibSnapshotStore {
  public:
    std::shared_ptr<const MibSnapshot> current() const;
    void publish(std::shared_ptr<const MibSnapshot> snap);

  private:
    // Held only to copy or swap the pointer: never across a build.
    mutable std::mutex mutex_;
    std::shared_ptr<const MibSnapshot> current_;
};

// When the builder runs, as a pure function of the clock (stale while
// revalidate): a snapshot is fresh for one period after its build started;
// a reader that finds it older asks for a build and is answered from it
// meanwhile. Builds follow each other one period apart, but a build that kept
// the processor busy for more than a quarter of a period is followed by an
// idle time three times as long, so that a large host's builds never take
// more than a quarter of a core: the agent is a monitor, and on a host of
// thousands of sessions values a few seconds older cost a manager nothing.
// Time spent waiting on the adapters is no such cost: after a hung command the
// next build follows at once.
class MibRefreshPolicy {
  public:
    using Clock = std::chrono::steady_clock;
    // Builds take at most one part in this many of a core.
    static constexpr int kCoreShare = 4;

    explicit MibRefreshPolicy(Clock::duration period) : period_(period) {}

    Clock::duration period() const { return period_; }
    // Whether a snapshot built (started) at that time is stale now.
    bool stale(Clock::time_point built_at, Clock::time_point now) const {
        return now - built_at > period_;
    }
    // A reader found the snapshot stale: the next build is due as soon as it may run.
    void ask() { asked_ = true; }
    void build_started(Clock::time_point at) {
        started_ = at;
        asked_ = false;
        built_ = true;
        ended_ = at;
        busy_ = {};
    }
    // busy: the processor time the build used.
    void build_ended(Clock::time_point at, Clock::duration busy) {
        ended_ = at;
        busy_ = busy;
    }
    // When the next build may start.
    Clock::time_point next_due() const;

  private:
    Clock::duration period_;
    Clock::time_point started_{}, ended_{};
    Clock::duration busy_{};
    bool built_ = false;
    bool asked_ = false;
};
