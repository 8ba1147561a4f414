// iSCSI initiator commands (subsystem 6): the initiator name record, target
// ID lists and target records, session ID lists and session records with
// their connections and negotiated options, and the session configuration.
// Everything is per logical HBA: the command header's domain names it.
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/option_records.h"
#include "emulator/session_lookup.h"
#include "zota/os/wire/iscsi_wire.h"

#include <vector>

namespace kxemu {

namespace wire = zota::wire;
namespace le = zota::le;

// Offsets are relative to part, so the caller passes the options subspan of its record. The four
// booleans share one flag byte.
void put_session_options(std::span<std::uint8_t> part, const SessionOptions& o) {
    std::uint8_t bits = (o.initial_r2t ? wire::kSessOptInitialR2T : 0) |
                        (o.immediate_data ? wire::kSessOptImmediateData : 0) |
                        (o.data_pdu_in_order ? wire::kSessOptDataPduInOrder : 0) |
                        (o.data_sequence_in_order ? wire::kSessOptDataSequenceInOrder : 0);
    le::put_u8(part, wire::kSessOptBits, bits);
    le::put_u8(part, wire::kSessOptErrorRecoveryLevel, o.error_recovery_level);
    le::put_u32(part, wire::kSessOptFirstBurstLength, o.first_burst_length);
    le::put_u32(part, wire::kSessOptMaxBurstLength, o.max_burst_length);
    le::put_u16(part, wire::kSessOptMaxConnections, o.max_connections);
    le::put_u16(part, wire::kSessOptMaxOutstandingR2T, o.max_outstanding_r2t);
    le::put_u16(part, wire::kSessOptDefaultTime2Wait, o.default_time2wait);
    le::put_u16(part, wire::kSessOptDefaultTime2Retain, o.default_time2retain);
}

void put_connection_options(std::span<std::uint8_t> part, const ConnectionOptions& o) {
    // A digest is reported only as kDigestCrc32c or as none.
    le::put_u8(part, wire::kConnOptHeaderDigest, o.header_digest ? wire::kDigestCrc32c : 0);
    le::put_u8(part, wire::kConnOptDataDigest, o.data_digest ? wire::kDigestCrc32c : 0);
    le::put_u32(part, wire::kConnOptMaxRecvDataSegment, o.max_recv_data_segment_length);
    le::put_u32(part, wire::kConnOptSecondSegmentLength, o.second_segment_length);
    le::put_u32(part, wire::kConnOptTcpMss, o.tcp_mss);
    le::put_u32(part, wire::kConnOptTcpWindowSize, o.tcp_window_size);
    // CHAP-in-use is 1 for any CHAP mode except None; the mutual field is 1 only for Mutual.
    le::put_u8(part, wire::kConnOptChapInUse, o.chap == Chap::None ? 0 : 1);
    le::put_u32(part, wire::kConnOptMutualChap, o.chap == Chap::Mutual ? 1 : 0);
    le::put_text(part, wire::kConnOptInitiatorChapName, wire::kChapNameBytes,
                 o.initiator_chap_name);
    le::put_text(part, wire::kConnOptInitiatorSecret, wire::kChapSecretBytes, o.initiator_secret);
    le::put_text(part, wire::kConnOptTargetChapName, wire::kChapNameBytes, o.target_chap_name);
    le::put_text(part, wire::kConnOptTargetSecret, wire::kChapSecretBytes, o.target_secret);
    // The lengths are the strings' own sizes cut to 16 bits, written apart from the text fields.
    auto len = [](const std::string& s) { return static_cast<std::uint16_t>(s.size()); };
    le::put_u16(part, wire::kConnOptInitiatorChapNameLen, len(o.initiator_chap_name));
    le::put_u16(part, wire::kConnOptInitiatorSecretLen, len(o.initiator_secret));
    le::put_u16(part, wire::kConnOptTargetChapNameLen, len(o.target_chap_name));
    le::put_u16(part, wire::kConnOptTargetSecretLen, len(o.target_secret));
}

namespace {

// Also answers a request too short to hold its lookup key, so both cases give the same status.
Reply no_logical_hba() {
    return {kStatusBadParameter, kAddlNone, 0};
}

Reply get_initiator_name(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return no_logical_hba();
    std::array<std::uint8_t, wire::kNameRecBytes> rec{};
    // The request's flags are echoed into the answer unchanged.
    le::put_u16(rec, wire::kNameRecFlags, le::u16(c.payload, wire::kNameRecFlags));
    le::put_text(rec, wire::kNameRecName, wire::kIscsiNameBytes, l->initiator_name);
    le::put_text(rec, wire::kNameRecAlias, wire::kIscsiAliasBytes, l->initiator_alias);
    return c.answer(rec);
}

Reply save_initiator_name(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return no_logical_hba();
    l->initiator_name = le::text(c.payload, wire::kNameRecName, wire::kIscsiNameBytes);
    l->initiator_alias = le::text(c.payload, wire::kNameRecAlias, wire::kIscsiAliasBytes);
    // Kept both in the live logical HBA and in the document, so a dump shows the new name.
    c.record(c.lhba_path() + "/initiator_name", l->initiator_name);
    c.record(c.lhba_path() + "/initiator_alias", l->initiator_alias);
    return {kStatusOk, kAddlNone, wire::kNameRecBytes};
}

// The buffer-size and list commands both map here and get the same list.
Reply target_ids(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return no_logical_hba();
    std::vector<std::uint8_t> list(wire::target_id_list_bytes(l->targets.size()));
    le::put_u32(list, wire::kTgtIdCount, static_cast<std::uint32_t>(l->targets.size()));
    for (std::size_t i = 0; i < l->targets.size(); ++i)
        le::put_u32(list, wire::target_id_at(i), l->targets[i].id);
    return c.answer(list);
}

Reply target_record(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l || c.payload.size() < 4) return no_logical_hba();
    std::uint32_t id = le::u32(c.payload, wire::kTgtId);
    const IscsiTarget* t = nullptr;
    for (const IscsiTarget& x : l->targets)
        if (x.id == id) t = &x;
    if (!t) return {kStatusBadParameter, kAddlNone, 0};
    // The record size depends on the group count and on the portal count of the last group only.
    std::size_t last = t->groups.empty() ? 0 : t->groups.back().portals.size();
    std::vector<std::uint8_t> rec(wire::target_record_bytes(t->groups.size(), last));
    le::put_u32(rec, wire::kTgtId, t->id);
    le::put_text(rec, wire::kTgtName, wire::kIscsiNameBytes, t->name);
    le::put_text(rec, wire::kTgtAlias, wire::kIscsiAliasBytes, t->alias);
    le::put_u32(rec, wire::kTgtGroupCount, static_cast<std::uint32_t>(t->groups.size()));
    for (std::size_t g = 0; g < t->groups.size(); ++g) {
        const PortalGroup& group = t->groups[g];
        le::put_u16(rec, wire::target_group(g) + wire::kTgtGrpTag, group.tag);
        le::put_u16(rec, wire::target_group(g) + wire::kTgtGrpPortalCount,
                    static_cast<std::uint16_t>(group.portals.size()));
        for (std::size_t p = 0; p < group.portals.size(); ++p) {
            wire::put_ipv4(rec, wire::target_portal_address(g, p), group.portals[p].address);
            le::put_u16(rec, wire::target_portal_port(g, p), group.portals[p].port);
        }
    }
    return c.answer(rec);
}

Reply session_ids(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l || c.payload.empty()) return no_logical_hba();
    // Select-all lists every session; otherwise only those with the open state bit set are listed.
    bool all = c.payload[wire::kSsnIdReqSelect] == wire::kSsnIdSelectAll;
    std::vector<std::uint32_t> handles;
    for (const Session& s : l->sessions)
        if (all || (s.state & wire::kSsnStateOpen)) handles.push_back(s.handle);
    std::vector<std::uint8_t> list(wire::session_id_list_bytes(handles.size()));
    le::put_u32(list, wire::kSsnIdCount, static_cast<std::uint32_t>(handles.size()));
    for (std::size_t i = 0; i < handles.size(); ++i)
        le::put_u32(list, wire::session_id_at(i), handles[i]);
    return c.answer(list);
}

