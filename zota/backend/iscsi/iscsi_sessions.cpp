// Sessions and connections from the firmware's session records: the session
// load that builds the nodes, and the attribute refresh of one session.
#include "common/le.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/status.h"
#include "zota/os/transport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_set>

namespace {

namespace st = zota::status;
using namespace zota::iscsi;
using zota::walk::cached;
using zota::walk::child;
using zota::walk::instances;

constexpr std::size_t kMaxAddressChars = 15;
constexpr std::uint32_t kPortalNotFound = 28;

void slot(zota_params& p, std::size_t i, const std::string& text, std::size_t max_chars) {
    std::size_t n = std::min({text.size(), max_chars, kParamBytes - 1});
    std::memcpy(p[i], text.data(), n);
    p[i][n] = '\0';
}

std::string isid_qualifier_text(const SessionRecord& s) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x%02x", s.isid[4], s.isid[5]);
    return buf;
}

// The qualifier a Session node shows ("%02x%02x"), as a number.
bool parse_hex(const char* text, unsigned long* out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    *out = std::strtoul(text, &end, 16);
    return *end == '\0';
}

// The identity fields every load sets from the record, whether the node is
// new or already there.
void set_session_identity(zota_node* session, const SessionRecord& s, std::uint32_t domain) {
    set_prop_val(session, "SessionTSIH", "%u", s.tsih);
    set_prop_val(session, "ISIDQualifier", "%s", isid_qualifier_text(s).c_str());
    set_prop_val(session, "ISID", "%02x%02x%02x%02x%02x%02x", s.isid[0], s.isid[1], s.isid[2],
                 s.isid[3], s.isid[4], s.isid[5]);
    set_prop_val(session, "SessionStatus", "%s", session_state_text(s.state));
    set_prop_val(session, "SessionInitiatorName", "%s", s.initiator_name.c_str());
    if (domain == 0) set_prop_val(session, "Persistent", "%s", s.persistent() ? "True" : "False");
}

// Whether one of the target's sessions already stands for this connection
// entry: same initiator name, qualifier and first connection's destination.
// Such a session takes the handle the firmware gives it now. -1 when a
// session node lacks its record.
int represented(zota_node* target, const SessionRecord& s, const ConnectionEntry& c,
                std::uint32_t port_instance) {
    const std::string port = std::to_string(c.destination_port);
    for (zota_node* node : instances(target, "Session")) {
        auto* rec = zota_record_as<zota_session_record>(node);
        if (rec == nullptr) return -1;
        const char* name = cached(node, "SessionInitiatorName");
        unsigned long q = 0;
        if (name == nullptr || ::strcasecmp(name, s.initiator_name.c_str()) != 0 ||
            !parse_hex(cached(node, "ISIDQualifier"), &q) || q != s.isid_qualifier())
            continue;
        std::vector<zota_node*> cxns = instances(node, "Connection");
        if (cxns.empty()) continue;
        const char* a = cached(cxns.front(), "DestinationIPAddress");
        const char* p = cached(cxns.front(), "DestinationPortNumber");
        if (a && p && c.destination_address == a && port == p) {
            rec->port = port_instance;
            rec->handle = s.handle;
            return 1;
        }
    }
    return 0;
}

// The target's session node for a firmware handle, if one stands for it.
zota_node* session_of_handle(zota_node* target, std::uint32_t handle) {
    for (zota_node* node : instances(target, "Session")) {
        const auto* rec = zota_record_as<zota_session_record>(node);
        if (rec && rec->handle == handle) return node;
    }
    return nullptr;
}

