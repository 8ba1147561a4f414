/*
 * Reads an iSCSI port's TCP/IP state from the adapter through ioctl requests and writes it into
 * the tree as property values and table entry nodes. get_all_interfaces takes the port's first
 * interface ID, keeps it with the port in the group's zota_tcpip_record, then passes to
 * get_if_info_params, which sets the address, mask, DHCP and VLAN properties. The route table is
 * reconciled with the existing RouteTableEntry nodes, while the ARP table's entries are all
 * deleted and rebuilt. handle_tcpip_properties repeats the interface read on each property read
 * before copying the cached value out.
 */
#include "zota/backend/tcpip/tcpip.h"

#include "common/le.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/iscsi_wire.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;

namespace {

using Text = std::array<char, 16>;

Text ip_text(std::span<const std::uint8_t> rec, std::size_t off) {
    Text t{};
    std::snprintf(t.data(), t.size(), "%d.%d.%d.%d", rec[off], rec[off + 1], rec[off + 2],
                  rec[off + 3]);
    return t;
}

// The most entries a whole answer buffer can hold, whatever count it claims.
std::size_t entries_that_fit(std::size_t bytes, std::size_t (*last_byte_of)(std::size_t)) {
    // Counts up while entry n ends within bytes, so last_byte_of must grow with n. If entry n
    // ended at 4 + 12(n+1), a 40-byte buffer would fit entries ending at 16, 28 and 40, but not
    // 52, giving 3.
    std::size_t n = 0;
    while (last_byte_of(n) <= bytes)
        ++n;
    return n;
}

struct Route {
    Text destination, mask, gateway;
    bool operator==(const Route&) const = default;
};

// An entry missing any of the three cached properties matches no route, so the reconcile below
// deletes it.
bool same_route(zota_node* entry, const Route& r) {
    const char* d = zota::walk::cached(entry, "Destination");
    const char* m = zota::walk::cached(entry, "SubnetMask");
    const char* g = zota::walk::cached(entry, "Gateway");
    return d && m && g && std::strcmp(d, r.destination.data()) == 0 &&
           std::strcmp(m, r.mask.data()) == 0 && std::strcmp(g, r.gateway.data()) == 0;
}

} // namespace

std::uint32_t get_if_info_params(std::uint32_t port, std::uint32_t interface_id, zota_node* tcpip,
                                 std::uint32_t logical_hba, std::uint32_t port_number) {
    if (tcpip == nullptr) return st::kFailed;
    // The zeroed buffer carries the request's ID and selector in and the firmware's answer back.
    std::vector<std::uint8_t> rec(wire::kIfInfoBytes, 0);
    le::put_u32(rec, wire::kIfInfoId, interface_id);
    le::put_u32(rec, wire::kIfInfoSelect, 1);
    std::uint32_t s =
        ioctl_get_if_info_params(port, rec, wire::kIfInfoBytes, logical_hba, port_number);
    if (s != 0) return fail_command(s, st::kInterfaceInfo, "ioctl_get_if_info_params");

    const bool addressed = le::u32(rec, wire::kIfInfoAddressCount) > 0;
    // The remaining bytes stay zero, so the text is terminated.
    const Text zero = {'0', '.', '0', '.', '0', '.', '0'};
    bool ok = set_prop_val(tcpip, "InitiatorIPAddress", "%s",
                           (addressed ? ip_text(rec, wire::kIfInfoAddress) : zero).data()) >= 0;
    ok &= set_prop_val(tcpip, "InitiatorSubnetMask", "%s",
                       (addressed ? ip_text(rec, wire::kIfInfoMask) : zero).data()) >= 0;
    ok &= set_prop_val(tcpip, "DHCPEnabled", "%s",
                       le::u32(rec, wire::kIfInfoDhcp) != 0 ? "True" : "False") >= 0;
    const std::uint32_t tag = le::u32(rec, wire::kIfInfoVlanTag);
    // The tag's low bits are the VLAN ID and the three bits above kVlanPriorityShift its priority.
    if (tag != wire::kVlanNone) {
        ok &= set_prop_val(tcpip, "VLANEnabled", "True") >= 0;
        ok &= set_prop_val(tcpip, "VLANId", "%u", tag & wire::kVlanIdMask) >= 0;
        ok &= set_prop_val(tcpip, "Priority", "%u", (tag >> wire::kVlanPriorityShift) & 0x7) >= 0;
    } else {
        ok &= set_prop_val(tcpip, "VLANEnabled", "False") >= 0;
        // Only the ID is emptied; Priority keeps its last value.
        ok &= set_prop_val(tcpip, "VLANId", "%s", "") >= 0;
    }
    // Every property is still attempted after a failure; one failure alone makes the result
    // kFailed.
    return ok ? st::kOk : st::kFailed;
}

std::uint32_t get_all_interfaces(std::uint32_t port, std::uint32_t port_number,
                                 std::uint32_t logical_hba, zota_node* tcpip) {
    if (tcpip == nullptr) return st::kFailed;
    std::array<std::uint8_t, wire::kIfIdBytes> ids{};
    std::uint32_t s = ioctl_get_all_if_id(port, ids, wire::kIfIdBytes, logical_hba, port_number);
    if (s != 0) return fail_command(s, st::kInterfaceIds, "ioctl_get_all_if_id");
    // No interface listed: the first entry holds nothing of the port's.
    if (le::u32(ids, wire::kIfIdCount) == 0)
        return fail_command(0, st::kInterfaceIds, "no interface");
    // Only the first listed interface is kept for the port.
    const std::uint32_t id = le::u32(ids, wire::interface_id_at(0));
    zota_tcpip_record* r = zota_record_as<zota_tcpip_record>(tcpip);
    // The record is attached on first use; later reads reuse it and overwrite port and interface.
    if (r == nullptr) r = zota_attach_new_record(tcpip, zota_tcpip_record{});
    if (r == nullptr) return fail_command(0, st::kNoMemory, "TCP/IP record");
    r->port = port;
    r->interface_id = id;
    return get_if_info_params(port, id, tcpip, logical_hba, port_number);
}

