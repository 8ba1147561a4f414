/*
 * service_state is the callback handed to the service notifier. Each call first runs watch_host,
 * which compares the library's host state and the served snapshot's counts with HostSaid and says
 * only what changed. It then builds readiness and the status line from the master watch and the
 * snapshot. start_operator_watch connects the registration retry and the notifier.
 */
#include "agent/operator_watch.h"

#include "agent/master_watch.h"
#include "agent/operator_log.h"
#include "agent/registration.h"
#include "agent/service_notify.h"
#include "agent/snapshot_worker.h"

#include <string>
#include <zota.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace ravade {
namespace {

// What was last said of the host, so that each change is said once.
struct HostSaid {
    // known is set once anything about the library or host has been said; snapshot is set once a
    // snapshot's counts have been said.
    bool known = false;
    bool snapshot = false;
    std::uint32_t state = ZOTA_HOST_ADAPTERS;
    std::uint32_t instances = 0, sessions = 0;
};
HostSaid host_said;

const char* state_text(std::uint32_t state) {
    switch (state) {
    case ZOTA_HOST_NO_ADAPTERS:
        return "no adapters on this host";
    case ZOTA_HOST_DRIVER_UNREACHABLE:
        return "the adapter driver cannot be reached";
    case ZOTA_HOST_ADAPTER_UNREADABLE:
        return "an adapter cannot be read";
    default:
        return "adapters found";
    }
}

// The library's account of the host is kept under its own small lock and
// never waits on firmware: safe to read from the main loop.
void watch_host() {
    std::uint32_t state = 0;
    char reason[ZOTA_MESSAGE_BYTES] = {};
    const bool known = ZOTA_get_host_state(&state, reason) == ZOTA_SUCCESS;
    auto snap = ServedSnapshot();
    // A zero wait only polls. A first build that is done with still no snapshot means the library
    // did not open, and known makes this message appear once.
    if (!snap && WaitForFirstBuild(std::chrono::milliseconds(0)) && !host_said.known) {
        host_said.known = true;
        char message[ZOTA_MESSAGE_BYTES] = {};
        std::uint32_t code = 0;
        ZOTA_get_last_status(&code, message);
        say(Level::Error,
            "the management library could not be opened%s%s; serving nothing until it can",
            known && reason[0] ? ": " : "", known && reason[0] ? reason : "");
    }
    // A changed state is said once. The driver unreachable or an adapter unreadable is an error;
    // any other state is a notice.
    if (known && (!host_said.known || state != host_said.state)) {
        const Level level =
            state == ZOTA_HOST_DRIVER_UNREACHABLE || state == ZOTA_HOST_ADAPTER_UNREADABLE
                ? Level::Error
                : Level::Notice;
        say(level, "%s%s%s", state_text(state), reason[0] ? ": " : "", reason);
        host_said.known = true;
        host_said.state = state;
    }
    if (!snap) return;
    const std::uint32_t instances = snap->totalLHBAinstcount();
    const std::uint32_t sessions = snap->totalSessionInstantcount();
    // Only the first snapshot or a change in the instance count is said, so session changes alone
    // stay silent. Going from 4 to 3 instances gives the warning "lost: 3 served (were 4)".
    if (!host_said.snapshot || instances != host_said.instances) {
        if (host_said.snapshot && instances < host_said.instances)
            say(Level::Warning, "iSCSI instances lost: %u served (were %u)", instances,
                host_said.instances);
        else
            say(Level::Info, "serving %u iSCSI instances, %u sessions (%zu cells in %zu KiB)",
                instances, sessions, snap->cell_count(), snap->bytes() / 1024);
    }
    host_said.snapshot = true;
    host_said.instances = instances;
    host_said.sessions = sessions;
}

ServiceState service_state() {
    watch_host();
    const MasterWatch* master = master_watch();
    // Ready needs all three: connected, not refused, and a snapshot served.
    const bool registered = master && master->connected() && !master->refused();
    ServiceState s;
    s.ready = registered && ServedSnapshot() != nullptr;
    // The status line is the master's status followed by the counts, for example "; 2 iSCSI
    // instances, 5 sessions served".
    s.status = master ? master->status() : std::string("starting");
    if (auto snap = ServedSnapshot())
        s.status += "; " + std::to_string(snap->totalLHBAinstcount()) + " iSCSI instances, " +
                    std::to_string(snap->totalSessionInstantcount()) + " sessions served";
    else
        s.status += "; no adapters read yet";
    return s;
}

} // namespace

void start_operator_watch() {
    // After a refusal, the master watch calls this at each ping interval to register the subtrees
    // again.
    start_master_retry([] { RegisterSubtreesAgain(); });
    start_service_notify(service_state);
}

} // namespace ravade
