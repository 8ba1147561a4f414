// Login, logout, persistent target and boot target commands (subsystem 6).
//
// A login reaches the target named in the request at the request's portal.
// The target answers as the fixture describes it ("login" of a target): it
// may demand CHAP and check the name and secret the initiator presents (and
// present its own for mutual CHAP), insist on or refuse digests, refuse the
// login, not answer at all, or accept it without opening the session. A
// target the fixture does not name accepts any login without CHAP. A
// successful login opens a session with one connection and the negotiated
// options, or opens again the closed session of the same target, initiator,
// ISID qualifier and portal. Persistent target entries are kept per logical
// HBA (and in the persistent store when the fixture names one); the firmware
// learns a target it did not know from an entry or a login.
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/fixture_iscsi.h"
#include "emulator/fixture_login.h"
#include "emulator/option_records.h"
#include "emulator/persistent_store.h"
#include "emulator/session_lookup.h"
#include "zota/os/wire/discovery_wire.h"
#include "zota/os/wire/login_wire.h"

#include <algorithm>
#include <optional>
#include <strings.h>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// Session handles start above those a fixture usually names.
constexpr std::uint32_t kFirstLoginHandle = 0x200;
// Source ports are kFirstSourcePort plus the connection id modulo 16000, so they stay between
// 49152 and 65151. Connection id 1 gives 49153, and id 16001 wraps back to 49153.
constexpr std::uint16_t kFirstSourcePort = 49152;

// Holds the fields that a login or add-persistent payload carries. read_request sets every field.
// Requests built by open_persistent_sessions leave alias, flags and eto at these defaults.
struct Request {
    std::string target;
    std::string initiator;
    std::string alias;
    Portal portal;
    std::uint16_t qualifier = 0;
    std::uint32_t flags = 0;
    std::uint32_t eto = wire::kLoginNoEto;
    std::array<std::uint8_t, wire::kLoginOptsBytes> options{};
};

// Reads each field at its fixed wire offset. Names are bounded by their field width, and the
// address is four raw bytes copied in order. The options block is copied whole into the Request.
// This copy matters because login zeroes the payload before open_session negotiates from the
// block.
Request read_request(std::span<const std::uint8_t> p) {
    Request r;
    r.target = std::string(le::text(p, wire::kLoginTargetName, wire::kIscsiNameBytes));
    r.initiator = std::string(le::text(p, wire::kLoginInitiator, wire::kIscsiNameBytes));
    r.alias = std::string(le::text(p, wire::kLoginAlias, wire::kIscsiAliasBytes));
    std::copy_n(p.begin() + wire::kLoginAddress, 4, r.portal.address.begin());
    r.portal.port = le::u16(p, wire::kLoginPort);
    r.qualifier = le::u16(p, wire::kLoginQualifier);
    r.flags = le::u32(p, wire::kLoginFlags);
    r.eto = le::u32(p, wire::kLoginEto);
    std::copy_n(p.begin() + wire::kLoginOptions, wire::kLoginOptsBytes, r.options.begin());
    return r;
}

