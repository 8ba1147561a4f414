// The erase of an iSCSI port's configuration, built from the actions that
// change each piece (route, gateway, portal, target, option and CHAP
// deletions), so the firmware, the hierarchy and the host files change
// together, piece by piece, as they do for an operator.
//
// Order matters: every check comes first (a refusal must find the port as it
// was, routes included: deleting them cuts the paths that open sessions use),
// then the port-wide steps once, then each logical HBA.
#include "zota/backend/iscsi/iscsi_erase.h"

#include "common/le.h"
#include "zota/backend/backend.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/backend/shared/replay.h"
#include "zota/backend/tcpip/tcpip.h"
#include "zota/backend/tcpip/tcpip_actions.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/handlers.h"

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace st = zota::status;
namespace ns = zota::nic_status;
namespace wire = zota::wire;
namespace le = zota::le;
using zota::walk::child;
using zota::walk::instances;

constexpr std::size_t kMacQueryBytes = 72;

zota_node* action_of(zota_node* group, const char* name) {
    return group ? internal_get_node(group, name, NODE_ACTION) : nullptr;
}

std::uint32_t missing(const char* what) {
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: %s is missing\n", "do_EraseConfiguration", what);
    return fail_with(st::kFailed);
}

// Parameter slot 0 set to an instance number, the others empty.
void number_slot(zota_params& p, std::uint32_t number) {
    for (auto& slot : p)
        slot[0] = '\0';
    std::snprintf(p[0], kParamBytes, "%u", number);
}

// What an erase touches, found and checked before anything changes.
struct Plan {
    zota_node* phba = nullptr;
    zota_node* tcpip = nullptr;
    zota_node* routes = nullptr;
    zota_node* isns = nullptr;
    bool whole_port = true;
    std::vector<zota_node*> lhbas; // those to erase, lowest number first
};

// 1 with status 40 when a logical HBA has a session. The firmware decides,
// not the tree: a session the tree has not seen yet refuses the erase (and
// is brought into the tree, so the operator sees what to log out), and a
// session node whose session has ended is dropped instead of refusing. A
// firmware that cannot be asked refuses with the read's status.
std::uint32_t refuse_for_sessions(const std::vector<zota_node*>& lhbas) {
    for (zota_node* lhba : lhbas) {
        const zota_cmd_addr a = zota_cmd_addr_of(lhba);
        std::vector<std::uint8_t> list;
        if (std::uint32_t s = zota::iscsi::read_session_ids(a, list); s != 0) return s;
        for (std::uint32_t handle : zota::iscsi::parse_session_ids(list)) {
            std::vector<std::uint8_t> record;
            std::uint32_t s = zota::iscsi::read_session(a, handle, record);
            if (s == st::kSessionGone) continue; // ended between the list and now
            if (s != 0) return s;
            get_all_sessions(lhba, a, lhba);
            return fail_because(st::kSessionsPresent);
        }
    }
    for (zota_node* lhba : lhbas)
        for (zota_node* target : instances(lhba, "Target")) {
            if (instances(target, "Session").empty()) continue;
            get_all_sessions(lhba, zota_cmd_addr_of(lhba), target);
            if (!instances(target, "Session").empty()) return fail_because(st::kSessionsPresent);
        }
    return 0;
}

// The logical HBA's own groups and actions the erase runs.
std::uint32_t check_logical_hba(zota_node* lhba) {
    zota_node* discovery = child(lhba, "Discovery");
    if (discovery == nullptr) return missing("Discovery");
    if (!instances(discovery, "SendTargetPortal").empty()) {
        if (action_of(discovery, "DeleteSendTargetPortal") == nullptr)
            return missing("DeleteSendTargetPortal");
        // The portals cannot go while their deletion is not built: say so
        // before anything else goes.
        if (zota_find_action_handler("do_DeleteSendTargetPortal") == nullptr ||
            zota_is_default_handler("do_DeleteSendTargetPortal"))
            return fail_with(st::kNotImplemented);
    }
    if (action_of(lhba, "DeleteTarget") == nullptr) return missing("DeleteTarget");
    zota_node* options = child(lhba, "InitiatorLoginOptions");
    if (options == nullptr) return missing("InitiatorLoginOptions");
    zota_node* auth = child(options, "Authentication");
    if (auth == nullptr || action_of(auth, "DeleteCHAP") == nullptr) return missing("DeleteCHAP");
    if (zota::walk::instance_number(lhba) != 0 && child(lhba, "InitiatoriSCSIName") == nullptr)
        return missing("InitiatoriSCSIName");
    return 0;
}

