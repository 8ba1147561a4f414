// SendTargets discovery (subsystem 6): the discovery sessions a login with
// the discovery bit opens on a portal's SendTargets service, and the
// SendTargets request answered from the targets that service offers, whole
// or broken the way the fixture asks.
#include "common/le.h"
#include "emulator/commands.h"
#include "zota/os/wire/discovery_wire.h"

#include <algorithm>
#include <string_view>
#include <strings.h>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// Discovery handles are kept apart from every session handle, which stay
// below 0x10000.
constexpr std::uint32_t kFirstDiscoveryHandle = 0x00D10000;
// What a lying reply claims beyond what it holds.
constexpr std::uint32_t kExtraTargetsClaimed = 8;
constexpr std::uint32_t kAddressesClaimed = 0xFFFFFFFF;

constexpr std::string_view kKeyPrefix = "SendTargets=";
constexpr std::string_view kKeyAll = "All";

const SendTargetsService* find_service(const LogicalHba& l, const Portal& p, std::size_t* index) {
    for (std::size_t i = 0; i < l.send_targets.size(); ++i) {
        const SendTargetsService& s = l.send_targets[i];
        if (s.portal.address == p.address && s.portal.port == p.port) {
            if (index) *index = i;
            return &s;
        }
    }
    return nullptr;
}

// The reply to key, or nothing when the key is not a SendTargets key.
std::vector<std::uint8_t> reply_of(const SendTargetsService& s, std::string_view key) {
    if (key.substr(0, kKeyPrefix.size()) != kKeyPrefix) return {};
    const std::string value(key.substr(kKeyPrefix.size()));
    std::vector<const OfferedTarget*> offered;
    for (const OfferedTarget& t : s.targets)
        if (value == kKeyAll || ::strcasecmp(t.name.c_str(), value.c_str()) == 0)
            offered.push_back(&t);
    std::size_t bytes = wire::kStEntries;
    for (const OfferedTarget* t : offered)
        bytes += wire::sendtargets_entry_bytes(t->addresses.size());
    std::vector<std::uint8_t> rec(bytes, 0);
    le::put_u32(rec, wire::kStCount, static_cast<std::uint32_t>(offered.size()));
    std::size_t off = wire::kStEntries;
    for (const OfferedTarget* t : offered) {
        le::put_u32(rec, off + wire::kStEntAddrCount,
                    static_cast<std::uint32_t>(t->addresses.size()));
        le::put_text(rec, off + wire::kStEntName, wire::kIscsiNameBytes, t->name);
        for (std::size_t a = 0; a < t->addresses.size(); ++a) {
            const std::size_t e = off + wire::sendtargets_address(a);
            wire::put_ipv4(rec, e + wire::kStAddrIpv4, t->addresses[a].portal.address);
            le::put_u16(rec, e + wire::kStAddrPort, t->addresses[a].portal.port);
            le::put_u32(rec, e + wire::kStAddrTag, t->addresses[a].tag);
        }
        off += wire::sendtargets_entry_bytes(t->addresses.size());
    }
    switch (s.reply) {
    case SendTargetsReply::Truncated:
        if (!offered.empty())
            rec.resize(rec.size() -
                       wire::sendtargets_entry_bytes(offered.back()->addresses.size()) / 2);
        break;
    case SendTargetsReply::CountTooHigh:
        le::put_u32(rec, wire::kStCount,
                    static_cast<std::uint32_t>(offered.size()) + kExtraTargetsClaimed);
        break;
    case SendTargetsReply::AddressesTooHigh:
        if (!offered.empty())
            le::put_u32(rec, wire::kStEntries + wire::kStEntAddrCount, kAddressesClaimed);
        break;
    default:
        break;
    }
    return rec;
}

// The size query (a request-sized payload) and the read (the host's reply
// buffer) share the opcode. A service whose reply "fails" answers the size
// query and fails the read with a well-formed reply left in the buffer:
// what a failed command leaves behind must never be acted on.
Reply send_targets(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l || c.payload.size() < wire::kStReqBytes) return {kStatusBadParameter, kAddlNone, 0};
    const std::uint32_t handle = le::u32(c.payload, wire::kStReqHandle);
    auto ds = std::find_if(l->discovery_sessions.begin(), l->discovery_sessions.end(),
                           [&](const DiscoverySession& d) { return d.handle == handle; });
    if (ds == l->discovery_sessions.end()) return {kStatusNotThere, kAddlNone, 0};
    const SendTargetsService& s = l->send_targets[ds->service];
    const std::string key(le::text(c.payload, wire::kStReqKey, wire::kStReqKeyBytes));
    std::vector<std::uint8_t> rec = reply_of(s, key);
    if (rec.empty()) return {kStatusBadParameter, kAddlNone, 0};
    const bool read = c.payload.size() > wire::kStReqBytes;
    if (read && s.reply == SendTargetsReply::Failed) {
        c.answer(rec);
        return {kStatusFailed, kAddlNone, 0};
    }
    return c.answer(rec);
}

constexpr Binding kBindings[] = {
    {Cmd::sendtargets, send_targets},
};

} // namespace

const TargetLogin* discovery_login_rule(const LogicalHba& l, const Portal& p) {
    const SendTargetsService* s = find_service(l, p, nullptr);
    return s ? &s->login : nullptr;
}

std::uint32_t open_discovery_session(LogicalHba& l, const Portal& p) {
    std::size_t index = 0;
    if (!find_service(l, p, &index)) return 0;
    std::uint32_t handle = kFirstDiscoveryHandle;
    for (const DiscoverySession& d : l.discovery_sessions)
        handle = std::max(handle, d.handle + 1);
    l.discovery_sessions.push_back({handle, index});
    return handle;
}

bool close_discovery_session(LogicalHba& l, std::uint32_t handle) {
    return std::erase_if(l.discovery_sessions,
                         [&](const DiscoverySession& d) { return d.handle == handle; }) != 0;
}

std::span<const Binding> sendtargets_commands() {
    return kBindings;
}

} // namespace kxemu
