// Targets, LUNs and the iSNS server from the firmware.
#include "zota/backend/iscsi/iscsi_targets.h"

#include "common/le.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/transport.h"
#include "zota/schema/builders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <strings.h>

namespace {

namespace st = zota::status;
using namespace zota::iscsi;
using zota::walk::cached;
using zota::walk::child;
using zota::walk::instances;

constexpr std::size_t kMaxAddressChars = 15;

void clear(zota_params& p) {
    std::memset(p, 0, sizeof p);
}

// The discovery parameters written back with the logical HBA's initiator
// name. Built from the record just read: a zeroed record would clear a
// configured iSNS server on every load.
std::uint32_t publish_initiator_name(zota_node* lhba, const zota_cmd_addr& a, bool* unreachable) {
    DiscoveryParams params{};
    std::uint32_t s = read_discovery_params(a, params);
    if (s != 0) return s;
    char name[kValueBytes] = {};
    s = get_initiator_name(lhba, name);
    if (s != 0) return s;
    zota::le::put_text(params, zota::wire::kDiscInitiatorName, zota::wire::kIscsiNameBytes, name);
    s = write_discovery_params(a, params);
    *unreachable = s == st::kDestinationUnreachable;
    if (s != 0 && !*unreachable) return fail_with(st::kSetDiscoveryParams);
    return 0;
}

// Adds the record's portals that the target lacks, noting each new one for
// the saved targets. A target holds a bounded number of portals: the ones
// past the bound are left out (logged) and the target keeps those that fit.
// False when a portal could not be made for any other reason; the portals
// made before it stay, and are noted.
bool add_portals(zota_node* target, const TargetRecord& t, std::vector<zota_new_portal>& saved) {
    bool ok = true;
    bool stopped = false;
    std::size_t left_out = 0;
    for (const PortalGroup& g : t.groups) {
        const std::string tag = std::to_string(g.tag);
        for (const Portal& p : g.portals) {
            const std::string port = std::to_string(p.port);
            if (find_target_portal(target, p.address.c_str(), port.c_str()) != nullptr) continue;
            if (!stopped &&
                setup_portal(target, p.address.c_str(), port.c_str(), tag.c_str()) != nullptr) {
                saved.push_back({target, p.address, p.port});
                continue;
            }
            if (!stopped) ok = zota::walk::full(target, "TargetPortal");
            stopped = true;
            ++left_out;
        }
    }
    if (left_out != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "%s: %zu portals of target %s not shown: %s\n",
               __func__, left_out, t.name.c_str(),
               ok ? "the target holds no more portals" : "a portal could not be made");
    return ok;
}

// Whether a target that setup_target did not make is one the hierarchy
// cannot hold (a name the name check refuses, or no room for another target)
// rather than a failure of the load.
bool cannot_be_shown(std::uint32_t code) {
    return code == st::kInvalidIscsiName || code == st::kMaxTargets;
}

// The last status as it stood before a step whose own status is logged, not
// reported: a target left out must not be what the caller of a load that
// succeeded reads.
class KeptStatus {
  public:
    KeptStatus() { zota_get_last_status(&code_, text_); }
    void restore() const { zota_set_last_status(code_, text_); }

  private:
    std::uint32_t code_ = 0;
    char text_[kLastStatusBytes] = {};
};

} // namespace

std::uint32_t get_all_targets(zota_node* lhba, const zota_cmd_addr& a, bool discovered) {
    bool unreachable = false;
    std::uint32_t s = publish_initiator_name(lhba, a, &unreachable);
    if (s != 0) return s;
    std::vector<std::uint8_t> list;
    s = read_target_ids(a, discovered && !unreachable ? 1 : 0, list);
    if (s != 0) return s;
    zota_node* add_target = internal_get_node(lhba, "AddTarget", NODE_ACTION);
    bool failed = false;
    // The new portals' lines are saved together once every target is built.
    std::vector<zota_new_portal> saved;
    // Every new target of the port shows the port's default timeout: read once.
    std::optional<std::uint32_t> default_eto;
    for (std::uint32_t id : parse_target_ids(list)) {
        std::vector<std::uint8_t> raw;
        s = read_target(a, id, raw);
        if (s != 0) return s;
        std::optional<TargetRecord> t = parse_target_record(raw);
        if (!t) return fail_with(st::kGetTarget);
        zota_params params;
        clear(params);
        std::snprintf(params[0], kParamBytes, "%s", t->name.c_str());
        if (!t->groups.empty() && !t->groups.front().portals.empty()) {
            const Portal& first = t->groups.front().portals.front();
            std::snprintf(params[1], kParamBytes, "%.*s", static_cast<int>(kMaxAddressChars),
                          first.address.c_str());
            std::snprintf(params[2], kParamBytes, "%u", first.port);
        }
        if (!default_eto && find_target(lhba, t->name.c_str()) == nullptr)
            default_eto = read_default_eto(a);
        const KeptStatus before;
        zota_clear_last_status();
        zota_node* target =
            setup_target(lhba, t->name.c_str(), lhba, add_target, &params, discovered, default_eto);
        if (target == nullptr) target = find_target(lhba, t->name.c_str());
        if (target == nullptr) {
            std::uint32_t code = 0;
            char why[kLastStatusBytes] = {};
            zota_get_last_status(&code, why);
            // One target the hierarchy cannot hold hides nothing else: the
            // other targets, and every session of theirs, still load.
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: target %u (%s) not shown: %s\n", __func__, id,
                   t->name.c_str(), why[0] ? why : "it could not be made");
            if (cannot_be_shown(code)) {
                before.restore();
                continue;
            }
            failed = true;
            continue;
        }
        before.restore();
        if (!add_portals(target, *t, saved)) failed = true;
    }
    add_targets_into_file(lhba, saved);
    return failed ? st::kFailed : 0;
}