// Finds everything the erase needs and refuses before the first change.
// number is the logical HBA asked for, or 0 for the whole port.
std::uint32_t plan_erase(zota_node* phba, std::uint32_t number, Plan& plan) {
    plan = Plan{};
    plan.phba = phba;
    plan.whole_port = number == 0;
    plan.tcpip = child(child(phba, "Network"), "TCPIPConfiguration");
    if (plan.tcpip == nullptr || zota_record_as<zota_tcpip_record>(plan.tcpip) == nullptr)
        return missing("TCPIPConfiguration");
    char gateway[kValueBytes] = {};
    if (internal_get_property(plan.tcpip, "DefaultGateway", gateway) != 0)
        return keep_or_fail(st::kFailed, st::kFailed);
    const std::vector<zota_node*> all = instances(phba, "LogicalHBA");
    if (all.empty()) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: could not get the node\n",
               "do_EraseConfiguration");
        return fail_with(st::kFailed);
    }
    for (zota_node* lhba : all)
        if (plan.whole_port || zota::walk::instance_number(lhba) == number)
            plan.lhbas.push_back(lhba);
    if (plan.lhbas.empty()) return fail_with(st::kInvalidInstance);
    if (plan.whole_port) {
        plan.routes = child(plan.tcpip, "RouteTable");
        if (plan.routes == nullptr || action_of(plan.routes, "RefreshRouteTableEntry") == nullptr ||
            action_of(plan.routes, "DeleteRouteTableEntry") == nullptr)
            return missing("RouteTable");
        plan.isns = child(phba, "iSNS");
        if (plan.isns == nullptr) return missing("iSNS");
    }
    for (zota_node* lhba : plan.lhbas)
        if (std::uint32_t s = check_logical_hba(lhba); s != 0) return s;
    return refuse_for_sessions(plan.lhbas);
}

// iSNS off and its server nodes gone. The write goes through the property's
// handler unless the firmware already has iSNS off.
std::uint32_t erase_isns(const Plan& plan) {
    zota::iscsi::DiscoveryParams params{};
    const zota_cmd_addr a = zota_cmd_addr_of(plan.lhbas.front());
    if (std::uint32_t s = zota::iscsi::read_discovery_params(a, params); s != 0) return s;
    if ((le::u32(params, wire::kDiscFlags) & wire::kDiscIsnsEnabled) != 0) {
        if (std::uint32_t s = internal_set_property(plan.isns, "iSNSEnabled", "No"); s != 0)
            return keep_or_fail(s, st::kFailed);
    } else {
        zota::files::set_cached(plan.isns, "iSNSEnabled", "No");
    }
    if (std::uint32_t s = purge_nodes_within(plan.isns, "iSNSServer"); s != 0)
        return keep_or_fail(s, st::kFailed);
    return 0;
}

// The port as a whole, made once: its routes, its iSCSI region, its gateway.
std::uint32_t erase_routes(const Plan& plan) {
    if (ZOTA_delete_available_routes(plan.phba) != 0) return keep_or_fail(st::kFailed, st::kFailed);
    return 0;
}