// One connection entry of a session record made into Session and Connection
// nodes, unless a session already stands for it.
std::uint32_t load_entry(zota_node* target, const zota_cmd_addr& a, const SessionRecord& s,
                         std::size_t index) {
    const ConnectionEntry& c = s.connections[index];
    zota_params params;
    std::memset(params, 0, sizeof params);
    const std::string port = std::to_string(c.destination_port);
    slot(params, 0, c.destination_address, kMaxAddressChars);
    slot(params, 1, port, kParamBytes);
    slot(params, 2, s.initiator_name, kParamBytes);
    slot(params, 3, std::to_string(s.isid_qualifier()), kParamBytes);

    zota_node* portal = find_target_portal(target, params[0], params[1]);
    const char* tag = portal ? cached(portal, "PortalGroupTag") : nullptr;
    if (tag == nullptr) {
        // A portal past the most a target holds was left out of the target
        // load: its sessions cannot be shown either, which is no fault.
        const bool left_out = portal == nullptr && zota::walk::full(target, "TargetPortal");
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no portal %s:%s for session %u%s\n", __func__,
               params[0], params[1], s.handle,
               left_out ? ": not shown, the target holds no more portals" : "");
        return left_out ? 0 : fail_with(kPortalNotFound);
    }
    // A session holds one Connection node: a further connection of a session
    // that entry 0 already stands for adds nothing. Matched against the
    // sessions' first connections it would make a second Session node for
    // the same handle whenever it goes to another portal.
    if (index > 0 && session_of_handle(target, s.handle) != nullptr) return 0;
    int known = represented(target, s, c, a.port);
    if (known < 0) return fail_with(st::kFailed);
    if (known > 0) return 0;

    if (index == 0 && s.open()) setup_initiator_target_loginopts(target, c.options);
    zota_node* login = internal_get_node(target, "Login", NODE_ACTION);
    zota_node* session =
        setup_session(target, a.port, s.handle, s.options, target, login, &params, tag);
    if (session == nullptr && zota::walk::full(target, "Session")) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: session %u not shown: the target holds no more sessions\n", __func__, s.handle);
        return 0;
    }
    if (session == nullptr) return fail_with(st::kFailed);
    set_session_identity(session, s, a.domain);
    setup_initiator_target_loginopts(session, c.options);
    // The target's ETO is its first session's, read by the property's handler
    // when it is read (and by a Login before it gives a new session the
    // same): read here it cost two commands per session of every load.
    zota_node* cxn = setup_connection(session, c.id, c.options);
    if (cxn == nullptr) return fail_with(st::kFailed);
    set_prop_val(cxn, "DestinationIPAddress", "%s", params[0]);
    set_prop_val(cxn, "DestinationPortNumber", "%u", c.destination_port);
    return 0;
}

void set_connection(zota_node* cxn, const ConnectionEntry& c) {
    set_prop_val(cxn, "iSCSIConnectionID", "%u", c.iscsi_connection_id);
    set_prop_val(cxn, "Status", "%s", c.logged_in() ? "Logged-in" : "Connection closed");
    set_prop_val(cxn, "SourcePortNumber", "%u", c.source_port);
    set_prop_val(cxn, "DestinationPortNumber", "%u", c.destination_port);
    set_prop_val(cxn, "SourceIPAddress", "%s", c.source_address.c_str());
    set_prop_val(cxn, "DestinationIPAddress", "%s", c.destination_address.c_str());
    if (c.redirected()) {
        set_prop_val(cxn, "RedirectedDestinationPort", "%u", c.redirected_port);
        set_prop_val(cxn, "RedirectedDestinationIPAddress", "%s", c.redirected_address.c_str());
    } else {
        set_prop_val(cxn, "RedirectedDestinationPort", "%s", "N/A");
        set_prop_val(cxn, "RedirectedDestinationIPAddress", "%s", "N/A");
    }
}

} // namespace