void put_connection(std::span<std::uint8_t> e, const Connection& k) {
    std::uint32_t state = (k.logged_in ? wire::kConnStateLoggedIn : 0) |
                          (k.redirected ? wire::kConnStateRedirected : 0);
    le::put_u32(e, wire::kConnId, k.id);
    le::put_u32(e, wire::kConnState, state);
    le::put_u16(e, wire::kConnSourcePort, k.source_port);
    le::put_u16(e, wire::kConnDestPort, k.destination_port);
    le::put_u16(e, wire::kConnIscsiCid, k.cid);
    wire::put_ipv4(e, wire::kConnSourceAddress, k.source);
    wire::put_ipv4(e, wire::kConnDestAddress, k.destination);
    // The redirect fields are written only when a redirect is present; otherwise they stay zero
    // from the record's fill.
    if (k.redirected) {
        le::put_u16(e, wire::kConnRedirectPort, k.redirected->port);
        wire::put_ipv4(e, wire::kConnRedirectAddress, k.redirected->address);
    }
    put_connection_options(e.subspan(wire::kConnOptions, wire::kConnOptsBytes), k.options);
}

Reply session_record(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l || c.payload.size() < 4) return no_logical_hba();
    const Session* s = find_session(*l, le::u32(c.payload, wire::kSsnHandle));
    // A missing session answers kStatusNotThere, unlike a missing logical HBA, which answers bad
    // parameter.
    if (!s) return {kStatusNotThere, kAddlNone, 0};
    std::vector<std::uint8_t> rec(wire::session_record_bytes(s->connections.size()));
    std::uint32_t flags =
        (s->persistent ? 0 : wire::kSsnFlagNotPersistent) | (s->boot ? wire::kSsnFlagBoot : 0);
    le::put_u32(rec, wire::kSsnHandle, s->handle);
    le::put_u32(rec, wire::kSsnState, s->state);
    std::copy(s->isid.begin(), s->isid.end(), rec.begin() + wire::kSsnIsid);
    le::put_u16(rec, wire::kSsnTsih, s->tsih);
    le::put_u32(rec, wire::kSsnFlags, flags);
    le::put_u16(rec, wire::kSsnConnCount, static_cast<std::uint16_t>(s->connections.size()));
    le::put_text(rec, wire::kSsnTargetName, wire::kIscsiNameBytes, s->target_name);
    le::put_text(rec, wire::kSsnInitiatorName, wire::kIscsiNameBytes,
                 s->initiator_name.empty() ? l->initiator_name : s->initiator_name);
    put_session_options(std::span(rec).subspan(wire::kSsnOptions, wire::kSessOptsBytes),
                        s->options);
    for (std::size_t k = 0; k < s->connections.size(); ++k)
        put_connection(std::span(rec).subspan(wire::session_conn(k), wire::kSsnConnBytes),
                       s->connections[k]);
    return c.answer(rec);
}