std::uint32_t erase_region(const Plan& plan) {
    const std::uint32_t port = get_port_number(plan.phba);
    const std::uint32_t port_number = get_phba_port_number(plan.phba);
    if (std::uint32_t s =
            zota_erase_region(port, port_number, wire::kProtocolIscsi, wire::kRegionIscsi);
        s != 0) {
        zota_set_last_status(st::kFailed,
                             "Failed to erase the iSCSI configuration of the adapter port.");
        return s;
    }
    return 0;
}

std::uint32_t erase_gateway(const Plan& plan) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(plan.tcpip, p); s != 0)
        return keep_or_fail(s, st::kFailed);
    if (std::uint32_t s = zota_delete_default_gateway(p); s != 0)
        return keep_or_fail(s, st::kFailed);
    return 0;
}

std::uint32_t delete_send_target_portals(zota_node* discovery) {
    zota_action_handler remove = zota_find_action_handler("do_DeleteSendTargetPortal");
    zota_node* action = action_of(discovery, "DeleteSendTargetPortal");
    std::vector<std::uint32_t> numbers;
    for (zota_node* stp : instances(discovery, "SendTargetPortal"))
        numbers.push_back(zota::walk::instance_number(stp));
    for (std::uint32_t n : numbers) {
        zota_params p{};
        number_slot(p, n);
        if (std::uint32_t s = remove(discovery, action, p); s != 0)
            return keep_or_fail(s, st::kFailed);
    }
    return 0;
}

// Targets go as DeleteTarget takes them: with their saved lines and the
// adapter's persistent entries of their sessions.
std::uint32_t delete_targets(zota_node* lhba) {
    zota_node* action = action_of(lhba, "DeleteTarget");
    for (zota_node* target : instances(lhba, "Target")) {
        zota_params p{};
        number_slot(p, zota::walk::instance_number(target));
        if (std::uint32_t s = do_DeleteTarget(lhba, action, p); s != 0)
            return keep_or_fail(s, st::kFailed);
    }
    return 0;
}

// Drops every line of the logical HBA from one host file.
std::uint32_t drop_lines_of(zota::files::File file, zota_node* lhba) {
    zota::files::HbaNames hba;
    if (!zota::files::hba_names(lhba, hba)) return fail_with(st::kFailed);
    auto edit = [&](std::string_view line) {
        zota::files::Edit e;
        if (zota::files::belongs_to(line, hba)) e.kind = zota::files::Edit::Drop;
        return e;
    };
    if (zota::files::rewrite(file, edit) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to get a file lock for %s\n", __func__,
               zota::files::info(file).temp);
        return keep_or_fail(st::kFailed, st::kFailed);
    }
    return 0;
}

// The initiator's login options back to their defaults; the digest levels
// first, so no digest is ever "None" under a "Preferred" level half way.
std::uint32_t reset_login_options(zota_node* lhba) {
    struct Value {
        const char* property;
        const char* value;
    };
    static constexpr Value kDefaults[] = {
        {"HeaderParam", "Prohibited"}, {"DataParam", "Prohibited"}, {"InitialR2T", "Yes"},
        {"ImmediateData", "Yes"},      {"HeaderDigest", "None"},    {"DataDigest", "None"},
    };
    zota_node* options = child(lhba, "InitiatorLoginOptions");
    for (const Value& v : kDefaults)
        if (std::uint32_t s = internal_set_property(options, v.property, v.value); s != 0)
            return keep_or_fail(s, st::kFailed);
    zota_node* auth = child(options, "Authentication");
    zota_params none{};
    if (std::uint32_t s = do_DeleteCHAP(auth, action_of(auth, "DeleteCHAP"), none); s != 0)
        return keep_or_fail(s, st::kFailed);
    return 0;
}