std::uint32_t get_all_sessions(zota_node* lhba, const zota_cmd_addr& a, zota_node* context) {
    std::vector<std::uint8_t> list;
    std::uint32_t s = read_session_ids(a, list);
    if (s != 0) return s;
    std::vector<std::uint32_t> handles = parse_session_ids(list);
    if (handles.empty()) {
        if (zota::walk::named(context, "Target")) return purge_nodes_within(context, "Session");
        return 0;
    }
    // A target's refresh reads only the records no node stands for yet: the
    // target refreshes its own sessions itself, and the other targets'
    // sessions are theirs to refresh. Read for each target, they made a
    // refresh of a logical HBA's targets quadratic in its sessions.
    std::unordered_set<std::uint32_t> known;
    if (zota::walk::named(context, "Target"))
        for (zota_node* t : instances(lhba, "Target"))
            for (zota_node* node : instances(t, "Session"))
                if (const auto* r = zota_record_as<zota_session_record>(node);
                    r && r->port == a.port)
                    known.insert(r->handle);
    // One session that cannot be loaded keeps none of the others out: the
    // load goes on, and its last failure (recorded) is what it returns.
    std::uint32_t failure = 0;
    for (std::uint32_t handle : handles) {
        if (known.contains(handle)) continue;
        std::vector<std::uint8_t> raw;
        s = read_session(a, handle, raw);
        if (s == st::kSessionGone) continue; // ended between the list and now
        if (s == kZotaStatusPortsChanged) return s;
        if (s != 0) {
            failure = s;
            continue;
        }
        std::optional<SessionRecord> rec = parse_session_record(raw);
        if (!rec) {
            failure = fail_with(st::kGetSession);
            continue;
        }
        rec->handle = handle;
        zota_node* target = find_target(lhba, rec->target_name.c_str());
        if (target == nullptr) {
            // Its target is one the target load left out (and logged).
            pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING,
                   "%s: session %u not shown: its target %s is not shown\n", __func__, handle,
                   rec->target_name.c_str());
            continue;
        }
        // A target's refresh answers for its own sessions: another target's
        // session that cannot be shown is logged, not this refresh's failure.
        const bool answers_for = target == context || !zota::walk::named(context, "Target");
        for (std::size_t i = 0; i < rec->connections.size(); ++i)
            if (std::uint32_t e = load_entry(target, a, *rec, i); e != 0 && answers_for)
                failure = e;
    }
    return failure;
}

std::uint32_t get_session_attribs(std::uint32_t port, std::uint32_t domain,
                                  std::uint32_t port_number, zota_node* session,
                                  std::uint32_t /*mode*/) {
    const auto* record = zota_record_as<zota_session_record>(session);
    if (record == nullptr) return fail_with(st::kFailed);
    zota_cmd_addr a{port, domain, port_number};
    std::vector<std::uint8_t> raw;
    std::uint32_t s = read_session(a, record->handle, raw);
    if (s != 0) return s;
    std::optional<SessionRecord> rec = parse_session_record(raw);
    if (!rec) return fail_with(st::kGetSession);
    // The session's connections that have a node (a session holds one): a
    // further connection of a multi-connection session has none, and must not
    // make the whole session unreadable. No node for any of them is a fault.
    bool matched = rec->connections.empty();
    for (const ConnectionEntry& c : rec->connections) {
        zota_node* cxn = nullptr;
        for (zota_node* n : instances(session, "Connection")) {
            const auto* cr = zota_record_as<zota_connection_record>(n);
            if (cr && cr->connection_id == c.id) cxn = n;
        }
        if (cxn == nullptr) continue;
        set_connection(cxn, c);
        matched = true;
    }
    if (!matched) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Invalid connection node.\n", __func__);
        return fail_with(st::kFailed);
    }
    set_session_identity(session, *rec, domain);
    return 0;
}

std::uint32_t get_eto_prop(std::uint32_t port, std::uint32_t domain, std::uint32_t port_number,
                           zota_node* target, std::uint32_t /*mode*/) {
    std::vector<zota_node*> sessions = instances(target, "Session");
    if (sessions.empty()) return st::kFailed;
    const auto* record = zota_record_as<zota_session_record>(sessions.front());
    if (record == nullptr) return st::kFailed;
    std::vector<std::uint8_t> config;
    std::uint32_t s = read_session_config({port, domain, port_number}, record->handle, config);
    if (s != 0) return s;
    if (config.size() < zota::wire::kSsnCfgEto + 4) return fail_with(st::kGetSessionConfig);
    set_prop_val(target, "ETO", "%u", zota::le::u32(config, zota::wire::kSsnCfgEto));
    return 0;
}
