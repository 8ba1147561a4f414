// The iSCSI function's TCP/IP stack (subsystem 2): its interface (address,
// DHCP, VLAN), default gateway, static routes, ARP entries and ping.
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/fixture_iscsi.h"
#include "zota/os/wire/tcpip_wire.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// The empty Ipv4 marks "no address" throughout: an unset interface address, mask, gateway or DHCP
// lease compares equal to it, and the handlers refuse it as a value to add.
constexpr Ipv4 kNoAddress{};
// The common refusal: status bad parameter, no additional status, and an actual length of 0, so
// the host reads nothing back.
constexpr Reply kBadParameter{kStatusBadParameter, kAddlNone, 0};

// The whole stack as fixture text, so that a dump shows every change and a
// live edit of the document starts from it.
nlohmann::json tcpip_json(const Tcpip& t) {
    // The stack is serialised in the shape the fixture reads, with addresses as text through
    // ipv4_text, so changed() can store it at "/tcpip" and a reload reads it back.
    nlohmann::json j = {{"interface_id", t.interface_id},
                        {"address", ipv4_text(t.address)},
                        {"mask", ipv4_text(t.mask)},
                        {"gateway", ipv4_text(t.gateway)},
                        {"dhcp", t.dhcp},
                        {"routes", routes_json(t.routes)},
                        {"arp", arp_json(t.arp)}};
    // The VLAN keys appear only for a tagged interface; the stored tag is split into its ID bits
    // (kVlanIdMask) and a 3-bit priority above kVlanPriorityShift.
    if (t.vlan_tag != wire::kVlanNone) {
        j["vlan_id"] = t.vlan_tag & wire::kVlanIdMask;
        j["vlan_priority"] = (t.vlan_tag >> wire::kVlanPriorityShift) & 0x7;
    }
    nlohmann::json neighbours = nlohmann::json::array();
    for (const Ipv4& n : t.neighbours)
        neighbours.push_back(ipv4_text(n));
    // The neighbour list is built either way but written only when it has entries, so an interface
    // without neighbours gets no "neighbours" key.
    if (!t.neighbours.empty()) j["neighbours"] = neighbours;
    // The lease is written only when it carries an address; its mask and gateway are left out with
    // it.
    if (t.lease_address != kNoAddress)
        j["dhcp_lease"] = {{"address", ipv4_text(t.lease_address)},
                           {"mask", ipv4_text(t.lease_mask)},
                           {"gateway", ipv4_text(t.lease_gateway)}};
    return j;
}

// Every handler that changes the stack ends here: the whole TCP/IP object replaces "/tcpip" under
// the function's path in the document, and the reply is OK with the given actual length.
Reply changed(Ctx& c, std::uint32_t length) {
    c.record("/tcpip", tcpip_json(c.fn.iscsi->tcpip));
    return {kStatusOk, kAddlNone, length};
}

// Whether another host already holds the address: a neighbour on the
// network or another port of any adapter.
bool address_in_use(Ctx& c, const Ipv4& a) {
    // This interface's neighbours are checked first, then the stack of every iSCSI function on
    // every adapter; the own stack is skipped by identity, so an interface never clashes with
    // itself.
    const Tcpip& own = c.fn.iscsi->tcpip;
    if (std::find(own.neighbours.begin(), own.neighbours.end(), a) != own.neighbours.end())
        return true;
    for (const Adapter& adapter : c.fx.adapters)
        for (const IscsiFunction& f : adapter.iscsi)
            if (&f.tcpip != &own && f.tcpip.address == a) return true;
    return false;
}

