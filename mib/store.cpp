/*
 * Swaps the published snapshot under a mutex, and works out when the next build may start from the
 * last build's start, end and processor time.
 */
#include "mib/store.h"

#include <algorithm>
#include <utility>

std::shared_ptr<const MibSnapshot> MibSnapshotStore::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void MibSnapshotStore::publish(std::shared_ptr<const MibSnapshot> snap) {
    std::shared_ptr<const MibSnapshot> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(current_, std::move(snap));
    }
    // The old snapshot, if no reader holds it, is freed here, outside the lock.
}

MibRefreshPolicy::Clock::time_point MibRefreshPolicy::next_due() const {
    if (!built_) return Clock::time_point::min();
    // For a period of 10 s and a busy time of 4 s, 16 s exceeds 10 s, so the rest lasts until 12 s
    // after the end; with 2 s busy there is no extra rest.
    const Clock::time_point rested =
        busy_ * kCoreShare > period_ ? ended_ + busy_ * (kCoreShare - 1) : ended_;
    if (asked_) return rested;
    return std::max(started_ + period_, rested);
}
