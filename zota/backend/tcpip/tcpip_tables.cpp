// The tables of an iSCSI port's stack, static routes and ARP entries, and
// ping. Every change reloads its table from the firmware, so the nodes show
// what the firmware holds, not what was asked for.
#include "common/le.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/validators.h"
#include "zota/backend/tcpip/tcpip_actions.h"
#include "zota/backend/tcpip/tcpip_text.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/tcpip_wire.h"

#include <array>
#include <cstdio>
#include <optional>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
using zota::tcpip::Quad;

namespace {

// A static route in the byte form the firmware takes. route_of builds it from checked client text;
// the delete path builds it from an entry's cached values.
struct Route {
    Quad destination, mask, gateway;
};

std::optional<Route> route_of(const char* destination, const char* mask, const char* gateway) {
    auto d = zota::tcpip::host(destination);
    auto m = zota::tcpip::mask(mask);
    auto g = zota::tcpip::host(gateway);
    if (!d || !m || !g) return std::nullopt;
    return Route{*d, *m, *g};
}

// The record starts zero-filled, so bytes the layout does not set go out as 0. The operation (add
// or delete) is written little-endian. The ioctl's status comes back unchanged, and each caller
// decides how to map it.
std::uint32_t route_request(const zota_tcpip_port& p, std::uint32_t operation, const Route& r) {
    std::array<std::uint8_t, wire::kRouteSetBytes> rec{};
    le::put_u32(rec, wire::kRouteSetOperation, operation);
    wire::put_ipv4(rec, wire::kRouteSetDestination, r.destination);
    wire::put_ipv4(rec, wire::kRouteSetMask, r.mask);
    wire::put_ipv4(rec, wire::kRouteSetGateway, r.gateway);
    return ioctl_Save_Route_Table(p.port, rec, 0, p.port_number);
}

// Laid out like route_request. The six MAC bytes are copied one by one from kArpSetMac onward, in
// the order validateMACAddress produced them.
std::uint32_t arp_request(const zota_tcpip_port& p, std::uint32_t operation, const Quad& address,
                          const std::array<std::uint8_t, 6>& mac) {
    std::array<std::uint8_t, wire::kArpSetBytes> rec{};
    le::put_u32(rec, wire::kArpSetOperation, operation);
    wire::put_ipv4(rec, wire::kArpSetAddress, address);
    for (std::size_t i = 0; i < mac.size(); ++i)
        rec[wire::kArpSetMac + i] = mac[i];
    return ioctl_Save_Arp_Table(p.port, rec, 0, p.port_number);
}

// Looks up the named table node directly under the port's TCPIPConfiguration group.
zota_node* table_of(const zota_tcpip_port& p, const char* name) {
    return zota::walk::child(p.tcpip, name);
}

// The entry named by an instance number (canonical decimal), or null with
// status 19 recorded.
zota_node* entry_of(zota_node* table, const char* group, const char* instance) {
    // Instance "3" with group "RouteTableEntry" names the child "RouteTableEntry3". Text that is
    // empty, non-decimal, has trailing characters or exceeds 0xFFFFFFFE yields no name.
    auto n = zota::tcpip::decimal(instance, 0xFFFFFFFEu);
    zota_node* entry = nullptr;
    if (n) {
        char name[kNameBytes];
        std::snprintf(name, sizeof name, "%s%u", group, *n);
        entry = zota::walk::child(table, name);
    }
    // Bad text and a missing child both record the invalid-instance status here. Callers then
    // return that code without recording it again.
    if (entry == nullptr) fail_with(st::kInvalidInstance);
    return entry;
}

// Rebuilds the RouteTable nodes from the list the firmware reports now, with domain 0.
std::uint32_t reload_routes(const zota_tcpip_port& p) {
    return get_routeEntry_attribs(p.port, p.port_number, 0, table_of(p, "RouteTable"));
}

std::uint32_t reload_arp(const zota_tcpip_port& p) {
    return get_Arp_Entry_attribs(p.port, p.port_number, 0, table_of(p, "ARPTable"));
}

} // namespace

// Steps run in this order: check the values, read the port afresh, refuse during a boot session,
// send the command, then reload. The ports-changed status goes back bare. A full table keeps its
// own too-many-routes status, and any other failure becomes the route-entry failure.
std::uint32_t do_AddRouteTableEntry(zota_node* group, zota_node*, zota_params& params) {
    auto route = route_of(params[0], params[1], params[2]);
    if (!route) return fail_with(st::kInvalidValue);
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    if (std::uint32_t s = zota_tcpip_guard(p, st::kBootSessionOpen); s != 0) return s;
    std::uint32_t s = route_request(p, wire::kOpAdd, *route);
    if (s == kZotaStatusPortsChanged) return s;
    if (s == st::kTooManyRoutes) return fail_with(st::kTooManyRoutes);
    if (s != 0) return zota_tcpip_command_failed(s, st::kRouteEntryFailed);
    // The reload's status is the action's result, so an add that succeeded can still report a
    // failed reload. The signature is written either way, because the firmware already holds the
    // route.
    s = reload_routes(p);
    zota_tcpip_changed(p, false);
    return s;
}

