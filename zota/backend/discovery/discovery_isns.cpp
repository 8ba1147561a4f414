// The iSNS server of a port and the discovery parameters: a static server
// configured and deleted, a server learnt through DHCP, and iSNS discovery
// turned on and off. Every write of the discovery record starts from the
// record as the firmware holds it and changes only the fields it means to:
// the servers and flags no write names are never wiped.
#include "common/le.h"
#include "zota/backend/discovery/discovery.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/validators.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

namespace st = zota::status;
namespace w = zota::wire;
namespace le = zota::le;
using namespace zota::login;
using zota::iscsi::DiscoveryParams;
using zota::walk::instances;

// Used when the caller leaves the port parameter empty.
constexpr const char* kDefaultIsnsPort = "3205";

// The logical HBA whose domain the node's commands carry.
zota_node* logical_hba_of(zota_node* node) {
    // The domain comes from the node's command address and is matched against each LogicalHBA's
    // instance number; null when none matches, which put_initiator_name turns into a failure.
    zota_node* phba = zota::walk::ancestor(node, "iSCSIPhysicalHBA");
    const std::uint32_t domain = zota_cmd_addr_of(node).domain;
    for (zota_node* l : instances(phba, "LogicalHBA"))
        if (zota::walk::instance_number(l) == domain) return l;
    return nullptr;
}

// Puts the logical HBA's initiator name into the record.
std::uint32_t put_initiator_name(zota_node* lhba, DiscoveryParams& params) {
    char name[kValueBytes] = {};
    // A missing logical HBA or an unreadable initiator name fails before anything is written to
    // the firmware.
    if (lhba == nullptr || get_initiator_name(lhba, name) != 0)
        return keep_or_fail(st::kFailed, st::kFailed);
    // Every write in this file puts the initiator name into the record before sending it.
    le::put_text(params, w::kDiscInitiatorName, w::kIscsiNameBytes, name);
    return 0;
}

// Sets first, then clears, so a bit named in both ends cleared: flags 0b0110 with set 0b0001 and
// clear 0b0100 give 0b0011. Returns the new flags.
std::uint32_t set_flags(DiscoveryParams& params, std::uint32_t set, std::uint32_t clear) {
    std::uint32_t flags = (le::u32(params, w::kDiscFlags) | set) & ~clear;
    le::put_u32(params, w::kDiscFlags, flags);
    return flags;
}

// Reloads the iSNS node's servers through get_all_isns for the port and domain that the node's
// commands carry.
std::uint32_t rebuild_server_node(zota_node* isns) {
    zota_node* phba = zota::walk::ancestor(isns, "iSCSIPhysicalHBA");
    const zota_cmd_addr a = zota_cmd_addr_of(isns);
    return get_all_isns(phba, a.port, a.domain, a.port_number, isns);
}

// Callers edit this copy and write it back, so only the fields they change are altered.
std::uint32_t get_discovery_params(zota_node* isns, DiscoveryParams& params) {
    return zota::iscsi::read_discovery_params(zota_cmd_addr_of(isns), params);
}

} // namespace

// params[0] is the server's IPv4 address and params[1] its port. The server always goes into entry
// 0: the count is raised to 1 only when it was 0, so a larger count stays and entry 0 is replaced.
// Static mode is set and DHCP mode cleared.
std::uint32_t do_ConfigureiSNSServer(zota_node* isns, zota_node*, zota_params& params) {
    std::array<std::uint8_t, 4> ip{};
    if (validateIPAddress(params[0], ip, kIpModeHost) != 1) return fail_with(st::kInvalidValue);
    auto port = port_number(*params[1] ? params[1] : kDefaultIsnsPort);
    if (!port) return fail_with(st::kInvalidValue);
    // The parsed port goes back into the parameters as decimal text, so the caller sees the value
    // that was used.
    put_slot(params, 1, std::to_string(*port), kParamBytes);
    DiscoveryParams record{};
    if (std::uint32_t s = get_discovery_params(isns, record); s != 0) return s;
    if (le::u32(record, w::kDiscIsnsCount) == 0) le::put_u32(record, w::kDiscIsnsCount, 1);
    const std::size_t e = w::isns_entry(0);
    le::put_u8(record, e + w::kIsnsEntAddrType, w::kIsnsAddrTypeIpv4);
    w::put_ipv4(record, e + w::kIsnsEntAddress, ip);
    le::put_u16(record, e + w::kIsnsEntPort, *port);
    if (std::uint32_t s = put_initiator_name(logical_hba_of(isns), record); s != 0) return s;
    set_flags(record, w::kDiscIsnsStatic, w::kDiscIsnsDhcp);
    // Cleared so that, on success, the only last status left is the unreachable notice set below.
    zota_clear_last_status();
    std::uint32_t s = zota::iscsi::write_discovery_params(zota_cmd_addr_of(isns), record);
    // An unreachable server is kept all the same: the operator is told.
    if (s == st::kDestinationUnreachable)
        zota_set_last_status(st::kDestinationUnreachable, nullptr);
    else if (s != 0)
        return fail_with(st::kSetDiscoveryParams);
    // A failed reload after a successful write still fails the action, although the firmware
    // already holds the new server.
    if (std::uint32_t r = rebuild_server_node(isns); r != 0) return keep_or_fail(r, st::kFailed);
    signature(isns);
    return 0;
}