// Adds or deletes the interface's one static address. A duplicate is taken
// as the real firmware takes it: configured, with state 47 in the answer;
// taking it back is the host's to do.
Reply modify_ip_entry(Ctx& c) {
    // The length is checked before any field is read, and the interface ID must name this
    // function's only interface.
    Tcpip& t = c.fn.iscsi->tcpip;
    if (c.payload.size() < wire::kIpEntryBytes ||
        le::u32(c.payload, wire::kIpEntryIfId) != t.interface_id)
        return kBadParameter;
    const Ipv4 address = wire::get_ipv4(c.payload, wire::kIpEntryAddress);
    const Ipv4 mask = wire::get_ipv4(c.payload, wire::kIpEntryMask);
    // The state stays 0 for a clean add and for every delete; only a clash sets it.
    std::uint32_t state = 0;
    switch (le::u32(c.payload, wire::kIpEntryOperation)) {
    case wire::kOpAdd:
        // An add is refused while DHCP owns the interface, while a static address is already set
        // (it must be deleted first), or when the address is none; a clash found by address_in_use
        // still configures the address.
        if (t.dhcp || t.address != kNoAddress || address == kNoAddress) return kBadParameter;
        if (address_in_use(c, address)) state = wire::kIpStateDuplicate;
        t.address = address;
        t.mask = mask;
        break;
    case wire::kOpDelete:
        // A delete must name the current address and mask exactly: the right address with another
        // mask is refused and changes nothing.
        if (t.address == kNoAddress || t.address != address || t.mask != mask) return kBadParameter;
        t.address = t.mask = kNoAddress;
        break;
    default:
        return kBadParameter;
    }
    // The state goes back to the host inside its own buffer, within the kIpEntryBytes that the
    // reply reports.
    le::put_u32(c.payload, wire::kIpEntryState, state);
    return changed(c, wire::kIpEntryBytes);
}

// Adding is refused while DHCP is on or for the none address, and replaces any gateway already
// set; deleting must name the current gateway, whether DHCP set it or not.
Reply set_default_gateway(Ctx& c) {
    Tcpip& t = c.fn.iscsi->tcpip;
    const Ipv4 gateway = wire::get_ipv4(c.payload, wire::kGwAddress);
    switch (le::u32(c.payload, wire::kGwOperation)) {
    case wire::kOpAdd:
        if (t.dhcp || gateway == kNoAddress) return kBadParameter;
        t.gateway = gateway;
        break;
    case wire::kOpDelete:
        if (t.gateway == kNoAddress || t.gateway != gateway) return kBadParameter;
        t.gateway = kNoAddress;
        break;
    default:
        return kBadParameter;
    }
    return changed(c, wire::kGwSetBytes);
}

// DHCP takes the lease the network's server offers; with no server the
// interface stays without an address, as a real one waits for an offer.
Reply config_dhcp(Ctx& c) {
    // Turning DHCP on replaces any static address, mask and gateway with the lease fields, so a
    // repeated call gives the same result.
    Tcpip& t = c.fn.iscsi->tcpip;
    if (le::u32(c.payload, wire::kDhcpIfId) != t.interface_id) return kBadParameter;
    t.dhcp = true;
    t.address = t.lease_address;
    t.mask = t.lease_mask;
    t.gateway = t.lease_gateway;
    return changed(c, wire::kDhcpBytes);
}

Reply release_dhcp(Ctx& c) {
    Tcpip& t = c.fn.iscsi->tcpip;
    if (le::u32(c.payload, wire::kDhcpIfId) != t.interface_id) return kBadParameter;
    // Only a DHCP interface loses its settings; on a static one the release clears the flag, keeps
    // address, mask and gateway, and still answers OK.
    if (t.dhcp) t.address = t.mask = t.gateway = kNoAddress;
    t.dhcp = false;
    return changed(c, wire::kDhcpReleaseBytes);
}

Reply set_vlan(Ctx& c) {
    Tcpip& t = c.fn.iscsi->tcpip;
    if (le::u32(c.payload, wire::kVlanSetIfId) != t.interface_id) return kBadParameter;
    // The tag is read as 16 bits. The no-tag value passes unchecked; any other tag needs an ID no
    // higher than kVlanIdMax, while its priority bits are stored as given.
    const std::uint32_t tag = le::u16(c.payload, wire::kVlanSetTag);
    if (tag != wire::kVlanNone && (tag & wire::kVlanIdMask) > wire::kVlanIdMax)
        return kBadParameter;
    t.vlan_tag = tag;
    return changed(c, wire::kVlanSetBytes);
}