std::uint32_t get_routeEntry_attribs(std::uint32_t port, std::uint32_t port_number,
                                     std::uint32_t logical_hba, zota_node* route_table) {
    if (route_table == nullptr) return st::kFailed;
    std::vector<std::uint8_t> table(wire::kListBufferBytes, 0);
    std::uint32_t s =
        ioctl_Fetch_Route_Table(port, table, wire::kListBufferBytes, logical_hba, port_number);
    if (s != 0) return fail_command(s, st::kRouteTableRead, "ioctl_Fetch_Route_Table");
    // Computed once, since the buffer size is fixed; an entry's last byte is the end of its
    // four-byte gateway.
    static const std::size_t fit = entries_that_fit(
        wire::kListBufferBytes, [](std::size_t i) { return wire::route_gateway(i) + 4; });
    // The firmware's count is capped so no entry is read past the buffer.
    const std::size_t count = std::min<std::size_t>(le::u32(table, wire::kRouteCount), fit);
    std::vector<Route> routes;
    for (std::size_t i = 0; i < count; ++i)
        routes.push_back({ip_text(table, wire::route_destination(i)),
                          ip_text(table, wire::route_mask(i)),
                          ip_text(table, wire::route_gateway(i))});

    // One node for each route listed, however often the firmware lists the
    // same one: a node keeps the first listed route no other node has taken,
    // so a route listed twice is two nodes at every reload, not one more.
    std::uint32_t result = st::kOk;
    std::vector<bool> present(routes.size(), false);
    for (zota_node* entry : zota::walk::instances(route_table, "RouteTableEntry")) {
        std::size_t i = 0;
        // Takes the first route equal to this entry and not yet taken. Firmware listing A, A, B
        // against nodes A, A, C: the two A nodes take routes 0 and 1, C matches none and is
        // deleted, and B gets a new node.
        while (i < routes.size() && (present[i] || !same_route(entry, routes[i])))
            ++i;
        if (i == routes.size()) {
            // A failed delete only marks the result; the remaining entries are still checked.
            if (delete_node(entry) != 0) result = st::kFailed;
        } else {
            present[i] = true;
        }
    }
    for (std::size_t i = 0; i < routes.size(); ++i) {
        if (present[i]) continue;
        // A failure at any step logs, marks the result and goes on to the next route.
        zota_node* entry = initialize_RouteTableEntry(route_table, nullptr, nullptr, nullptr);
        if (entry == nullptr ||
            set_prop_val(entry, "Destination", "%s", routes[i].destination.data()) < 0 ||
            set_prop_val(entry, "SubnetMask", "%s", routes[i].mask.data()) < 0 ||
            set_prop_val(entry, "Gateway", "%s", routes[i].gateway.data()) < 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no room for route %zu\n", __func__, i);
            result = st::kFailed;
        }
    }
    return result;
}

std::uint32_t get_Arp_Entry_attribs(std::uint32_t port, std::uint32_t port_number,
                                    std::uint32_t logical_hba, zota_node* arp_table) {
    if (arp_table == nullptr) return st::kFailed;
    std::array<std::uint8_t, wire::kArpBytes> table{};
    std::uint32_t s = ioctl_Fetch_ARP_Table(port, table, wire::kArpBytes, logical_hba, port_number);
    if (s != 0) return fail_command(s, st::kArpTableRead, "ioctl_Fetch_ARP_Table");
    const std::uint32_t count = le::u32(table, wire::kArpCount);
    // An oversized count is refused before any node is deleted, so the tree keeps its old entries.
    if (count > wire::kArpMaxEntries)
        return fail_command(0, st::kArpTableRead, "ARP table with too many entries");

    std::uint32_t result = st::kOk;
    // Every existing entry goes first; the table is rebuilt wholly from the answer.
    for (zota_node* entry : zota::walk::instances(arp_table, "ARPTableEntry"))
        if (delete_node(entry) != 0) result = st::kFailed;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* m = table.data() + wire::arp_mac(i);
        // Six hex pairs, five dashes and a terminator make 18 bytes.
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3],
                      m[4], m[5]);
        zota_node* entry = initialize_ARPTableEntry(arp_table, nullptr, nullptr, nullptr);
        if (entry == nullptr ||
            set_prop_val(entry, "IPAddress", "%s", ip_text(table, wire::arp_address(i)).data()) <
                0 ||
            set_prop_val(entry, "MACAddress", "%s", mac) < 0)
            result = st::kFailed;
    }
    return result;
}

std::uint32_t handle_tcpip_properties(zota_node* property, char* buffer, std::uint32_t) {
    // A null property gives a null group, which get_all_interfaces refuses with kFailed.
    zota_node* tcpip = property ? property->parent : nullptr;
    std::uint32_t s =
        get_all_interfaces(get_port_number(tcpip), get_phba_port_number(tcpip), 0, tcpip);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "get_all_interfaces failed\n");
        return s;
    }
    // Copied only after a successful refresh, so the buffer gets the firmware's current value.
    copy_cached(property, buffer);
    return st::kOk;
}

void zota_register_tcpip_handlers() {
    zota_register_property_handler("handle_tcpip_properties", handle_tcpip_properties);
}
