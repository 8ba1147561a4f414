/*
 * Reads the discovery part of a logical HBA from the fixture: the SendTargets services and the
 * targets registered with iSNS. Each service has its portal, optional login rules, the targets it
 * offers and how its reply comes back. parse_discovery_services appends to the LogicalHba it is
 * given. Each nested reader passes its field path down, so a refusal names the offending field.
 */
#include "emulator/fixture_discovery.h"

#include "emulator/fixture_login.h"
#include "zota/os/wire/discovery_wire.h"

namespace kxemu {
namespace {

using nlohmann::json;
namespace wire = zota::wire;

// What one reply can carry: the reply buffer holds this many one-address
// entries.
constexpr std::size_t kMaxOffered =
    (wire::kStReplyBytes - wire::kStEntries) / wire::sendtargets_entry_bytes(1);
// Caps on one offered target's addresses and on the SendTargets services of one logical HBA.
// Targets per service are held to kMaxOffered, which is the reply's room.
constexpr std::size_t kMaxAddresses = 16;
constexpr std::size_t kMaxServices = 128;

struct ReplyName {
    const char* name;
    SendTargetsReply reply;
};
constexpr ReplyName kReplies[] = {
    {"whole", SendTargetsReply::Whole},
    {"truncated", SendTargetsReply::Truncated},
    {"count-too-high", SendTargetsReply::CountTooHigh},
    {"addresses-too-high", SendTargetsReply::AddressesTooHigh},
    {"failed", SendTargetsReply::Failed},
};

OfferedTarget parse_offered(const json& j, const std::string& path) {
    Obj o(j, path);
    OfferedTarget t;
    // The name limit is one below the kIscsiNameBytes that parse_target allows for a name. The
    // name is required, and an empty one is refused on the next line.
    o.text("name", t.name, wire::kIscsiNameBytes - 1, true);
    if (t.name.empty()) Obj::fail(o.at("name"), "must not be empty");
    o.each("addresses", kMaxAddresses, [&](const json& a, const std::string& ap) {
        Obj ao(a, ap);
        OfferedAddress address;
        ao.ipv4("address", address.portal.address, true);
        ao.num("port", address.portal.port);
        ao.num("tag", address.tag);
        ao.done();
        t.addresses.push_back(address);
    });
    o.done();
    return t;
}

SendTargetsService parse_service(const json& j, const std::string& path) {
    Obj o(j, path);
    SendTargetsService s;
    o.ipv4("address", s.portal.address, true);
    o.num("port", s.portal.port);
    if (const json* l = o.object("login")) s.login = parse_target_login(*l, o.at("login"));
    o.each("targets", kMaxOffered, [&](const json& t, const std::string& tp) {
        s.targets.push_back(parse_offered(t, tp));
    });
    // Starts as "whole", so an absent field keeps the whole reply. Names are matched exactly and
    // are distinct, so at most one entry of kReplies sets s.reply.
    std::string reply = "whole";
    o.text("reply", reply, 24);
    bool known = false;
    for (const ReplyName& r : kReplies)
        if (reply == r.name) {
            s.reply = r.reply;
            known = true;
        }
    if (!known)
        Obj::fail(o.at("reply"), "must be \"whole\", \"truncated\", \"count-too-high\", "
                                 "\"addresses-too-high\" or \"failed\"");
    o.done();
    return s;
}

} // namespace

void parse_discovery_services(Obj& o, LogicalHba& l) {
    o.each("send_targets", kMaxServices, [&](const json& s, const std::string& sp) {
        l.send_targets.push_back(parse_service(s, sp));
    });
    // iSNS targets are held to the same one-reply limit, kMaxOffered, as a service's targets.
    o.each("isns_targets", kMaxOffered, [&](const json& t, const std::string& tp) {
        l.isns_targets.push_back(parse_offered(t, tp));
    });
}

} // namespace kxemu