// A logical HBA after the first gets its default name again and is
// switched off.
std::uint32_t reset_name(zota_node* lhba) {
    const std::uint32_t number = zota::walk::instance_number(lhba);
    std::array<std::uint8_t, kMacQueryBytes> query{};
    le::put_u8(query, wire::kMacQuerySelect0, 0);
    le::put_u8(query, wire::kMacQuerySelect1, 1);
    if (ioctl_get_mac_query(get_port_number(lhba), query, 0, get_phba_port_number(lhba),
                            wire::kProtocolIscsi) != 0)
        return fail_with(st::kFailed, "Could not read the MAC address of the port.");
    const std::string name = zota_default_initiator_name(
        std::span<const std::uint8_t, 6>(query.data() + wire::kMacQueryAddress, 6), number);
    zota_node* names = child(lhba, "InitiatoriSCSIName");
    if (internal_set_property(names, "InitiatoriSCSIName", name.c_str()) != 0 ||
        internal_set_property(names, "InitiatorAlias", "") != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "Failed at setting InitiatoriSCSIName for LogicalHBA%d \n", number);
        return keep_or_fail(st::kFailed, st::kFailed);
    }
    if (std::uint32_t s = write_logical_hba_enabled(lhba, "False"); s != 0)
        return keep_or_fail(s, st::kFailed);
    return 0;
}

// The logical HBA's discovery, targets and saved lines. The targets' nodes
// go whatever the firmware kept of them, and so do the SendTargets portal
// lines no node stood for.
std::uint32_t erase_discovery_and_targets(zota_node* lhba) {
    zota_node* discovery = child(lhba, "Discovery");
    if (std::uint32_t s = delete_send_target_portals(discovery); s != 0) return s;
    if (std::uint32_t s = delete_targets(lhba); s != 0) return s;
    if (std::uint32_t s = purge_nodes_within(lhba, "Target"); s != 0)
        return keep_or_fail(s, st::kFailed);
    if (std::uint32_t s = purge_nodes_within(discovery, "SendTargetPortal"); s != 0)
        return keep_or_fail(s, st::kFailed);
    if (std::uint32_t s = erase_targets_from_file(lhba); s != 0) return s;
    return drop_lines_of(zota::files::File::SendTargetPortals, lhba);
}

// One step of an erase, for the account of how far it got.
struct EraseStep {
    std::function<std::uint32_t()> run;
};

// The erase's steps in order: the port's own (when the whole port is
// erased), then each logical HBA's, then the signature.
std::vector<EraseStep> erase_steps(const Plan& plan) {
    std::vector<EraseStep> steps;
    if (plan.whole_port) {
        steps.push_back({[&plan] { return erase_routes(plan); }});
        steps.push_back({[&plan] { return erase_region(plan); }});
        steps.push_back({[&plan] { return erase_gateway(plan); }});
        steps.push_back({[&plan] { return erase_isns(plan); }});
    }
    for (zota_node* lhba : plan.lhbas) {
        steps.push_back({[lhba] { return erase_discovery_and_targets(lhba); }});
        steps.push_back({[lhba] { return reset_login_options(lhba); }});
        if (zota::walk::instance_number(lhba) != 0)
            steps.push_back({[lhba] { return reset_name(lhba); }});
    }
    // The host no longer configured this adapter: the next start-up starts
    // from the adapter's names, not the host's file.
    steps.push_back({[&plan] {
        if (set_config_sign(get_port_number(plan.phba), 0, get_kx_instance(plan.phba)) != 0)
            return fail_with(st::kFailed,
                             "Could not write the configuration signature of the adapter.");
        return std::uint32_t{0};
    }});
    return steps;
}

// A step that failed leaves the steps before it done and the rest not: the
// caller is told so beside the step's own reason, and that the same erase
// completes it (every step finds what is left and takes only that).
void say_erase_stopped(std::size_t done, std::size_t total) {
    std::uint32_t code = 0;
    char text[kLastStatusBytes] = {};
    zota_get_last_status(&code, text);
    std::string said = text[0] != '\0' ? std::string(text) : zota_status_text(code);
    if (!said.empty() && said.back() != ' ') said += ' ';
    said += "The erase stopped after step " + std::to_string(done) + " of " +
            std::to_string(total) + "; run it again to complete.";
    zota_set_last_status(code != 0 ? code : st::kFailed, said.c_str());
}