// A ping answers from the port's own address, a neighbour or the gateway;
// anything else times out. Without an address nothing can be sent.
Reply ping(Ctx& c) {
    const Tcpip& t = c.fn.iscsi->tcpip;
    // The gateway counts only when set. Example: with an address set and no gateway, a ping to the
    // none address matches neither the own address nor the gateway and fails with host
    // unreachable.
    const Ipv4 a = wire::get_ipv4(c.payload, wire::kPingAddress);
    const bool answers =
        t.address != kNoAddress &&
        (a == t.address || (a == t.gateway && a != kNoAddress) ||
         std::find(t.neighbours.begin(), t.neighbours.end(), a) != t.neighbours.end());
    // A ping changes nothing, so neither answer is recorded; success reports kPingBytes.
    if (!answers) return {kStatusFailed, kAddlHostUnreachable, 0};
    return {kStatusOk, kAddlNone, wire::kPingBytes};
}

Reply interface_ids(Ctx& c) {
    // Each function has one interface, so the record lists a count of 1 and the ID in the first
    // slot; the rest of the zeroed record stays zero.
    std::array<std::uint8_t, wire::kIfIdBytes> rec{};
    le::put_u32(rec, wire::kIfIdCount, 1);
    le::put_u32(rec, wire::interface_id_at(0), c.fn.iscsi->tcpip.interface_id);
    return c.answer(rec);
}

Reply interface_info(Ctx& c) {
    const Tcpip& t = c.fn.iscsi->tcpip;
    // Only the leading ID is read, so 4 bytes suffice; an ID other than this interface's is
    // refused.
    if (c.payload.size() < 4 || le::u32(c.payload, wire::kIfInfoId) != t.interface_id)
        return {kStatusBadParameter, kAddlNone, 0};
    std::array<std::uint8_t, wire::kIfInfoBytes> rec{};
    le::put_u32(rec, wire::kIfInfoId, t.interface_id);
    le::put_u32(rec, wire::kIfInfoVlanTag, t.vlan_tag);
    // The count is 1 when a static or leased address is set, else 0; the gateway is not part of
    // this record.
    le::put_u32(rec, wire::kIfInfoAddressCount, t.address == kNoAddress ? 0 : 1);
    le::put_u32(rec, wire::kIfInfoDhcp, t.dhcp ? 1 : 0);
    wire::put_ipv4(rec, wire::kIfInfoAddress, t.address);
    wire::put_ipv4(rec, wire::kIfInfoMask, t.mask);
    return c.answer(rec);
}

Reply default_gateway(Ctx& c) {
    // An unset gateway is answered as the none address, not as an error.
    std::array<std::uint8_t, wire::kGwGetBytes> rec{};
    wire::put_ipv4(rec, wire::kGwAddress, c.fn.iscsi->tcpip.gateway);
    return c.answer(rec);
}

Reply route_table(Ctx& c) {
    const std::vector<Route>& routes = c.fn.iscsi->tcpip.routes;
    // The record is sized from the route count, so it holds any table; a host buffer too small
    // gets what fits and status buffer-too-small from answer().
    std::vector<std::uint8_t> rec(wire::route_table_bytes(routes.size()));
    le::put_u32(rec, wire::kRouteCount, static_cast<std::uint32_t>(routes.size()));
    for (std::size_t i = 0; i < routes.size(); ++i) {
        wire::put_ipv4(rec, wire::route_destination(i), routes[i].destination);
        wire::put_ipv4(rec, wire::route_mask(i), routes[i].mask);
        wire::put_ipv4(rec, wire::route_gateway(i), routes[i].gateway);
    }
    return c.answer(rec);
}

