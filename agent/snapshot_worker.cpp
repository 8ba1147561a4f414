#include "agent/snapshot_worker.h"

#include "agent/agent_settings.h"
#include "mib/snapshot_builder.h"
#include "mib/store.h"
#include "zota/core/zota.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

namespace {

using Clock = MibRefreshPolicy::Clock;

// sysUpTime, for the TimeStamp columns: the agent library's own uptime.
std::uint32_t agent_uptime() {
    return static_cast<std::uint32_t>(netsnmp_get_agent_uptime());
}

// Everything the worker shares with the SNMP thread. Never destroyed: the
// process may exit while the worker is held by a hung command.
struct Worker {
    MibSnapshotStore store;
    MibSnapshotBuilder builder;
    std::mutex mutex; // guards what follows; never held across a build
    std::condition_variable changed;
    MibRefreshPolicy policy{std::chrono::seconds(RefreshIntervalSeconds())};
    bool started = false;
    bool first_build_done = false;
    // Whether a build found the library open, and when the library last
    // looked at the adapters again (worker only).
    bool opened = false;
    Clock::time_point enumerated{};
};

void configure(MibSnapshotBuilder& builder) {
    builder.set_uptime_source(agent_uptime);
    builder.set_outage_limit(std::chrono::seconds(OutageLimitSeconds()));
}

Worker& worker() {
    static Worker& w = []() -> Worker& {
        Worker& made = *new Worker;
        configure(made.builder);
        return made;
    }();
    return w;
}

// The processor time this thread has used.
Clock::duration thread_busy() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                       std::chrono::nanoseconds(ts.tv_nsec));
}

// The worker's niceness once the first snapshot is served. Builds are
// background work: on a busy processor they yield most of it to the thread
// that answers the manager (and to the host's own work), yet still progress,
// and the snapshot's age says how far. The first build, which the agent waits
// for before it registers, runs at the agent's own priority.
constexpr int kWorkerNice = 10;

void run() {
    Worker& w = worker();
    std::unique_lock lock(w.mutex);
    for (;;) {
        const Clock::time_point due = w.policy.next_due();
        if (Clock::now() < due) {
            w.changed.wait_until(lock, due);
            continue;
        }
        w.policy.build_started(Clock::now());
        const Clock::duration busy_before = thread_busy();
        lock.unlock();
        UpdateMIBS();
        lock.lock();
        w.policy.build_ended(Clock::now(), thread_busy() - busy_before);
        if (!w.first_build_done) {
            // Best effort: a worker that keeps its priority only costs the
            // requests some latency while a build runs.
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
            w.first_build_done = true;
        }
        w.changed.notify_all();
    }
}

} // namespace

unsigned RefreshIntervalSeconds() {
    return agent_setting("RAVADE_REFRESH_INTERVAL", 2, 1, 86400);
}

unsigned CoherenceWindowMilliseconds() {
    return agent_setting("RAVADE_COHERENCE_MS", 1000, 0, 60000);
}

unsigned ReenumerateIntervalSeconds() {
    return agent_setting("RAVADE_REENUMERATE_INTERVAL", 60, 1, 86400);
}

unsigned OutageLimitSeconds() {
    return agent_setting("RAVADE_OUTAGE_LIMIT", 60, 1, 86400);
}

unsigned FirstSnapshotWaitSeconds() {
    return agent_setting("RAVADE_FIRST_SNAPSHOT_WAIT", 60, 0, 3600);
}

std::shared_ptr<const MibSnapshot> ServedSnapshot() {
    return worker().store.current();
}

int UpdateMIBS() {
    Worker& w = worker();
    const Clock::time_point now = Clock::now();
    if (REREDIInitialize(CoherenceWindowMilliseconds()) != 0) return 0;
    if (!w.opened) {
        w.opened = true; // the opening looked at the adapters just now
        w.enumerated = now;
    } else if (now - w.enumerated >= std::chrono::seconds(ReenumerateIntervalSeconds())) {
        // Adapters that came late, or could not be read before: the library
        // looks at the adapters again and rebuilds its tree when they changed
        // (rows keep their indexes by the objects' identities).
        w.enumerated = now;
        ZOTA_refresh_group(0);
    }
    w.builder.refresh_targets();
    std::shared_ptr<const MibSnapshot> last = w.store.current();
    w.store.publish(w.builder.build(last.get()));
    return 1;
}

void StartSnapshotWorker() {
    Worker& w = worker();
    std::lock_guard lock(w.mutex);
    if (w.started) return;
    w.started = true;
    std::thread(run).detach();
}

bool WaitForFirstBuild(std::chrono::milliseconds timeout) {
    Worker& w = worker();
    std::unique_lock lock(w.mutex);
    return w.changed.wait_for(lock, timeout, [&] { return w.first_build_done; });
}

void PublishSnapshot(std::shared_ptr<const MibSnapshot> snap) {
    worker().store.publish(std::move(snap));
}

void ResetSnapshotWorker() {
    Worker& w = worker();
    w.store.publish(nullptr);
    w.builder = MibSnapshotBuilder{};
    configure(w.builder);
    w.opened = false;
}

void SnapshotRequested(const MibSnapshot* served) {
    Worker& w = worker();
    // Without a snapshot the library could not be opened yet: the periodic
    // build tries again, requests do not make it try harder. The period is
    // fixed from the worker's start: no lock to read it.
    if (served == nullptr || !w.policy.stale(served->built_at, Clock::now())) return;
    std::lock_guard lock(w.mutex);
    if (!w.started) return;
    w.policy.ask();
    w.changed.notify_all();
}
