/*
 * Reads an iSCSI function's state from its fixture object into the model, then its TCP/IP
 * settings. That state covers the logical HBAs, each with targets, sessions and their connections,
 * persistent targets, discovery settings, statistics and discovery services. Each parse_ function
 * reads one JSON object through an Obj that carries its field path, hands each nested object's
 * path to that object's parser, and fails with the path of the first bad field. parse_iscsi_state
 * needs an IscsiFunction whose logical_hba_count is already set; it pads the logical HBAs to that
 * count and checks session handles across them. check_adapter_routes then checks a whole parsed
 * adapter, and the last three functions turn discovery, routes and ARP entries back into JSON of
 * the same shape.
 */
#include "emulator/fixture_iscsi.h"

#include "emulator/fixture_discovery.h"
#include "emulator/fixture_login.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace kxemu {
namespace {

using nlohmann::json;
namespace wire = zota::wire;

// Domains are the bits of a 32-bit word.
constexpr std::size_t kMaxLogicalHbas = 32;
// Far above what one logical HBA holds on real hardware (128 targets, a few
// dozen sessions), low enough that a list always fits its 64000-byte buffer.
constexpr std::size_t kMaxTargets = 1024;
// Also caps the persistent_targets of a logical HBA.
constexpr std::size_t kMaxSessions = 1024;
// REPORT LUNS answers through a pass-through buffer of 16-bit size.
constexpr std::size_t kMaxLuns = 4096;
// Flat space addressing carries 14 bits of LUN.
constexpr unsigned kMaxLunNumber = 16383;

struct StateName {
    const char* name;
    std::uint32_t bits;
};
// Names a fixture may give a session state, each mapped to its wire value; session_state matches
// them exactly.
constexpr StateName kStates[] = {
    {"open", wire::kSsnStateOpen},
    {"login-in-progress", wire::kSsnStateLoginInProgress},
    {"closed", wire::kSsnStateClosed},
    {"recovery", wire::kSsnStateRecovery},
    {"login-failed", wire::kSsnStateLoginFailed},
    {"logout-failed", wire::kSsnStateLogoutFailed},
    {"deleted", wire::kSsnStateDeleted},
};

// A state is either an unsigned number that fits 32 bits, taken as the raw word, or one of the
// names in kStates. For example, 1 passes as 1 and "open" becomes kSsnStateOpen, while -1, 1.5 and
// "Open" are refused.
std::uint32_t session_state(const json& v, const std::string& path) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFu)
        return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    if (v.is_string())
        for (const StateName& s : kStates)
            if (v.get<std::string>() == s.name) return s.bits;
    Obj::fail(path, "must be a 32-bit state word or one of \"open\", \"login-in-progress\", "
                    "\"closed\", \"recovery\", \"login-failed\", \"logout-failed\", \"deleted\"");
}

// The address is required; the port may be omitted.
Portal parse_portal(const json& j, const std::string& path) {
    Obj o(j, path);
    Portal p;
    o.ipv4("address", p.address, true);
    o.num("port", p.port);
    o.done();
    return p;
}

IscsiTarget parse_target(const json& j, const std::string& path) {
    Obj o(j, path);
    IscsiTarget t;
    o.num("id", t.id, true);
    o.text("name", t.name, wire::kIscsiNameBytes, true);
    // A required name may still be the empty string, so emptiness is refused separately.
    if (t.name.empty()) Obj::fail(o.at("name"), "must not be empty");
    o.text("alias", t.alias, wire::kIscsiAliasBytes);
    // At most kTgtMaxGroups groups, each with a required tag and at most kTgtMaxPortalsPerGroup
    // portals, kept in fixture order.
    o.each("portal_groups", wire::kTgtMaxGroups, [&](const json& g, const std::string& gp) {
        Obj go(g, gp);
        PortalGroup group;
        go.num("tag", group.tag, true);
        // A third portal would overlap the next group in the record.
        go.each("portals", wire::kTgtMaxPortalsPerGroup, [&](const json& p, const std::string& pp) {
            group.portals.push_back(parse_portal(p, pp));
        });
        go.done();
        t.groups.push_back(std::move(group));
    });
    // Login rules are read only when present, through the same reader that a SendTargets service
    // uses.
    if (const json* l = o.object("login")) t.login = parse_target_login(*l, o.at("login"));
    o.flag("persistent_only", t.persistent_only);
    o.done();
    return t;
}