// The server is chosen by the instance number in the parameters; that number is also its entry
// index in the record.
std::uint32_t do_DeleteiSNSServer(zota_node* isns, zota_node*, zota_params& params) {
    zota_node* server = numbered(isns, "iSNSServer", params);
    if (server == nullptr) return fail_with(st::kInvalidInstance);
    const std::uint32_t index = zota::walk::instance_number(server);
    DiscoveryParams record{};
    if (std::uint32_t s = get_discovery_params(isns, record); s != 0) return s;
    const std::uint32_t count = le::u32(record, w::kDiscIsnsCount);
    // The count never wraps below zero, and the entries after the deleted one
    // move up so that the count still covers the servers that stay.
    if (index < w::kDiscIsnsMaxServers) {
        const std::size_t from = w::isns_entry(index);
        const std::size_t end = w::isns_entry(w::kDiscIsnsMaxServers);
        std::copy(record.begin() + static_cast<std::ptrdiff_t>(from + w::kDiscIsnsEntryBytes),
                  record.begin() + static_cast<std::ptrdiff_t>(end),
                  record.begin() + static_cast<std::ptrdiff_t>(from));
        std::fill(record.begin() + static_cast<std::ptrdiff_t>(end - w::kDiscIsnsEntryBytes),
                  record.begin() + static_cast<std::ptrdiff_t>(end), 0);
    }
    le::put_u32(record, w::kDiscIsnsCount, count > 0 ? count - 1 : 0);
    if (std::uint32_t s = put_initiator_name(logical_hba_of(isns), record); s != 0) return s;
    // Deleting a server also leaves the record in static mode with DHCP cleared.
    set_flags(record, w::kDiscIsnsStatic, w::kDiscIsnsDhcp);
    std::uint32_t s = zota::iscsi::write_discovery_params(zota_cmd_addr_of(isns), record);
    // After a failed write the record is read again: when the firmware now reports no servers, the
    // deletion counts as done and the node is removed; otherwise the action fails.
    if (s != 0) {
        DiscoveryParams now{};
        if (std::uint32_t r = get_discovery_params(isns, now); r != 0) return r;
        if (le::u32(now, w::kDiscIsnsCount) != 0)
            return fail_with(s == st::kDestinationUnreachable ? st::kDestinationUnreachable
                                                              : st::kSetDiscoveryParams);
    }
    delete_node(server);
    signature(isns);
    zota_clear_last_status();
    return 0;
}

// For each logical HBA of the physical HBA in turn: set DHCP mode, clear static mode, write the
// record and reload the servers. The first read, write or reload failure stops the loop, and the
// logical HBAs already written keep their change. An unreachable server is recorded as the last
// status and the loop goes on.
std::uint32_t do_DiscoveryiSNSThruDHCP(zota_node* isns, zota_node*, zota_params&) {
    zota_node* phba = zota::walk::ancestor(isns, "iSCSIPhysicalHBA");
    zota_clear_last_status();
    for (zota_node* lhba : instances(phba, "LogicalHBA")) {
        const zota_cmd_addr a = zota_cmd_addr_of(lhba);
        DiscoveryParams record{};
        if (std::uint32_t s = zota::iscsi::read_discovery_params(a, record); s != 0) return s;
        set_flags(record, w::kDiscIsnsDhcp, w::kDiscIsnsStatic);
        if (std::uint32_t s = put_initiator_name(lhba, record); s != 0) return s;
        std::uint32_t s = zota::iscsi::write_discovery_params(a, record);
        if (s == st::kDestinationUnreachable)
            zota_set_last_status(st::kDestinationUnreachable, nullptr);
        else if (s != 0)
            return fail_with(st::kSetDiscoveryParams);
        if (std::uint32_t r = get_all_isns(phba, a.port, a.domain, a.port_number, isns); r != 0)
            return keep_or_fail(r, st::kFailed);
    }
    signature(isns);
    return 0;
}

// The property's parent is the iSNS node. Any operation but a set reports "Yes" or "No" from the
// enabled flag, both in iSNSEnabled and in value.
std::uint32_t handle_discoveryparams(zota_node* property, char* value, std::uint32_t operation) {
    zota_node* isns = property ? property->parent : nullptr;
    if (isns == nullptr || value == nullptr) return fail_with(st::kFailed);
    DiscoveryParams record{};
    if (std::uint32_t s = get_discovery_params(isns, record); s != 0) return s;
    const bool on = (le::u32(record, w::kDiscFlags) & w::kDiscIsnsEnabled) != 0;
    if (operation != ZOTA_PROP_SET) {
        set_prop_val(isns, "iSNSEnabled", "%s", on ? "Yes" : "No");
        std::snprintf(value, kValueBytes, "%s", on ? "Yes" : "No");
        return 0;
    }
    // Only "Yes" enables; any other text disables. Already enabled with "Yes" returns without
    // writing, but "No" is written even when already disabled.
    const bool want = same(value, "Yes");
    if (want && on) return 0;
    if (want)
        set_flags(record, w::kDiscIsnsEnabled, 0);
    else
        set_flags(record, 0, w::kDiscIsnsEnabled);
    if (std::uint32_t s = put_initiator_name(logical_hba_of(isns), record); s != 0) return s;
    std::uint32_t s = zota::iscsi::write_discovery_params(zota_cmd_addr_of(isns), record);
    // An unreachable server still counts as written, as in the other writes of this file.
    if (s != 0 && s != st::kDestinationUnreachable) return fail_with(st::kSetDiscoveryParams);
    set_prop_val(isns, "iSNSEnabled", "%s", want ? "Yes" : "No");
    signature(isns);
    return 0;
}