// Compares case-insensitively with strcasecmp, so "IQN.A" matches "iqn.a". Every target, initiator
// and persistent-entry comparison in this file goes through it.
bool same_name(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A portal matches only when all four address bytes and the port are equal.
bool same_portal(const Portal& a, const Portal& b) {
    return a.address == b.address && a.port == b.port;
}

// Returns the first target whose name matches case-insensitively. The pointer points into
// l.targets, so it stays valid only until that vector grows or shrinks, as learn_target and
// forget_target make it do.
IscsiTarget* find_target(LogicalHba& l, const std::string& name) {
    for (IscsiTarget& t : l.targets)
        if (same_name(t.name, name)) return &t;
    return nullptr;
}

// The CHAP fields of the block's connection part as the initiator presents
// them: each copied by its length word, bounded by the field.
struct Presented {
    // Counts as in use only when the byte is exactly 1; any other nonzero value reads as no CHAP.
    bool chap = false;
    // Mutual CHAP is requested only when the whole 32-bit word equals 1.
    bool mutual = false;
    std::string name, secret, mutual_name, mutual_secret;
};

// Copies as many bytes as the length word gives, capped at the field width. A length of 0 gives an
// empty string, and a length above the width gives exactly width bytes. The bytes are copied raw,
// so zeros inside the counted length stay in the string.
std::string field(std::span<const std::uint8_t> part, std::size_t off, std::size_t width,
                  std::size_t len_off) {
    std::size_t n = std::min<std::size_t>(le::u16(part, len_off), width);
    return std::string(part.begin() + static_cast<std::ptrdiff_t>(off),
                       part.begin() + static_cast<std::ptrdiff_t>(off + n));
}

// The target name and secret are what the target checks. The initiator name and secret are the
// pair that judge compares for mutual CHAP.
Presented presented(std::span<const std::uint8_t> conn) {
    Presented p;
    p.chap = le::u8(conn, wire::kConnOptChapInUse) == 1;
    p.mutual = le::u32(conn, wire::kConnOptMutualChap) == 1;
    p.name = field(conn, wire::kConnOptTargetChapName, wire::kChapNameBytes,
                   wire::kConnOptTargetChapNameLen);
    p.secret = field(conn, wire::kConnOptTargetSecret, wire::kChapSecretBytes,
                     wire::kConnOptTargetSecretLen);
    p.mutual_name = field(conn, wire::kConnOptInitiatorChapName, wire::kChapNameBytes,
                          wire::kConnOptInitiatorChapNameLen);
    p.mutual_secret = field(conn, wire::kConnOptInitiatorSecret, wire::kChapSecretBytes,
                            wire::kConnOptInitiatorSecretLen);
    return p;
}

// A Required rule refuses a connection without the digest, and a Prohibited rule refuses one with
// it. Any other rule accepts either.
bool digest_refused(DigestRule rule, bool used) {
    return (rule == DigestRule::Required && !used) || (rule == DigestRule::Prohibited && used);
}

// The additional status the target's answer comes back with, or none when it
// accepts the login.
std::optional<std::uint8_t> judge(const TargetLogin& t, std::span<const std::uint8_t> conn) {
    // These three outcomes answer before any credential is read. Every other outcome, NotOpened
    // included, goes on to the CHAP and digest checks. So a NotOpened target still refuses bad
    // credentials before it reports not opened.
    switch (t.outcome) {
    case LoginOutcome::Refuse:
        return kAddlTargetNotAtAddress;
    case LoginOutcome::Unreachable:
        return kAddlHostUnreachable;
    case LoginOutcome::Unavailable:
        return kAddlLoginService;
    default:
        break;
    }
    Presented p = presented(conn);
    // The initiator and target must agree on whether CHAP is used at all. Offering CHAP to a
    // target without it is an authentication failure, and so is omitting CHAP for a target that
    // has it.
    if (p.chap != t.chap.has_value()) return kAddlAuthentication;
    if (t.chap) {
        // The name and secret are compared case-sensitively, unlike target and initiator names.
        if (p.name != t.chap->name || p.secret != t.chap->secret) return kAddlAuthentication;
        // The target's mutual settings are checked only when the initiator asks for mutual CHAP.
        // Such a request fails when the target has no mutual name configured or either value
        // differs.
        if (p.mutual && (t.chap->mutual_name.empty() || p.mutual_name != t.chap->mutual_name ||
                         p.mutual_secret != t.chap->mutual_secret))
            return kAddlAuthentication;
    }
    // Both digests lead to the same additional status, so the host cannot tell which one was
    // refused.
    if (digest_refused(t.header_digest, le::u8(conn, wire::kConnOptHeaderDigest) != 0) ||
        digest_refused(t.data_digest, le::u8(conn, wire::kConnOptDataDigest) != 0))
        return kAddlDigestMismatch;
    return std::nullopt;
}

// What the two ends agreed on: the initiator's choices, the firmware's
// defaults for the rest.
void negotiate(Session& s, Connection& k, std::span<const std::uint8_t> block) {
    // The connection options begin at kLoginOptsConnPart inside the block. judge and presented
    // read the same part.
    std::span<const std::uint8_t> conn = block.subspan(wire::kLoginOptsConnPart);
    std::uint8_t bits = le::u8(block, wire::kSessOptBits);
    // Resetting to defaults first keeps values from an earlier login out of a closed session that
    // is opened again.
    s.options = SessionOptions{};
    s.options.initial_r2t = (bits & wire::kSessOptInitialR2T) != 0;
    s.options.immediate_data = (bits & wire::kSessOptImmediateData) != 0;
    ConnectionOptions& o = k.options;
    o = ConnectionOptions{};
    o.header_digest = le::u8(conn, wire::kConnOptHeaderDigest) != 0;
    o.data_digest = le::u8(conn, wire::kConnOptDataDigest) != 0;
    // A zero length keeps the default maximum receive segment length instead of setting zero.
    if (std::uint32_t mrdsl = le::u32(conn, wire::kConnOptMaxRecvDataSegment))
        o.max_recv_data_segment_length = mrdsl;
    Presented p = presented(conn);
    // No CHAP gives None, CHAP with the mutual word gives Mutual, and CHAP alone gives OneWay.
    o.chap = !p.chap ? Chap::None : p.mutual ? Chap::Mutual : Chap::OneWay;
    // Names and secrets are copied only for the CHAP mode in use. The others keep the values of
    // the reset ConnectionOptions.
    if (p.chap) {
        o.target_chap_name = p.name;
        o.target_secret = p.secret;
        if (p.mutual) {
            o.initiator_chap_name = p.mutual_name;
            o.initiator_secret = p.mutual_secret;
        }
    }
}

// Takes one above the largest low 16 bits of any session handle on any logical HBA of the
// function, with kFirstLoginHandle as the floor. Handles 0x10 and 0x205 give 0x206, and no
// sessions give 0x200. The result passes 0xFFFF only when some low half is 0xFFFF, and
// open_session treats that as no handle left.
std::uint32_t next_handle(const IscsiFunction& f) {
    std::uint32_t low = kFirstLoginHandle - 1;
    for (const LogicalHba& l : f.logical_hbas)
        for (const Session& s : l.sessions)
            low = std::max(low, s.handle & 0xFFFFu);
    return low + 1;
}

// Returns one above the largest connection id among this logical HBA's sessions, or 1 when there
// are none. Gaps left by removed sessions are not reused.
std::uint32_t next_connection_id(const LogicalHba& l) {
    std::uint32_t id = 0;
    for (const Session& s : l.sessions)
        for (const Connection& k : s.connections)
            id = std::max(id, k.id);
    return id + 1;
}

// Matches an entry on four parts: target, portal, qualifier and initiator. add_persistent and
// delete_persistent match entries on the same four parts.
const PersistentTarget* find_entry(const LogicalHba& l, const Request& r) {
    for (const PersistentTarget& p : l.persistent)
        if (same_name(p.target_name, r.target) && same_portal(p.portal, r.portal) &&
            p.qualifier == r.qualifier && same_name(p.initiator_name, r.initiator))
            return &p;
    return nullptr;
}

// Removes element index of an array in the fixture document, when the
// document holds it (a logical HBA the fixture left out has no arrays).
void erase_from_doc(const Ctx& c, const std::string& field, std::size_t index) {
    // The contains check comes first because operator[] with a JSON pointer on a non-const
    // document creates a missing path.
    nlohmann::json::json_pointer ptr(c.fn.path + field);
    if (!c.doc.contains(ptr)) return;
    nlohmann::json& arr = c.doc[ptr];
    if (arr.is_array() && index < arr.size()) arr.erase(index);
}

// An unknown name becomes a new persistent_only target. Its id is one above the largest existing
// id, so ids 3 and 7 give 8. It gets one portal group, tagged 1, holding the portal. The target is
// recorded at its new index in the document.
void learn_target(const Ctx& c, LogicalHba& l, const std::string& name, const Portal& portal) {
    IscsiTarget* t = find_target(l, name);
    if (t == nullptr) {
        IscsiTarget learnt;
        for (const IscsiTarget& x : l.targets)
            learnt.id = std::max(learnt.id, x.id);
        ++learnt.id;
        learnt.name = name;
        learnt.groups.push_back(PortalGroup{1, {portal}});
        learnt.persistent_only = true;
        l.targets.push_back(learnt);
        c.record(c.lhba_path() + "/targets/" + std::to_string(l.targets.size() - 1),
                 learnt_target_json(learnt));
        return;
    }
    if (!t->persistent_only) return; // the fixture's own targets keep their portals
    // A portal already listed in any group is not added again.
    for (const PortalGroup& g : t->groups)
        for (const Portal& p : g.portals)
            if (same_portal(p, portal)) return;
    // The portal goes into the last group until that group holds kTgtMaxPortalsPerGroup portals.
    // After that a new group is opened, tagged one above the group count. With one full group, the
    // new group gets tag 2.
    if (t->groups.back().portals.size() < wire::kTgtMaxPortalsPerGroup)
        t->groups.back().portals.push_back(portal);
    else
        t->groups.push_back(
            PortalGroup{static_cast<std::uint16_t>(t->groups.size() + 1), {portal}});
    // The document index comes from the pointer's distance from the start of l.targets.
    c.record(c.lhba_path() + "/targets/" + std::to_string(t - l.targets.data()),
             learnt_target_json(*t));
}

// Drops a target known only through persistent entries once nothing names it.
void forget_target(const Ctx& c, LogicalHba& l, const std::string& name) {
    // Only the first persistent_only target with the name is considered. Any persistent entry or
    // any session naming it, open or closed, keeps it. Erasing at the same index in the document
    // keeps the document's array aligned with l.targets.
    for (std::size_t i = 0; i < l.targets.size(); ++i) {
        if (!l.targets[i].persistent_only || !same_name(l.targets[i].name, name)) continue;
        for (const PersistentTarget& p : l.persistent)
            if (same_name(p.target_name, name)) return;
        for (const Session& s : l.sessions)
            if (same_name(s.target_name, name)) return;
        l.targets.erase(l.targets.begin() + static_cast<std::ptrdiff_t>(i));
        erase_from_doc(c, c.lhba_path() + "/targets", i);
        return;
    }
}

// Rewrites the logical HBA's whole entry list in the document, then saves the persistent store.
// Every change to l.persistent in this file ends with this call.
void record_persistent(const Ctx& c, const LogicalHba& l) {
    nlohmann::json entries = nlohmann::json::array();
    for (const PersistentTarget& p : l.persistent)
        entries.push_back(persistent_target_json(p));
    c.record(c.lhba_path() + "/persistent_targets", entries);
    save_persistent_store(c.doc, c.fx.persistent_store_file);
}

// Every refused login raises failures and replaces the last target name and address; the address
// is recorded as text. Only authentication refusals also raise auth_fails.
void count_failure(const Ctx& c, LogicalHba& l, const Request& r, std::uint8_t additional) {
    LoginStats& s = l.login_stats;
    ++s.failures;
    s.last_target_name = r.target;
    s.last_target_address = r.portal.address;
    const std::string at = c.lhba_path() + "/login_stats/";
    c.record(at + "failures", s.failures);
    c.record(at + "last_target_name", s.last_target_name);
    c.record(at + "last_target_address", ipv4_text(s.last_target_address));
    if (additional == kAddlAuthentication) {
        ++s.auth_fails;
        c.record(at + "auth_fails", s.auth_fails);
    }
}

// Opens the session of a login the target accepted: the closed session of
// the same target, initiator, qualifier and portal again, or a new one. Null
// when no handle is left.
Session* open_session(const Ctx& c, LogicalHba& l, const Request& r,
                      std::span<const std::uint8_t> block) {
    // Takes the LUN list of the last session of the same target that has one, since later matches
    // overwrite earlier ones. Without such a session, the list is just LUN 0.
    std::vector<std::uint16_t> luns;
    for (const Session& s : l.sessions)
        if (same_name(s.target_name, r.target) && !s.luns.empty()) luns = s.luns;
    if (luns.empty()) luns.push_back(0);
    Session* s = nullptr;
    // Only a closed session can be reused: same target, initiator and qualifier, with its first
    // connection at the same portal. The last match wins. A second login while the first session
    // is still open therefore opens another session.
    for (Session& x : l.sessions)
        if (same_name(x.target_name, r.target) && same_name(x.initiator_name, r.initiator) &&
            x.isid_qualifier() == r.qualifier && !x.connections.empty() &&
            x.connections[0].destination == r.portal.address &&
            x.connections[0].destination_port == r.portal.port && !(x.state & wire::kSsnStateOpen))
            s = &x;
    if (s == nullptr) {
        Session fresh;
        fresh.handle = next_handle(*c.fn.iscsi);
        // When no 16-bit handle is left the function returns null, and login reports failure with
        // no additional status.
        if (fresh.handle > 0xFFFFu) return nullptr;
        fresh.tsih = static_cast<std::uint16_t>(fresh.handle);
        // The qualifier is stored high byte first in isid bytes 4 and 5. For example, qualifier
        // 0x0102 gives isid[4] = 0x01 and isid[5] = 0x02.
        fresh.isid[4] = static_cast<std::uint8_t>(r.qualifier >> 8);
        fresh.isid[5] = static_cast<std::uint8_t>(r.qualifier);
        fresh.target_name = r.target;
        fresh.initiator_name = r.initiator;
        fresh.luns = luns;
        Connection k;
        k.id = next_connection_id(l);
        k.cid = 1;
        k.source = c.fn.iscsi->tcpip.address;
        k.source_port = static_cast<std::uint16_t>(kFirstSourcePort + k.id % 16000);
        k.destination = r.portal.address;
        k.destination_port = r.portal.port;
        fresh.connections.push_back(k);
        // push_back can reallocate the vector, so the session pointer is taken from back() after
        // the push.
        l.sessions.push_back(fresh);
        s = &l.sessions.back();
    }
    // Assigning the state replaces any other state bits with exactly the open state.
    s->state = wire::kSsnStateOpen;
    s->connections[0].logged_in = true;
    negotiate(*s, s->connections[0], block);
    const PersistentTarget* entry = find_entry(l, r);
    s->persistent = entry != nullptr;
    s->boot = entry && entry->boot;
    // The entry's error timeout applies unless it is kLoginNoEto; otherwise, and with no entry at
    // all, the function's default_eto applies.
    s->eto = entry && entry->eto != wire::kLoginNoEto ? entry->eto : c.fn.iscsi->default_eto;
    // The index is taken while s is still valid. The returned pointer is fetched again by that
    // index.
    std::size_t index = static_cast<std::size_t>(s - l.sessions.data());
    c.record(c.lhba_path() + "/sessions/" + std::to_string(index), session_json(*s));
    learn_target(c, l, r.target, r.portal);
    return &l.sessions[index];
}

// A discovery login: the portal's SendTargets service judges it as a target
// would, and an address that offers no such service does not answer.
Reply discovery_login(Ctx& c, LogicalHba& l, const Request& r) {
    // With no SendTargets rule for the portal, the login is refused as host unreachable. A refusal
    // is counted like a target login failure. Success does not raise accept_rsps and returns no
    // session or connection options.
    const TargetLogin* rule = discovery_login_rule(l, r.portal);
    std::span<const std::uint8_t> block(r.options);
    std::optional<std::uint8_t> refusal =
        rule ? judge(*rule, block.subspan(wire::kLoginOptsConnPart)) : kAddlHostUnreachable;
    if (refusal) {
        count_failure(c, l, r, *refusal);
        return {kStatusFailed, *refusal, 0};
    }
    std::uint32_t handle = open_discovery_session(l, r.portal);
    std::fill(c.payload.begin(), c.payload.end(), 0);
    le::put_u32(c.payload, wire::kLoginRepHandle, handle);
    le::put_u32(c.payload, wire::kLoginRepStatus, wire::kLoginRepOpen);
    return {kStatusOk, kAddlNone, wire::kLoginReqBytes};
}

// The checks run in this order. A missing logical HBA, an empty target name or a zero port give
// bad parameter. A zero address fails as host unreachable. The discovery flag then diverts to
// discovery_login. A target the logical HBA does not list is judged with a default TargetLogin.
Reply login(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return {kStatusBadParameter, kAddlNone, 0};
    Request r = read_request(c.payload);
    if (r.target.empty() || r.portal.port == 0) return {kStatusBadParameter, kAddlNone, 0};
    if (r.portal.address == Ipv4{}) return {kStatusFailed, kAddlHostUnreachable, 0};
    if (r.flags & wire::kLoginFlagDiscovery) return discovery_login(c, *l, r);
    const IscsiTarget* t = find_target(*l, r.target);
    std::span<const std::uint8_t> block(r.options);
    std::optional<std::uint8_t> refusal =
        judge(t ? t->login : TargetLogin{}, block.subspan(wire::kLoginOptsConnPart));
    if (refusal) {
        count_failure(c, *l, r, *refusal);
        return {kStatusFailed, *refusal, 0};
    }
    std::fill(c.payload.begin(), c.payload.end(), 0);
    // A NotOpened target answers after passing every check. No session is created, the handle
    // stays zero and no statistic changes.
    if (t && t->login.outcome == LoginOutcome::NotOpened) {
        le::put_u32(c.payload, wire::kLoginRepStatus, wire::kLoginRepNotOpened);
        return {kStatusOk, kAddlNone, wire::kLoginReqBytes};
    }
    Session* s = open_session(c, *l, r, block);
    if (s == nullptr) return {kStatusFailed, kAddlNone, 0};
    ++l->login_stats.accept_rsps;
    c.record(c.lhba_path() + "/login_stats/accept_rsps", l->login_stats.accept_rsps);

    // The reply carries the handle, the state, the first connection's id and the negotiated
    // options, over a payload already zeroed.
    le::put_u32(c.payload, wire::kLoginRepHandle, s->handle);
    le::put_u32(c.payload, wire::kLoginRepStatus, s->state);
    le::put_u32(c.payload, wire::kLoginRepConnId, s->connections[0].id);
    put_session_options(c.payload.subspan(wire::kLoginRepSessOpts, wire::kSessOptsBytes),
                        s->options);
    put_connection_options(c.payload.subspan(wire::kLoginRepConnOpts, wire::kConnOptsBytes),
                           s->connections[0].options);
    return {kStatusOk, kAddlNone, wire::kLoginReqBytes};
}

// A discovery session handle is tried first. Logging out removes a target session entirely, so the
// reuse path in open_session never sees sessions logged out here.
Reply logout(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return {kStatusBadParameter, kAddlNone, 0};
    if (close_discovery_session(*l, le::u32(c.payload, wire::kLogoutHandle)))
        return {kStatusOk, kAddlNone, wire::kLogoutBytes};
    Session* s = find_session(*l, le::u32(c.payload, wire::kLogoutHandle));
    if (!s) return {kStatusNotThere, kAddlNone, 0};
    std::size_t index = static_cast<std::size_t>(s - l->sessions.data());
    // The name is copied before the erase, because s points into the vector being erased.
    std::string target = s->target_name;
    // The session is erased before forget_target runs, so the departing session cannot keep its
    // target known.
    l->sessions.erase(l->sessions.begin() + static_cast<std::ptrdiff_t>(index));
    erase_from_doc(c, c.lhba_path() + "/sessions", index);
    ++l->login_stats.logout_normals;
    c.record(c.lhba_path() + "/login_stats/logout_normals", l->login_stats.logout_normals);
    forget_target(c, *l, target);
    return {kStatusOk, kAddlNone, wire::kLogoutBytes};
}

// Unlike login, a zero address is rejected here as a bad parameter. An entry with the same
// four-part key is replaced in place; otherwise the new entry is appended.
Reply add_persistent(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return {kStatusBadParameter, kAddlNone, 0};
    Request r = read_request(c.payload);
    if (r.target.empty() || r.portal.port == 0 || r.portal.address == Ipv4{})
        return {kStatusBadParameter, kAddlNone, 0};
    PersistentTarget p;
    p.target_name = r.target;
    p.initiator_name = r.initiator;
    p.initiator_alias = r.alias;
    p.portal = r.portal;
    p.qualifier = r.qualifier;
    p.boot = (r.flags & wire::kLoginFlagBoot) != 0;
    p.eto = r.eto;
    p.options = r.options;
    auto same = [&](const PersistentTarget& x) {
        return same_name(x.target_name, p.target_name) && same_portal(x.portal, p.portal) &&
               x.qualifier == p.qualifier && same_name(x.initiator_name, p.initiator_name);
    };
    auto it = std::find_if(l->persistent.begin(), l->persistent.end(), same);
    if (it != l->persistent.end())
        *it = p;
    else
        l->persistent.push_back(p);
    record_persistent(c, *l);
    // The entry's session is persistent again, as the delete made it not:
    // the same match, the other way.
    for (std::size_t i = 0; i < l->sessions.size(); ++i) {
        Session& s = l->sessions[i];
        if (!same_name(s.target_name, p.target_name) || s.isid_qualifier() != p.qualifier ||
            !same_name(s.initiator_name, p.initiator_name) || s.connections.empty() ||
            s.connections[0].destination != p.portal.address ||
            s.connections[0].destination_port != p.portal.port)
            continue;
        s.persistent = true;
        s.boot = p.boot;
        c.record(c.lhba_path() + "/sessions/" + std::to_string(i) + "/persistent", true);
        c.record(c.lhba_path() + "/sessions/" + std::to_string(i) + "/boot", s.boot);
    }
    // The target is learnt even without a login, so it becomes known through the entry alone.
    learn_target(c, *l, p.target_name, p.portal);
    return {kStatusOk, kAddlNone, wire::kLoginReqBytes};
}

// The qualifier is valid only with kPdelQualifierValid set, and its value is the low 16 bits of
// the word. Every matching entry is removed. When none matched, the command answers not there and
// changes nothing.
Reply delete_persistent(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return {kStatusBadParameter, kAddlNone, 0};
    std::span<const std::uint8_t> p = c.payload;
    std::string target(le::text(p, wire::kPdelTargetName, wire::kIscsiNameBytes));
    std::string initiator(le::text(p, wire::kPdelInitiator, wire::kIscsiNameBytes));
    Portal portal;
    std::copy_n(p.begin() + wire::kPdelAddress, 4, portal.address.begin());
    portal.port = le::u16(p, wire::kPdelPort);
    std::uint32_t word = le::u32(p, wire::kPdelQualifier);
    if (!(word & wire::kPdelQualifierValid) || target.empty())
        return {kStatusBadParameter, kAddlNone, 0};
    std::uint16_t qualifier = static_cast<std::uint16_t>(word);
    std::size_t before = l->persistent.size();
    std::erase_if(l->persistent, [&](const PersistentTarget& x) {
        return same_name(x.target_name, target) && same_portal(x.portal, portal) &&
               x.qualifier == qualifier && same_name(x.initiator_name, initiator);
    });
    if (l->persistent.size() == before) return {kStatusNotThere, kAddlNone, 0};
    record_persistent(c, *l);
    // Sessions are matched on target, qualifier and portal only; the initiator is not compared
    // here.
    for (std::size_t i = 0; i < l->sessions.size(); ++i) {
        Session& s = l->sessions[i];
        if (!same_name(s.target_name, target) || s.isid_qualifier() != qualifier ||
            s.connections.empty() || s.connections[0].destination != portal.address ||
            s.connections[0].destination_port != portal.port)
            continue;
        s.persistent = false;
        s.boot = false;
        c.record(c.lhba_path() + "/sessions/" + std::to_string(i) + "/persistent", false);
        c.record(c.lhba_path() + "/sessions/" + std::to_string(i) + "/boot", false);
    }
    forget_target(c, *l, target);
    return {kStatusOk, kAddlNone, wire::kPdelBytes};
}

// The boot flag is copied to every entry with the session's target, qualifier and first-connection
// portal; the initiator is not compared. The store is rewritten only when some entry matched.
Reply set_boot_target(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return {kStatusBadParameter, kAddlNone, 0};
    Session* s = find_session(*l, le::u32(c.payload, wire::kBootReqHandle));
    if (!s) return {kStatusNotThere, kAddlNone, 0};
    s->boot = (le::u32(c.payload, wire::kBootReqFlags) & wire::kSsnFlagBoot) != 0;
    std::size_t index = static_cast<std::size_t>(s - l->sessions.data());
    c.record(c.lhba_path() + "/sessions/" + std::to_string(index) + "/boot", s->boot);
    bool changed = false;
    for (PersistentTarget& p : l->persistent)
        if (same_name(p.target_name, s->target_name) && p.qualifier == s->isid_qualifier() &&
            !s->connections.empty() && p.portal.address == s->connections[0].destination &&
            p.portal.port == s->connections[0].destination_port) {
            p.boot = s->boot;
            changed = true;
        }
    if (changed) record_persistent(c, *l);
    return {kStatusOk, kAddlNone, wire::kBootReqBytes};
}

// Maps each command code to its handler; login_commands hands this table out.
constexpr Binding kBindings[] = {
    {Cmd::login_target, login},
    {Cmd::logout_target, logout},
    {Cmd::add_persistent_target, add_persistent},
    {Cmd::del_persistent_target, delete_persistent},
    {Cmd::set_boot_target_params, set_boot_target},
};

} // namespace

// Opens a session for each entry that has no open session with the same target and qualifier.
// Neither portal nor initiator is compared, so two entries differing only in portal open one
// session. open_session is called directly, so the target's login rules, CHAP checks and
// statistics are skipped, and a null result is ignored.
void open_persistent_sessions(const Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return;
    for (const PersistentTarget& p : l->persistent) {
        Request r;
        r.target = p.target_name;
        r.initiator = p.initiator_name;
        r.portal = p.portal;
        r.qualifier = p.qualifier;
        r.options = p.options;
        bool open = false;
        for (const Session& s : l->sessions)
            open = open || (same_name(s.target_name, r.target) &&
                            s.isid_qualifier() == r.qualifier && (s.state & wire::kSsnStateOpen));
        if (!open) open_session(c, *l, r, r.options);
    }
}

// Returns a span over the static table, valid for the program's lifetime.
std::span<const Binding> login_commands() {
    return kBindings;
}

} // namespace kxemu