SessionOptions parse_session_options(const json& j, const std::string& path) {
    Obj o(j, path);
    SessionOptions s;
    o.flag("initial_r2t", s.initial_r2t);
    o.flag("immediate_data", s.immediate_data);
    o.flag("data_pdu_in_order", s.data_pdu_in_order);
    o.flag("data_sequence_in_order", s.data_sequence_in_order);
    o.num("error_recovery_level", s.error_recovery_level);
    // Checked after the read, so any value the field type accepts is stored first and then
    // anything above 2 is refused.
    if (s.error_recovery_level > 2) Obj::fail(o.at("error_recovery_level"), "must be 0..2");
    o.num("first_burst_length", s.first_burst_length);
    o.num("max_burst_length", s.max_burst_length);
    o.num("max_connections", s.max_connections);
    o.num("max_outstanding_r2t", s.max_outstanding_r2t);
    o.num("default_time2wait", s.default_time2wait);
    o.num("default_time2retain", s.default_time2retain);
    o.done();
    return s;
}

ConnectionOptions parse_connection_options(const json& j, const std::string& path) {
    Obj o(j, path);
    ConnectionOptions c;
    o.flag("header_digest", c.header_digest);
    o.flag("data_digest", c.data_digest);
    o.num("max_recv_data_segment_length", c.max_recv_data_segment_length);
    o.num("second_segment_length", c.second_segment_length);
    o.num("tcp_mss", c.tcp_mss);
    o.num("tcp_window_size", c.tcp_window_size);
    // Defaults to "none". Eight characters hold the longest name, "one-way"; any other text,
    // including a differently cased name, is refused.
    std::string chap = "none";
    o.text("chap", chap, 8);
    if (chap == "none")
        c.chap = Chap::None;
    else if (chap == "one-way")
        c.chap = Chap::OneWay;
    else if (chap == "mutual")
        c.chap = Chap::Mutual;
    else
        Obj::fail(o.at("chap"), "must be \"none\", \"one-way\" or \"mutual\"");
    o.text("initiator_chap_name", c.initiator_chap_name, wire::kChapNameBytes);
    o.text("initiator_secret", c.initiator_secret, wire::kChapSecretBytes);
    o.text("target_chap_name", c.target_chap_name, wire::kChapNameBytes);
    o.text("target_secret", c.target_secret, wire::kChapSecretBytes);
    o.done();
    return c;
}

Connection parse_connection(const json& j, const std::string& path) {
    Obj o(j, path);
    Connection c;
    o.num("id", c.id, true);
    o.num("cid", c.cid);
    o.flag("logged_in", c.logged_in);
    o.ipv4("source", c.source);
    o.num("source_port", c.source_port);
    o.ipv4("destination", c.destination, true);
    o.num("destination_port", c.destination_port);
    if (const json* r = o.object("redirected")) c.redirected = parse_portal(*r, o.at("redirected"));
    if (const json* op = o.object("options"))
        c.options = parse_connection_options(*op, o.at("options"));
    o.done();
    return c;
}

// A session's counters, or (traffic) how much each advances per second.
SessionStats parse_session_stats(const json& j, const std::string& path, bool traffic = false) {
    // One reader serves both counters and rates; with traffic set, only the six counter fields are
    // read.
    Obj o(j, path);
    SessionStats s;
    // A rate has no direction and no alias of its own.
    if (!traffic) {
        o.num("direction", s.direction);
        o.text("target_alias", s.target_alias, wire::kIscsiAliasBytes);
    }
    o.num("cmd_pdus", s.cmd_pdus);
    o.num("rsp_pdus", s.rsp_pdus);
    o.num("tx_octets", s.tx_octets);
    o.num("rx_octets", s.rx_octets);
    o.num("digest_errors", s.digest_errors);
    o.num("cxn_timeouts", s.cxn_timeouts);
    o.done();
    return s;
}

