// Discovery parameters of a logical HBA (subsystem 2): the iSNS flags, the
// initiator name the host registered, and the iSNS servers.
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/fixture_iscsi.h"
#include "emulator/fixture_login.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>
#include <array>
#include <strings.h>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

Reply get_discovery(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return {kStatusBadParameter, kAddlNone, 0};
    const Discovery& d = l->discovery;
    std::array<std::uint8_t, wire::kDiscBytes> rec{};
    std::uint32_t flags = (d.isns_enabled ? wire::kDiscIsnsEnabled : 0) |
                          (d.isns_static ? wire::kDiscIsnsStatic : 0) |
                          (d.isns_dhcp ? wire::kDiscIsnsDhcp : 0);
    le::put_u32(rec, wire::kDiscFlags, flags);
    le::put_text(rec, wire::kDiscInitiatorName, wire::kIscsiNameBytes, d.initiator_name);
    le::put_u32(rec, wire::kDiscIsnsCount, static_cast<std::uint32_t>(d.isns_servers.size()));
    for (std::size_t i = 0; i < d.isns_servers.size(); ++i) {
        std::size_t e = wire::isns_entry(i);
        le::put_u8(rec, e + wire::kIsnsEntAddrType, wire::kIsnsAddrTypeIpv4);
        wire::put_ipv4(rec, e + wire::kIsnsEntAddress, d.isns_servers[i].address);
        le::put_u16(rec, e + wire::kIsnsEntPort, d.isns_servers[i].port);
    }
    return c.answer(rec);
}

// A server the firmware can use registers its targets with the firmware's
// target list, as an iSNS server's query answer would; targets already known
// by name stay as they are.
void learn_isns_targets(const Ctx& c, LogicalHba& l) {
    const Discovery& d = l.discovery;
    if (!d.isns_enabled || d.isns_unreachable ||
        !((d.isns_static && !d.isns_servers.empty()) || d.isns_dhcp))
        return;
    for (const OfferedTarget& o : l.isns_targets) {
        bool known = false;
        std::uint32_t id = 0;
        for (const IscsiTarget& t : l.targets) {
            known = known || ::strcasecmp(t.name.c_str(), o.name.c_str()) == 0;
            id = std::max(id, t.id);
        }
        if (known) continue;
        IscsiTarget t;
        t.id = id + 1;
        t.name = o.name;
        for (const OfferedAddress& a : o.addresses) {
            auto g = std::find_if(t.groups.begin(), t.groups.end(), [&](const PortalGroup& x) {
                return x.tag == a.tag && x.portals.size() < wire::kTgtMaxPortalsPerGroup;
            });
            if (g == t.groups.end()) g = t.groups.insert(t.groups.end(), PortalGroup{a.tag, {}});
            g->portals.push_back(a.portal);
        }
        l.targets.push_back(t);
        nlohmann::json j = learnt_target_json(t);
        j["persistent_only"] = false;
        c.record(c.lhba_path() + "/targets/" + std::to_string(l.targets.size() - 1), j);
    }
}

// The firmware keeps what the host writes: the flags, the name and the
// servers the count covers. A server it cannot reach is kept all the same
// and reported as unreachable.
Reply set_discovery(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return {kStatusBadParameter, kAddlNone, 0};
    std::uint32_t count = le::u32(c.payload, wire::kDiscIsnsCount);
    if (count > wire::kDiscIsnsMaxServers) return {kStatusBadParameter, kAddlNone, 0};
    Discovery& d = l->discovery;
    std::uint32_t flags = le::u32(c.payload, wire::kDiscFlags);
    d.isns_enabled = flags & wire::kDiscIsnsEnabled;
    d.isns_static = flags & wire::kDiscIsnsStatic;
    d.isns_dhcp = flags & wire::kDiscIsnsDhcp;
    d.initiator_name = le::text(c.payload, wire::kDiscInitiatorName, wire::kIscsiNameBytes);
    d.isns_servers.clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t e = wire::isns_entry(i);
        d.isns_servers.push_back({wire::get_ipv4(c.payload, e + wire::kIsnsEntAddress),
                                  le::u16(c.payload, e + wire::kIsnsEntPort)});
    }
    c.record(c.lhba_path() + "/discovery", discovery_json(d));
    learn_isns_targets(c, *l);
    if (d.isns_unreachable && d.isns_static && !d.isns_servers.empty())
        return {kStatusFailed, kAddlHostUnreachable, wire::kDiscBytes};
    return {kStatusOk, kAddlNone, wire::kDiscBytes};
}

constexpr Binding kBindings[] = {
    {Cmd::get_discoveryparams, get_discovery},
    {Cmd::set_discoveryparams, set_discovery},
};

} // namespace

std::span<const Binding> discovery_commands() {
    return kBindings;
}

} // namespace kxemu
