// The iSCSI function's TCP/IP stack (subsystem 2): its interface, default
// gateway, static routes and ARP entries.
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/fixture_iscsi.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kxemu {
namespace {

namespace wire = zx::wire;
namespace le = zx::le;

constexpr Ipv4 kNoAddress{};

Reply interface_ids(Ctx& c) {
    std::array<std::uint8_t, wire::kIfIdBytes> rec{};
    le::put_u32(rec, wire::kIfIdCount, 1);
    le::put_u32(rec, wire::interface_id_at(0), c.fn.iscsi->tcpip.interface_id);
    return c.answer(rec);
}

Reply interface_info(Ctx& c) {
    const Tcpip& t = c.fn.iscsi->tcpip;
    if (c.payload.size() < 4 || le::u32(c.payload, wire::kIfInfoId) != t.interface_id)
        return {kStatusBadParameter, kAddlNone, 0};
    std::array<std::uint8_t, wire::kIfInfoBytes> rec{};
    le::put_u32(rec, wire::kIfInfoId, t.interface_id);
    le::put_u32(rec, wire::kIfInfoVlanTag, t.vlan_tag);
    le::put_u32(rec, wire::kIfInfoAddressCount, t.address == kNoAddress ? 0 : 1);
    le::put_u32(rec, wire::kIfInfoDhcp, t.dhcp ? 1 : 0);
    wire::put_ipv4(rec, wire::kIfInfoAddress, t.address);
    wire::put_ipv4(rec, wire::kIfInfoMask, t.mask);
    return c.answer(rec);
}

Reply default_gateway(Ctx& c) {
    std::array<std::uint8_t, wire::kGwGetBytes> rec{};
    wire::put_ipv4(rec, wire::kGwAddress, c.fn.iscsi->tcpip.gateway);
    return c.answer(rec);
}

Reply route_table(Ctx& c) {
    const std::vector<Route>& routes = c.fn.iscsi->tcpip.routes;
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
    auto same = [&](const Route& x) {
        return x.destination == r.destination && x.mask == r.mask && x.gateway == r.gateway;
    };
    auto it = std::find_if(routes.begin(), routes.end(), same);
    switch (le::u32(c.payload, wire::kRouteSetOperation)) {
    case wire::kOpAdd: {
        if (it != routes.end()) return {kStatusBadParameter, kAddlNone, 0};
        std::size_t total = 0;
        for (const IscsiFunction& f : c.adapter().iscsi)
            total += f.tcpip.routes.size();
        if (total >= wire::kMaxStaticRoutes) return {kStatusFailed, kAddlTooManyRoutes, 0};
        routes.push_back(r);
        break;
    }
    case wire::kOpDelete:
        if (it == routes.end()) return {kStatusBadParameter, kAddlNone, 0};
        routes.erase(it);
        break;
    default:
        return {kStatusBadParameter, kAddlNone, 0};
    }
    c.record("/tcpip/routes", routes_json(routes));
    return {kStatusOk, kAddlNone, wire::kRouteSetBytes};
}

Reply arp_table(Ctx& c) {
    const std::vector<ArpEntry>& arp = c.fn.iscsi->tcpip.arp;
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
    ArpEntry e{wire::get_ipv4(c.payload, wire::kArpSetAddress), {}};
    std::copy_n(c.payload.begin() + wire::kArpSetMac, e.mac.size(), e.mac.begin());
    auto it = std::find_if(arp.begin(), arp.end(),
                           [&](const ArpEntry& x) { return x.address == e.address; });
    switch (le::u32(c.payload, wire::kArpSetOperation)) {
    case wire::kOpAdd:
        if (it != arp.end())
            *it = e;
        else if (arp.size() >= wire::kArpMaxEntries)
            return {kStatusFailed, kAddlNone, 0};
        else
            arp.push_back(e);
        break;
    case wire::kOpDelete:
        if (it == arp.end()) return {kStatusBadParameter, kAddlNone, 0};
        arp.erase(it);
        break;
    default:
        return {kStatusBadParameter, kAddlNone, 0};
    }
    c.record("/tcpip/arp", arp_json(arp));
    return {kStatusOk, kAddlNone, wire::kArpSetBytes};
}

constexpr Binding kBindings[] = {
    {Cmd::get_all_if_id, interface_ids},
    {Cmd::get_if_info_params, interface_info},
    {Cmd::get_default_gateway, default_gateway},
    {Cmd::Fetch_Route_Table, route_table},
    {Cmd::Save_Route_Table, save_route},
    {Cmd::Fetch_ARP_Table, arp_table},
    {Cmd::Save_Arp_Table, save_arp},
};

} // namespace

std::span<const Binding> tcpip_commands() {
    return kBindings;
}

} // namespace kxemu