Reply session_config(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l || c.payload.size() < 4) return no_logical_hba();
    const Session* s = find_session(*l, le::u32(c.payload, wire::kSsnCfgHandle));
    if (!s) return {kStatusNotThere, kAddlNone, 0};
    std::array<std::uint8_t, wire::kSsnCfgBytes> rec{};
    le::put_u32(rec, wire::kSsnCfgHandle, s->handle);
    le::put_u32(rec, wire::kSsnCfgEto, s->eto);
    // The LUN name fields carry the session's SCSI channel and target.
    le::put_u32(rec, wire::kSsnCfgLunNameA, s->scsi_channel);
    le::put_u32(rec, wire::kSsnCfgLunNameB, s->scsi_target);
    return c.answer(rec);
}

Reply set_session_config(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return no_logical_hba();
    std::uint32_t handle = le::u32(c.payload, wire::kSsnCfgSetHandle);
    Session* s = find_session(*l, handle);
    if (!s) return {kStatusNotThere, kAddlNone, 0};
    s->eto = le::u32(c.payload, wire::kSsnCfgSetEto);
    // The document path uses the session's position in the vector. Example: the third session is
    // written at "/sessions/2/eto".
    c.record(c.lhba_path() + "/sessions/" + std::to_string(s - l->sessions.data()) + "/eto",
             s->eto);
    return {kStatusOk, kAddlNone, wire::kSsnCfgSetBytes};
}

// The size and fetch commands of each record share a handler, so both get the same full record.
constexpr Binding kBindings[] = {
    {Cmd::fetch_initiator_name_params, get_initiator_name},
    {Cmd::save_initiator_name_params, save_initiator_name},
    {Cmd::get_all_tgt_id_buffer_size, target_ids},
    {Cmd::get_all_tgt_id, target_ids},
    {Cmd::get_a_target_size, target_record},
    {Cmd::get_a_target, target_record},
    {Cmd::get_activesessionidbuffersize, session_ids},
    {Cmd::get_activesessionid, session_ids},
    {Cmd::get_a_session_size, session_record},
    {Cmd::get_a_session, session_record},
    {Cmd::get_sessionconfig_size, session_config},
    {Cmd::get_session_conf, session_config},
    {Cmd::set_session_conf, set_session_config},
};

} // namespace

// The span refers to a static table, so it stays valid for the whole program.
std::span<const Binding> iscsi_commands() {
    return kBindings;
}

} // namespace kxemu
