/*
 * Runs the failure watcher on the agent library's alarms and hands its notifications to the AgentX
 * master. initialize_trap_globals installs os_sendTrap as the sender and primes the watches from
 * the served snapshot. start_failure_watcher follows the master session through the agent
 * callbacks and schedules the first round. Each round runs the login step in Timerhandler, then
 * session_step either at once or after the login pause, and session_step schedules the next round.
 * Every alarm is one-shot, so each step arms the next itself.
 */
#include "agent/trap_send.h"

#include "agent/agent_settings.h"
#include "agent/debug_trace.h"
#include "agent/dispatch.h"
#include "agent/snapshot_worker.h"
#include "mib/snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

namespace {

// Whether the AgentX session with the master is up. A notification handed to
// the agent library while it is down is silently dropped, so the watcher
// keeps the change for a later poll instead.
bool master_connected = false;

// snmpTrapOID.0: in every SNMPv2 notification this is the first varbind, and its value names the
// notification.
constexpr oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

int on_master_connected(int, int, void*, void*) {
    master_connected = true;
    return SNMP_ERR_NOERROR;
}

int on_master_lost(int, int, void*, void*) {
    master_connected = false;
    return SNMP_ERR_NOERROR;
}

// The snapshot a GET answers from, with the watches following its instances;
// null while the library has not been read.
std::shared_ptr<const MibSnapshot> watched_snapshot() {
    std::shared_ptr<const MibSnapshot> snap = ServedSnapshot();
    if (snap) watch_instances(*snap);
    return snap;
}

void schedule(unsigned seconds, SNMPAlarmCallback* callback) {
    // Flags 0 make the alarm fire once, so every callback must schedule what follows it.
    snmp_alarm_register(seconds, 0, callback, nullptr);
}

void session_step(unsigned int, void*) {
    // Without a snapshot the session step is skipped, but the next round is still scheduled.
    if (auto snap = watched_snapshot()) watch_session_round(*snap);
    schedule(FailurePollSeconds(), Timerhandler);
}

bool add_varbind(netsnmp_variable_list** list, const TrapVarBind& vb) {
    oid name[kTrapOidRoom];
    // A name longer than kTrapOidRoom is cut to that many ids, so it fits the local buffer.
    std::size_t name_len = std::min<std::size_t>(vb.oid_len, kTrapOidRoom);
    std::copy_n(vb.oid, name_len, name);
    switch (vb.type) {
    case ASN_OCTET_STR:
        return snmp_varlist_add_variable(list, name, name_len, ASN_OCTET_STR, vb.value,
                                         std::min<std::size_t>(vb.value_len, kTrapValueBytes)) !=
               nullptr;
    case ASN_OBJECT_ID: {
        // The descriptor carries an OID value as packed 32-bit ids. value_len is taken as a count
        // of ids, capped at the buffer's room, and each id is widened into an oid.
        oid value[kTrapValueBytes / sizeof(std::uint32_t)];
        std::size_t n = std::min<std::size_t>(vb.value_len, std::size(value));
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t id;
            std::memcpy(&id, vb.value + i * sizeof id, sizeof id);
            value[i] = id;
        }
        return snmp_varlist_add_variable(list, name, name_len, ASN_OBJECT_ID, value,
                                         n * sizeof(oid)) != nullptr;
    }
    default: {
        // Counters run to 2^32 - 1: never through a signed int.
        u_long number = static_cast<std::uint32_t>(std::strtoull(vb.value, nullptr, 10));
        return snmp_varlist_add_variable(list, name, name_len, static_cast<u_char>(vb.type),
                                         &number, sizeof number) != nullptr;
    }
    }
}

} // namespace

unsigned FailurePollSeconds() {
    return agent_setting("RAVADE_FAILURE_POLL", 50, 1, 86400);
}

unsigned FailureLoginPauseSeconds() {
    return agent_setting("RAVADE_FAILURE_LOGIN_PAUSE", 10, 0, 86400);
}

unsigned initialize_trap_globals() {
    set_trap_sender(os_sendTrap);
    auto snap = watched_snapshot();
    if (!snap) return 1;
    prime_failure_watches(*snap);
    return 0;
}

void start_failure_watcher() {
    // These callbacks keep master_connected current, and os_sendTrap checks it before building
    // anything.
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START,
                           on_master_connected, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, on_master_lost,
                           nullptr);
    schedule(FailurePollSeconds(), Timerhandler);
}

void Timerhandler(unsigned int, void*) {
    auto snap = watched_snapshot();
    if (!snap) {
        schedule(FailurePollSeconds(), Timerhandler); // the library may open by then
        return;
    }
    unsigned pause = FailureLoginPauseSeconds();
    // A round that sent a login notification (a result above 0) puts the session step off by the
    // pause. With a pause of 0, both steps run within this call.
    if (watch_login_round(*snap) > 0 && pause > 0)
        schedule(pause, session_step);
    else
        session_step(0, nullptr);
}

bool os_sendTrap(const TrapDescriptor& trap) {
    if (!master_connected) return false;
    netsnmp_variable_list* list = nullptr;
    oid notification[kTrapOidRoom];
    // A notification OID longer than the buffer is cut to kTrapOidRoom ids.
    std::size_t n = std::min(trap.notification.size(), std::size(notification));
    std::copy_n(trap.notification.begin(), n, notification);
    bool built = snmp_varlist_add_variable(&list, kSnmpTrapOid, std::size(kSnmpTrapOid),
                                           ASN_OBJECT_ID, notification, n * sizeof(oid)) != nullptr;
    for (const TrapVarBind& vb : trap.varbinds)
        built = built && add_varbind(&list, vb);
    if (!built) {
        dbgprintf("cannot allocate memory for the varbind list\n");
        snmp_free_varbind(list);
        return false;
    }
    send_v2trap(list);
    // The list is freed here after sending, just as on the failure path.
    snmp_free_varbind(list);
    return true;
}
