// Publishing snapshots and the refresh rule, on a clock the test moves.
#include "mib/store.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Clock = MibRefreshPolicy::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::shared_ptr<const MibSnapshot> snapshot_of(std::size_t sessions) {
    auto s = std::make_shared<MibSnapshot>();
    s->SessionGroupTag.resize(sessions);
    return s;
}

// A reader that holds a snapshot keeps it whole across any number of swaps;
// readers racing a publisher only ever see whole snapshots.
TEST(SnapshotStore, ReadersKeepWhatTheyHoldAndSeeOnlyWholeSnapshots) {
    MibSnapshotStore store;
    EXPECT_EQ(store.current(), nullptr);
    store.publish(snapshot_of(1));
    std::shared_ptr<const MibSnapshot> held = store.current();
    store.publish(snapshot_of(2));
    EXPECT_EQ(held->totalSessionInstantcount(), 1u);
    EXPECT_EQ(store.current()->totalSessionInstantcount(), 2u);

    // The racing part starts from a whole snapshot: the two above leave the
    // connections empty on purpose.
    auto whole = std::make_shared<MibSnapshot>();
    whole->SessionGroupTag.resize(3);
    whole->ConnectiongroupTag.resize(3);
    store.publish(std::move(whole));

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            auto s = store.current();
            // Each snapshot is built with as many sessions as connections.
            if (s && s->SessionGroupTag.size() != s->ConnectiongroupTag.size()) ++torn;
        }
    });
    for (std::size_t n = 0; n < 2000; ++n) {
        auto s = std::make_shared<MibSnapshot>();
        s->SessionGroupTag.resize(n % 17);
        s->ConnectiongroupTag.resize(n % 17);
        store.publish(std::move(s));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(RefreshPolicy, ASnapshotIsStaleOncePastItsPeriod) {
    MibRefreshPolicy p(seconds(2));
    const Clock::time_point t0{seconds(100)};
    EXPECT_FALSE(p.stale(t0, t0));
    EXPECT_FALSE(p.stale(t0, t0 + seconds(2)));
    EXPECT_TRUE(p.stale(t0, t0 + seconds(2) + milliseconds(1)));
}

// The first build is due at once; then one period after each build started;
// a build that kept the processor busy for more than a quarter of a period
// rests three times as long; a build that only waited on a hung adapter does not; a reader
// that found the snapshot stale brings the next build forward to the end of
// the rest.
TEST(RefreshPolicy, BuildsFollowThePeriodAndNeverTakeMoreThanAQuarterOfTheTime) {
    MibRefreshPolicy p(seconds(2));
    const Clock::time_point t0{seconds(100)};
    EXPECT_LE(p.next_due(), t0) << "nothing built yet";

    p.build_started(t0);
    p.build_ended(t0 + milliseconds(300), milliseconds(300));
    EXPECT_EQ(p.next_due(), t0 + seconds(2));

    p.build_started(t0 + seconds(2));
    p.build_ended(t0 + seconds(5), seconds(3)); // 3 s of work
    EXPECT_EQ(p.next_due(), t0 + seconds(14));
    p.ask();
    EXPECT_EQ(p.next_due(), t0 + seconds(14)) << "a reader does not cut the rest short";

    p.build_started(t0 + seconds(14));
    p.build_ended(t0 + seconds(14) + milliseconds(600), milliseconds(600)); // just over a quarter
    EXPECT_EQ(p.next_due(), t0 + seconds(16) + milliseconds(400));

    p.build_started(t0 + seconds(8));
    p.build_ended(t0 + seconds(38), milliseconds(200)); // held 30 s by a hung command
    EXPECT_EQ(p.next_due(), t0 + seconds(38));

    p.build_started(t0 + seconds(8));
    p.build_ended(t0 + seconds(8) + milliseconds(100), milliseconds(100));
    p.ask();
    EXPECT_EQ(p.next_due(), t0 + seconds(8) + milliseconds(100));
    p.build_started(t0 + seconds(9));
    EXPECT_EQ(p.next_due(), t0 + seconds(11)) << "a build takes the reader's ask with it";
}

} // namespace