// Builds the six ISID bytes. An "isid" of 12 hex digits fills all six, e.g. "400001370001" gives
// 40 00 01 37 00 01. An "isid_qualifier", when present, then overwrites the last two bytes high
// byte first, so a qualifier of 0x1234 turns that ISID into 40 00 01 37 12 34.
void parse_isid(Obj& o, Session& s) {
    std::string text;
    o.text("isid", text, 12);
    if (!text.empty()) {
        unsigned b[6];
        char extra;
        // Three checks work together: exactly 12 characters, six two-digit fields with nothing
        // left for %c to catch, and only hex digits. The digit check refuses spaces, signs or an
        // x, which %x conversions can take.
        if (text.size() != 12 ||
            std::sscanf(text.c_str(), "%2x%2x%2x%2x%2x%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                        &b[5], &extra) != 6 ||
            text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            Obj::fail(o.at("isid"), "must be 12 hexadecimal digits such as \"400001370001\"");
        for (int i = 0; i < 6; ++i)
            s.isid[i] = static_cast<std::uint8_t>(b[i]);
    }
    // The qualifier is applied only when the key is present, so an explicit qualifier of 0 still
    // clears bytes 4 and 5.
    std::optional<std::uint16_t> qualifier;
    std::uint16_t q = 0;
    o.num("isid_qualifier", q);
    if (o.has("isid_qualifier")) qualifier = q;
    if (qualifier) {
        s.isid[4] = static_cast<std::uint8_t>(*qualifier >> 8);
        s.isid[5] = static_cast<std::uint8_t>(*qualifier);
    }
}

Session parse_session(const json& j, const std::string& path) {
    Obj o(j, path);
    Session s;
    o.num("handle", s.handle, true);
    // The state is read only when present; otherwise s.state keeps its constructed value.
    if (const json* state = o.value("state")) s.state = session_state(*state, o.at("state"));
    parse_isid(o, s);
    o.num("tsih", s.tsih);
    o.flag("persistent", s.persistent);
    o.flag("boot", s.boot);
    o.text("target", s.target_name, wire::kIscsiNameBytes, true);
    o.text("initiator_name", s.initiator_name, wire::kIscsiNameBytes);
    if (const json* op = o.object("options"))
        s.options = parse_session_options(*op, o.at("options"));
    o.each("connections", wire::kSsnMaxConnections, [&](const json& c, const std::string& cp) {
        s.connections.push_back(parse_connection(c, cp));
    });
    if (const json* st = o.object("stats")) s.stats = parse_session_stats(*st, o.at("stats"));
    if (const json* t = o.object("traffic"))
        s.traffic = parse_session_stats(*t, o.at("traffic"), true);
    o.num("eto", s.eto);
    o.num("scsi_channel", s.scsi_channel);
    o.num("scsi_target", s.scsi_target);
    // The LUN list comes either explicitly from "luns" or from a count, and giving both is
    // refused.
    if (o.has("luns") && o.has("lun_count"))
        Obj::fail(o.at("lun_count"), "cannot stand beside \"luns\"");
    o.each("luns", kMaxLuns, [&](const json& l, const std::string& lp) {
        // Each LUN must be an unsigned number up to 16383. For example, 16384, -1 and "3" are each
        // refused with the element's own path.
        if (!l.is_number_unsigned() || l.get<std::uint64_t>() > kMaxLunNumber)
            Obj::fail(lp, "must be a LUN number 0.." + std::to_string(kMaxLunNumber));
        s.luns.push_back(static_cast<std::uint16_t>(l.get<std::uint64_t>()));
    });
    std::uint32_t count = 0;
    o.num("lun_count", count);
    // A lun_count of n appends LUNs 0 through n-1, e.g. 4 gives 0, 1, 2, 3. It is capped at
    // kMaxLuns like the explicit list.
    if (count > kMaxLuns) Obj::fail(o.at("lun_count"), "must be 0.." + std::to_string(kMaxLuns));
    for (std::uint32_t i = 0; i < count; ++i)
        s.luns.push_back(static_cast<std::uint16_t>(i));
    o.flag("check_condition", s.check_condition);
    o.num("lun_blocks", s.lun_blocks);
    // Zero blocks are refused.
    if (s.lun_blocks == 0) Obj::fail(o.at("lun_blocks"), "must be at least 1");
    o.num("block_length", s.block_length);
    o.done();
    return s;
}

Discovery parse_discovery(const json& j, const std::string& path) {
    Obj o(j, path);
    Discovery d;
    o.flag("isns_enabled", d.isns_enabled);
    o.flag("isns_static", d.isns_static);
    o.flag("isns_dhcp", d.isns_dhcp);
    o.flag("isns_unreachable", d.isns_unreachable);
    o.text("initiator_name", d.initiator_name, wire::kIscsiNameBytes);
    o.each("isns_servers", wire::kDiscIsnsMaxServers, [&](const json& s, const std::string& sp) {
        Obj so(s, sp);
        IsnsServer server;
        so.ipv4("address", server.address, true);
        so.num("port", server.port);
        so.done();
        d.isns_servers.push_back(server);
    });
    o.done();
    return d;
}

NodeStats parse_node_stats(const json& j, const std::string& path) {
    Obj o(j, path);
    NodeStats n;
    o.num("node_count", n.node_count);
    o.num("node_roles", n.node_roles);
    o.num("portal_count", n.portal_count);
    o.num("port_row_status", n.port_row_status);
    o.num("portal_role", n.portal_role);
    o.num("portal_protocol", n.portal_protocol);
    o.num("portal_tag", n.portal_tag);
    o.done();
    return n;
}

InitiatorStats parse_initiator_stats(const json& j, const std::string& path) {
    Obj o(j, path);
    InitiatorStats s;
    std::uint32_t count = 0;
    o.num("session_count", count);
    // Set only when the key is present; otherwise s.session_count keeps its constructed value.
    if (o.has("session_count")) s.session_count = count;
    o.num("session_failures", s.session_failures);
    o.num("last_failure_type", s.last_failure_type);
    o.text("last_remote_name", s.last_remote_name, wire::kIscsiNameBytes);
    o.num("digest_errors", s.digest_errors);
    o.num("connection_timeouts", s.connection_timeouts);
    o.num("format_errors", s.format_errors);
    o.done();
    return s;
}

LoginStats parse_login_stats(const json& j, const std::string& path) {
    Obj o(j, path);
    LoginStats s;
    o.num("failures", s.failures);
    o.num("last_failure_time", s.last_failure_time);
    o.num("last_failure_type", s.last_failure_type);
    o.text("last_target_name", s.last_target_name, wire::kIscsiNameBytes);
    o.ipv4("last_target_address", s.last_target_address);
    o.num("accept_rsps", s.accept_rsps);
    o.num("other_fail_rsps", s.other_fail_rsps);
    o.num("redirect_rsps", s.redirect_rsps);
    o.num("auth_fail_rsps", s.auth_fail_rsps);
    o.num("auth_fails", s.auth_fails);
    o.num("nego_fails", s.nego_fails);
    o.num("logout_normals", s.logout_normals);
    o.num("logout_others", s.logout_others);
    o.done();
    return s;
}

LogicalHba parse_logical_hba(const json& j, const std::string& path) {
    Obj o(j, path);
    LogicalHba l;
    o.text("initiator_name", l.initiator_name, wire::kIscsiNameBytes);
    o.text("initiator_alias", l.initiator_alias, wire::kIscsiAliasBytes);
    if (const json* d = o.object("discovery")) l.discovery = parse_discovery(*d, o.at("discovery"));
    if (const json* n = o.object("node_stats"))
        l.node_stats = parse_node_stats(*n, o.at("node_stats"));
    if (const json* s = o.object("initiator_stats"))
        l.initiator_stats = parse_initiator_stats(*s, o.at("initiator_stats"));
    if (const json* s = o.object("login_stats"))
        l.login_stats = parse_login_stats(*s, o.at("login_stats"));
    // Target ids must be unique within a logical HBA. A second target with id 7, say, fails at
    // that target's own path plus ".id".
    std::set<std::uint32_t> ids;
    o.each("targets", kMaxTargets, [&](const json& t, const std::string& tp) {
        l.targets.push_back(parse_target(t, tp));
        if (!ids.insert(l.targets.back().id).second) Obj::fail(tp + ".id", "is used twice");
    });
    o.each("sessions", kMaxSessions, [&](const json& s, const std::string& sp) {
        l.sessions.push_back(parse_session(s, sp));
    });
    o.each("persistent_targets", kMaxSessions, [&](const json& p, const std::string& pp) {
        l.persistent.push_back(parse_persistent_target(p, pp));
    });
    // The discovery services are read from this same object o, so their keys are read before
    // o.done().
    parse_discovery_services(o, l);
    o.done();
    return l;
}

// More hosts than any test network needs; the list is the fixture's own.
constexpr std::size_t kMaxNeighbours = 256;

Tcpip parse_tcpip(const json& j, const std::string& path) {
    Obj o(j, path);
    Tcpip t;
    o.num("interface_id", t.interface_id);
    o.ipv4("address", t.address);
    o.ipv4("mask", t.mask);
    o.ipv4("gateway", t.gateway);
    o.flag("dhcp", t.dhcp);
    // VLAN priority and id pack into one word: the id, at most kVlanIdMask, sits in the low bits,
    // and the priority is shifted up by kVlanPriorityShift. For example, id 100 with priority 3
    // puts 3 above the id bits and 100 below them. A priority given alone is refused, since there
    // is no id to tag.
    if (o.has("vlan_id")) {
        std::uint16_t id = 0;
        std::uint8_t priority = 0;
        o.num("vlan_id", id);
        o.num("vlan_priority", priority);
        if (id > wire::kVlanIdMask) Obj::fail(o.at("vlan_id"), "must be 0..4095");
        if (priority > 7) Obj::fail(o.at("vlan_priority"), "must be 0..7");
        t.vlan_tag = std::uint32_t{priority} << wire::kVlanPriorityShift | id;
    } else if (o.has("vlan_priority")) {
        Obj::fail(o.at("vlan_priority"), "needs a vlan_id");
    }
    o.each("routes", wire::kMaxStaticRoutes, [&](const json& r, const std::string& rp) {
        Obj ro(r, rp);
        Route route;
        ro.ipv4("destination", route.destination, true);
        ro.ipv4("mask", route.mask, true);
        ro.ipv4("gateway", route.gateway, true);
        ro.done();
        t.routes.push_back(route);
    });
    o.each("arp", wire::kArpMaxEntries, [&](const json& a, const std::string& ap) {
        Obj ao(a, ap);
        ArpEntry e;
        ao.ipv4("address", e.address, true);
        ao.mac("mac", e.mac, true);
        ao.done();
        t.arp.push_back(e);
    });
    // Neighbours are plain address strings rather than objects, and each one is refused unless it
    // reads as IPv4.
    o.each("neighbours", kMaxNeighbours, [&](const json& n, const std::string& np) {
        Ipv4 a{};
        if (!n.is_string() || !Obj::parse_ipv4(n.get<std::string>(), a))
            Obj::fail(np, "must be an IPv4 address such as \"192.168.1.20\"");
        t.neighbours.push_back(a);
    });
    // A DHCP lease is optional. When given, it needs an address and a mask; the gateway may be
    // omitted.
    if (const json* l = o.object("dhcp_lease")) {
        Obj lo(*l, o.at("dhcp_lease"));
        lo.ipv4("address", t.lease_address, true);
        lo.ipv4("mask", t.lease_mask, true);
        lo.ipv4("gateway", t.lease_gateway);
        lo.done();
    }
    o.done();
    return t;
}

} // namespace

// f.logical_hba_count must already be set, since the padding below depends on it.
void parse_iscsi_state(Obj& o, IscsiFunction& f) {
    o.each("logical_hbas", kMaxLogicalHbas, [&](const json& l, const std::string& lp) {
        f.logical_hbas.push_back(parse_logical_hba(l, lp));
    });
    // Every logical HBA the function reports exists, configured or not: the
    // host may enable one the fixture says nothing about.
    std::size_t reported = std::min<std::size_t>(f.logical_hba_count, kMaxLogicalHbas);
    // The target length is the reported count capped at 32, but at least 1, and the list only
    // grows. A count of 4 with one HBA in the fixture appends three default ones, and a count of 0
    // with none gives one. Six in the fixture with a count of 2 keep all six.
    if (f.logical_hbas.size() < std::max<std::size_t>(reported, 1))
        f.logical_hbas.resize(std::max<std::size_t>(reported, 1));
    // The SCSI pass-through names a session by the low 16 bits of its handle.
    std::set<std::uint32_t> handles;
    // Handles are compared across every logical HBA of the function, not just within one. For
    // example, 0x00010001 and 0x00020001 clash because both end in 0x0001.
    for (std::size_t l = 0; l < f.logical_hbas.size(); ++l)
        for (std::size_t s = 0; s < f.logical_hbas[l].sessions.size(); ++s)
            if (!handles.insert(f.logical_hbas[l].sessions[s].handle & 0xFFFF).second)
                Obj::fail(o.at("logical_hbas") + "[" + std::to_string(l) + "].sessions[" +
                              std::to_string(s) + "].handle",
                          "repeats the low 16 bits of another session's handle");
    if (const json* t = o.object("tcpip")) f.tcpip = parse_tcpip(*t, o.at("tcpip"));
}

// Each function's routes are already capped at kMaxStaticRoutes; this caps their sum over the
// adapter's iSCSI functions. Two functions whose routes together pass the cap fail at the
// adapter's iscsi_functions path.
void check_adapter_routes(const Adapter& a, const std::string& path) {
    std::size_t routes = 0;
    for (const IscsiFunction& f : a.iscsi)
        routes += f.tcpip.routes.size();
    if (routes > wire::kMaxStaticRoutes)
        Obj::fail(path + ".iscsi_functions", "hold more than " +
                                                 std::to_string(wire::kMaxStaticRoutes) +
                                                 " static routes together");
}

// Writes back the same keys that parse_discovery reads, with each address as dotted text from
// ipv4_text.
json discovery_json(const Discovery& d) {
    json servers = json::array();
    for (const IsnsServer& s : d.isns_servers)
        servers.push_back({{"address", ipv4_text(s.address)}, {"port", s.port}});
    return {{"isns_enabled", d.isns_enabled},     {"isns_static", d.isns_static},
            {"isns_dhcp", d.isns_dhcp},           {"isns_unreachable", d.isns_unreachable},
            {"initiator_name", d.initiator_name}, {"isns_servers", servers}};
}

// Each route becomes the object shape that parse_tcpip reads under "routes".
json routes_json(const std::vector<Route>& routes) {
    json out = json::array();
    for (const Route& r : routes)
        out.push_back({{"destination", ipv4_text(r.destination)},
                       {"mask", ipv4_text(r.mask)},
                       {"gateway", ipv4_text(r.gateway)}});
    return out;
}

json arp_json(const std::vector<ArpEntry>& arp) {
    json out = json::array();
    for (const ArpEntry& e : arp) {
        // 18 bytes hold the 17 characters of six two-digit groups and five colons, plus the
        // terminator; the digits come out lowercase.
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", e.mac[0], e.mac[1],
                      e.mac[2], e.mac[3], e.mac[4], e.mac[5]);
        out.push_back({{"address", ipv4_text(e.address)}, {"mac", mac}});
    }
    return out;
}

} // namespace kxemu