std::uint32_t get_all_luns(zota_node* target, bool* changed) {
    if (changed) *changed = false;
    // The LUN nodes as they stand: (LUN, session handle) in instance order.
    std::vector<zota_lun_record> standing;
    for (zota_node* lun : instances(target, "LUN")) {
        const auto* r = zota_record_as<zota_lun_record>(lun);
        if (r == nullptr) return fail_with(st::kFailed);
        standing.push_back(*r);
    }
    std::vector<zota_node*> sessions = instances(target, "Session");
    if (sessions.empty()) {
        if (std::uint32_t s = purge_nodes_within(target, "LUN"); s != 0) return s;
        return st::kNoSession;
    }
    // What every session reports now, in the order the nodes are made. A
    // session whose answer did not come (the command failed, or the target
    // answered with a check condition) keeps the LUNs it had: only an answer
    // replaces them. A session that is closed, or no longer there, is one.
    std::vector<zota_lun_record> reported;
    std::size_t failed = 0;
    bool full = false;
    const zota_cmd_addr base = zota_cmd_addr_of(target);
    // False once the target holds as many LUNs as it can.
    const auto add = [&](const zota_lun_record& r) {
        if (reported.size() == zota::wire::kMaxLunsPerTarget) {
            full = true;
            return false;
        }
        reported.push_back(r);
        return true;
    };
    for (zota_node* session : sessions) {
        const char* state = cached(session, "SessionStatus");
        if (state &&
            (::strcasecmp(state, "Closed") == 0 || ::strcasecmp(state, "Login Failed") == 0))
            continue;
        const auto* rec = zota_record_as<zota_session_record>(session);
        if (rec == nullptr) return fail_with(st::kFailed);
        std::vector<std::uint8_t> data;
        std::uint32_t s = fetch_report_luns({rec->port, base.domain, base.port_number},
                                            rec->handle & 0xFFFF, data);
        if (s == kZotaStatusPortsChanged) return s;
        if (s != 0) {
            ++failed;
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Failed to scan LUNs for Session%u.\n",
                   zota::walk::instance_number(session));
            for (const zota_lun_record& r : standing)
                if (r.session_handle == rec->handle && !add(r)) break;
            if (full) break;
            continue;
        }
        for (std::uint64_t lun : parse_report_luns(data, zota::wire::kMaxLunsPerTarget))
            if (!add({0, lun, rec->handle})) break;
        if (full) break;
    }
    if (failed != 0) zota_set_last_status(st::kLunInfo, nullptr);
    const auto same_lun = [](const zota_lun_record& a, const zota_lun_record& b) {
        return a.lun == b.lun && a.session_handle == b.session_handle;
    };
    const std::set<std::uint64_t> before = [&] {
        std::set<std::uint64_t> luns;
        for (const zota_lun_record& r : standing)
            luns.insert(r.lun);
        return luns;
    }();
    // Nothing changed: the nodes, their tags and whatever a client holds of
    // them stay.
    if (std::equal(standing.begin(), standing.end(), reported.begin(), reported.end(), same_lun))
        return failed ? st::kLunInfo : 0;

    if (std::uint32_t s = purge_nodes_within(target, "LUN"); s != 0) return s;
    zota_node* rescan = internal_get_node(target, "ReScanLUNS", NODE_ACTION);
    zota_params params;
    clear(params);
    std::size_t found = 0;
    bool any_new = false;
    for (const zota_lun_record& r : reported) {
        bool first = found == 0;
        zota_node* node = initialize_LUN(target, first ? target : nullptr, first ? rescan : nullptr,
                                         first ? &params : nullptr);
        if (node == nullptr || zota_attach_new_record(node, r) == nullptr) {
            if (node) delete_node(node);
            full = true;
            break;
        }
        ++found;
        any_new = any_new || before.count(r.lun) == 0;
    }
    if (full)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "%s: %zu LUN nodes, the most a target holds\n",
               __func__, found);
    // One verdict over every session, not the last one's alone.
    if (changed) *changed = any_new || found != standing.size();
    return failed ? st::kLunInfo : 0;
}

std::uint32_t get_all_isns(zota_node* /*phba*/, std::uint32_t port, std::uint32_t domain,
                           std::uint32_t port_number, zota_node* isns) {
    DiscoveryParams params{};
    std::uint32_t s = read_discovery_params({port, domain, port_number}, params);
    if (s != 0) return s;
    std::optional<IsnsServer> server = parse_isns_server(params);
    std::vector<zota_node*> existing = instances(isns, "iSNSServer");
    if (!server || !server->configured) return purge_nodes_within(isns, "iSNSServer");
    const std::string port_text = std::to_string(server->port);
    if (!existing.empty()) {
        const char* a = cached(existing.front(), "IPAddress");
        const char* p = cached(existing.front(), "PortNumber");
        if (a && p && server->address == a && port_text == p) return 0;
        if (std::uint32_t d = purge_nodes_within(isns, "iSNSServer"); d != 0) return d;
    }
    zota_params slots;
    clear(slots);
    std::snprintf(slots[0], kParamBytes, "%s", server->address.c_str());
    std::snprintf(slots[1], kParamBytes, "%s", port_text.c_str());
    zota_node* action = internal_get_node(isns, "ConfigureiSNSServer", NODE_ACTION);
    zota_node* node = initialize_iSNSServer(isns, isns, action, &slots);
    if (node == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "isns_server_node is not created.\n");
        return st::kFailed;
    }
    set_prop_val(node, "IPAddress", "%s", server->address.c_str());
    set_prop_val(node, "PortNumber", "%s", port_text.c_str());
    return 0;
}