// The number slot 0 names: empty is 0 (the whole port).
bool instance_asked(const zota_params& params, std::uint32_t& number) {
    if (params[0][0] == '\0') {
        number = 0;
        return true;
    }
    auto n = zota::files::parse_number(params[0], 0xFFFFFFFEu);
    if (!n) return false;
    number = *n;
    return true;
}

} // namespace

std::uint32_t ZOTA_delete_available_routes(zota_node* phba) {
    zota_node* table = child(child(child(phba, "Network"), "TCPIPConfiguration"), "RouteTable");
    zota_node* refresh = action_of(table, "RefreshRouteTableEntry");
    if (table == nullptr) return fail_with(st::kFailed);
    if (refresh == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: Failed to get RefreshRouteTableEntry action node\n", __func__);
        return fail_with(st::kFailed);
    }
    zota_params none{};
    if (do_RefreshRouteTableEntry(table, refresh, none) != 0)
        return keep_or_fail(st::kFailed, st::kFailed);
    zota_node* remove = action_of(table, "DeleteRouteTableEntry");
    std::size_t before = 0;
    for (bool first = true;; first = false) {
        const std::vector<zota_node*> entries = instances(table, "RouteTableEntry");
        if (entries.empty()) return 0;
        // The firmware keeps a route it says it deleted: another pass would
        // find it again, for ever, under the library lock.
        if (!first && entries.size() >= before) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: %zu route(s) stay after deletion\n", __func__,
                   entries.size());
            return fail_with(st::kRouteEntryFailed);
        }
        before = entries.size();
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:count = %d\n", __func__, static_cast<int>(before));
        if (remove == nullptr) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
                   "%s: Failed to get DeleteRouteTableEntry action node\n", __func__);
            return fail_with(st::kFailed);
        }
        std::vector<std::uint32_t> numbers;
        for (zota_node* e : entries)
            numbers.push_back(zota::walk::instance_number(e));
        for (std::uint32_t n : numbers) {
            // Each deletion reloads the table: an entry the reload already
            // dropped (the firmware deleted its route with another) is
            // deleted, not a wrong instance number.
            char name[kNameBytes];
            std::snprintf(name, sizeof name, "RouteTableEntry%u", n);
            if (child(table, name) == nullptr) continue;
            zota_params p{};
            number_slot(p, n);
            if (do_DeleteRouteTableEntry(table, remove, p) != 0)
                return keep_or_fail(st::kFailed, st::kFailed);
        }
    }
}

std::uint32_t erase_targets_from_file(zota_node* lhba) {
    return drop_lines_of(zota::files::File::SavedTargets, lhba);
}

std::uint32_t zota_iscsi_erase_ready(zota_node* phba) {
    Plan plan;
    return plan_erase(phba, 0, plan);
}

std::uint32_t do_EraseConfiguration(zota_node* phba, zota_node*, zota_params& params) {
    if (vm_flag == 1) return fail_because(ns::kVirtualFunction);
    std::uint32_t number = 0;
    if (!instance_asked(params, number)) return fail_with(st::kInvalidInstance);
    Plan plan;
    if (std::uint32_t s = plan_erase(phba, number, plan); s != 0) return s;
    const std::vector<EraseStep> steps = erase_steps(plan);
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (std::uint32_t s = steps[i].run(); s != 0) {
            say_erase_stopped(i, steps.size());
            return s;
        }
    zota_node* adapter = phba->parent;
    for (zota_node* port : instances(adapter, "iSCSIPhysicalHBA"))
        if (backend_special_persistance(nullptr, port) != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: TCP/IP state not recorded\n", __func__);
    zota_set_last_status(ns::kErased, nullptr);
    return st::kOk;
}

void zota_register_iscsi_erase_handlers() {
    zota_register_action_handler("do_EraseConfiguration", do_EraseConfiguration);
}