// The entry is found, and its values read, before the boot-session check. A bad instance therefore
// fails with the invalid-instance status even while a session is open.
std::uint32_t do_DeleteRouteTableEntry(zota_node* group, zota_node*, zota_params& params) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    zota_node* entry = entry_of(table_of(p, "RouteTable"), "RouteTableEntry", params[0]);
    if (entry == nullptr) return st::kInvalidInstance;
    // The entry is sent back as the firmware reported it.
    auto d = zota::tcpip::checked(zota::walk::cached(entry, "Destination"), kIpModeAny);
    auto m = zota::tcpip::checked(zota::walk::cached(entry, "SubnetMask"), kIpModeAny);
    auto g = zota::tcpip::checked(zota::walk::cached(entry, "Gateway"), kIpModeAny);
    if (!d || !m || !g) return fail_with(st::kRouteEntryFailed);
    const Route route{*d, *m, *g};
    if (std::uint32_t s = zota_tcpip_guard(p, st::kBootSessionOpen); s != 0) return s;
    std::uint32_t s = route_request(p, wire::kOpDelete, route);
    if (s == kZotaStatusPortsChanged) return s;
    if (s != 0) {
        // After a failed delete the table is reloaded, so the nodes match the firmware again
        // before the failure is mapped and returned.
        reload_routes(p);
        return zota_tcpip_command_failed(s, st::kRouteEntryFailed);
    }
    // The node asked for goes, not a twin of it: where the firmware lists
    // the route twice and deleted one copy, the other node stays for it.
    delete_node(entry);
    s = reload_routes(p);
    zota_tcpip_changed(p, false);
    return s;
}

// Only reloads the table: no boot-session check and no signature write.
std::uint32_t do_RefreshRouteTableEntry(zota_node* group, zota_node*, zota_params&) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    return reload_routes(p);
}

// Unlike the route actions, this path makes no boot-session check before the ARP table changes.
std::uint32_t do_AddARPTableEntry(zota_node* group, zota_node*, zota_params& params) {
    auto address = zota::tcpip::host(params[0]);
    std::array<std::uint8_t, 6> mac{};
    // validateMACAddress returns 1 when the text is a MAC address and fills mac; any other result
    // is treated as invalid input.
    if (!address || validateMACAddress(params[1], mac) != 1) return fail_with(st::kInvalidValue);
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    std::uint32_t s = arp_request(p, wire::kOpAdd, *address, mac);
    if (s == kZotaStatusPortsChanged) return s;
    if (s != 0) return zota_tcpip_command_failed(s, st::kArpEntryFailed);
    s = reload_arp(p);
    zota_tcpip_changed(p, false);
    return s;
}

// The address and MAC come from the entry's cached values, not from the client. When they are
// missing or unreadable, the status is the ARP-entry failure rather than an invalid value.
std::uint32_t do_DeleteARPTableEntry(zota_node* group, zota_node*, zota_params& params) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    zota_node* entry = entry_of(table_of(p, "ARPTable"), "ARPTableEntry", params[0]);
    if (entry == nullptr) return st::kInvalidInstance;
    auto address = zota::tcpip::checked(zota::walk::cached(entry, "IPAddress"), kIpModeAny);
    std::array<std::uint8_t, 6> mac{};
    const char* mac_text = zota::walk::cached(entry, "MACAddress");
    if (!address || mac_text == nullptr || validateMACAddress(mac_text, mac) != 1)
        return fail_with(st::kArpEntryFailed);
    std::uint32_t s = arp_request(p, wire::kOpDelete, *address, mac);
    if (s == kZotaStatusPortsChanged) return s;
    if (s != 0) {
        reload_arp(p);
        return zota_tcpip_command_failed(s, st::kArpEntryFailed);
    }
    // No node is deleted here; the reload alone rebuilds the ARP table from what the firmware
    // still lists.
    s = reload_arp(p);
    zota_tcpip_changed(p, false);
    return s;
}

std::uint32_t do_RefreshARPTableEntry(zota_node* group, zota_node*, zota_params&) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    return reload_arp(p);
}

// The address must be a host address. The record carries only that address, and any command
// failure other than ports-changed becomes the ping-failed status through
// zota_tcpip_command_failed.
std::uint32_t pingtargetip(std::uint32_t port, std::uint32_t port_number, const char* address) {
    auto a = zota::tcpip::host(address);
    if (!a) return fail_with(st::kInvalidValue);
    std::array<std::uint8_t, wire::kPingBytes> rec{};
    wire::put_ipv4(rec, wire::kPingAddress, *a);
    std::uint32_t s = ioctl_ping(port, rec, 0, port_number);
    if (s == kZotaStatusPortsChanged) return s;
    if (s != 0) return zota_tcpip_command_failed(s, st::kPingFailed);
    return 0;
}

std::uint32_t do_Ping(zota_node* group, zota_node*, zota_params& params) {
    // The address is checked first, so a bad one fails without the firmware being read.
    if (!zota::tcpip::host(params[0])) return fail_with(st::kInvalidValue);
    // The port's stack is found in one of two places: the TCPIPConfiguration group that group lies
    // under, or else the one under group's Network child.
    zota_node* tcpip = zota::walk::ancestor(group, "TCPIPConfiguration");
    if (tcpip == nullptr)
        tcpip = zota::walk::child(zota::walk::child(group, "Network"), "TCPIPConfiguration");
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(tcpip, p); s != 0) return s;
    return pingtargetip(p.port, p.port_number, params[0]);
}