// Static routes are counted for the whole adapter.
Reply save_route(Ctx& c) {
    std::vector<Route>& routes = c.fn.iscsi->tcpip.routes;
    Route r{wire::get_ipv4(c.payload, wire::kRouteSetDestination),
            wire::get_ipv4(c.payload, wire::kRouteSetMask),
            wire::get_ipv4(c.payload, wire::kRouteSetGateway)};
    // Routes match on destination, mask and gateway together; two routes to one destination
    // through different gateways are distinct.
    auto same = [&](const Route& x) {
        return x.destination == r.destination && x.mask == r.mask && x.gateway == r.gateway;
    };
    auto it = std::find_if(routes.begin(), routes.end(), same);
    switch (le::u32(c.payload, wire::kRouteSetOperation)) {
    case wire::kOpAdd: {
        if (it != routes.end()) return {kStatusBadParameter, kAddlNone, 0};
        // The sum runs over every iSCSI function of the adapter, so routes on one function use up
        // room for the others; reaching kMaxStaticRoutes answers failed with "too many routes".
        std::size_t total = 0;
        for (const IscsiFunction& f : c.adapter().iscsi)
            total += f.tcpip.routes.size();
        if (total >= wire::kMaxStaticRoutes) return {kStatusFailed, kAddlTooManyRoutes, 0};
        routes.push_back(r);
        break;
    }
    case wire::kOpDelete:
        // A route is deleted by its values: a table that lists one twice
        // (a fixture can) loses every copy at once.
        if (it == routes.end()) return {kStatusBadParameter, kAddlNone, 0};
        std::erase_if(routes, same);
        break;
    default:
        return {kStatusBadParameter, kAddlNone, 0};
    }
    return changed(c, wire::kRouteSetBytes);
}

Reply arp_table(Ctx& c) {
    const std::vector<ArpEntry>& arp = c.fn.iscsi->tcpip.arp;
    // The record has a fixed size; after the count, arp_address(i) and arp_mac(i) place entry i's
    // address and MAC.
    std::array<std::uint8_t, wire::kArpBytes> rec{};
    le::put_u32(rec, wire::kArpCount, static_cast<std::uint32_t>(arp.size()));
    for (std::size_t i = 0; i < arp.size(); ++i) {
        wire::put_ipv4(rec, wire::arp_address(i), arp[i].address);
        std::copy(arp[i].mac.begin(), arp[i].mac.end(), rec.begin() + wire::arp_mac(i));
    }
    return c.answer(rec);
}

Reply save_arp(Ctx& c) {
    std::vector<ArpEntry>& arp = c.fn.iscsi->tcpip.arp;
    // The entry is keyed by address alone; the MAC is copied raw from the payload.
    ArpEntry e{wire::get_ipv4(c.payload, wire::kArpSetAddress), {}};
    std::copy_n(c.payload.begin() + wire::kArpSetMac, e.mac.size(), e.mac.begin());
    auto it = std::find_if(arp.begin(), arp.end(),
                           [&](const ArpEntry& x) { return x.address == e.address; });
    switch (le::u32(c.payload, wire::kArpSetOperation)) {
    // Adding an address already listed replaces its MAC in place and never counts against
    // kArpMaxEntries; only a new address can hit the limit, answered as failed with no additional
    // status.
    case wire::kOpAdd:
        if (it != arp.end())
            *it = e;
        else if (arp.size() >= wire::kArpMaxEntries)
            return {kStatusFailed, kAddlNone, 0};
        else
            arp.push_back(e);
        break;
    case wire::kOpDelete:
        // A delete matches the address only; the payload's MAC is ignored.
        if (it == arp.end()) return {kStatusBadParameter, kAddlNone, 0};
        arp.erase(it);
        break;
    default:
        return {kStatusBadParameter, kAddlNone, 0};
    }
    return changed(c, wire::kArpSetBytes);
}

// The TCP/IP handlers by catalogue name; build() in command_table.cpp merges this table with the
// other areas' and throws when one opcode gets two different handlers.
constexpr Binding kBindings[] = {
    {Cmd::get_all_if_id, interface_ids},
    {Cmd::get_if_info_params, interface_info},
    {Cmd::get_default_gateway, default_gateway},
    {Cmd::Fetch_Route_Table, route_table},
    {Cmd::Save_Route_Table, save_route},
    {Cmd::Fetch_ARP_Table, arp_table},
    {Cmd::Save_Arp_Table, save_arp},
    {Cmd::modify_ip_entry, modify_ip_entry},
    {Cmd::set_default_gateway, set_default_gateway},
    {Cmd::config_dhcp, config_dhcp},
    {Cmd::release_dhcp, release_dhcp},
    {Cmd::set_vlan_params, set_vlan},
    {Cmd::ping, ping},
};

} // namespace

// The span views a static table, so it stays valid for the program's life.
std::span<const Binding> tcpip_commands() {
    return kBindings;
}

} // namespace kxemu
