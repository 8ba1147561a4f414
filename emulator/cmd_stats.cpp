// Statistics of a logical HBA: node parameters (subsystem 2), initiator and
// login statistics, and the batched session statistics (subsystem 6).
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/session_lookup.h"
#include "emulator/traffic.h"
#include "zota/os/wire/iscsi_wire.h"

#include <vector>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// The shared failure for a missing logical HBA, also used by session_stats when the payload is too
// short.
Reply no_logical_hba() {
    return {kStatusBadParameter, kAddlNone, 0};
}

// Copies the fixture's node parameters field by field into a fixed-size record and answers with
// it.
Reply node_params(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return no_logical_hba();
    const NodeStats& n = l->node_stats;
    // Zero-initialised, so record bytes no field covers stay zero.
    std::array<std::uint8_t, wire::kNodeBytes> rec{};
    le::put_u32(rec, wire::kNodeCount, n.node_count);
    le::put_u16(rec, wire::kNodeRoles, n.node_roles);
    le::put_u16(rec, wire::kNodePortalCount, n.portal_count);
    le::put_u32(rec, wire::kNodePortRowStatus, n.port_row_status);
    le::put_u8(rec, wire::kNodePortalRole, n.portal_role);
    le::put_u8(rec, wire::kNodePortalProtocol, n.portal_protocol);
    le::put_u32(rec, wire::kNodePortalTag, n.portal_tag);
    return c.answer(rec);
}

Reply initiator_stats(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return no_logical_hba();
    const InitiatorStats& s = l->initiator_stats;
    // The open sessions are counted only to serve as the fallback session count.
    std::uint32_t open = 0;
    for (const Session& x : l->sessions)
        open += (x.state & wire::kSsnStateOpen) ? 1 : 0;
    std::array<std::uint8_t, wire::kInitStatsBytes> rec{};
    // An explicit count from the fixture wins; otherwise the open count is used, e.g. three
    // sessions with two open report 2.
    le::put_u32(rec, wire::kInitSessionCount, s.session_count.value_or(open));
    le::put_u32(rec, wire::kInitSessionFailures, s.session_failures);
    le::put_u32(rec, wire::kInitLastFailureType, s.last_failure_type);
    le::put_text(rec, wire::kInitLastRemoteName, wire::kIscsiNameBytes, s.last_remote_name);
    le::put_u32(rec, wire::kInitDigestErrors, s.digest_errors);
    le::put_u32(rec, wire::kInitConnectionTimeouts, s.connection_timeouts);
    le::put_u32(rec, wire::kInitFormatErrors, s.format_errors);
    return c.answer(rec);
}

Reply login_stats(Ctx& c) {
    LogicalHba* l = c.lhba();
    if (!l) return no_logical_hba();
    const LoginStats& s = l->login_stats;
    std::array<std::uint8_t, wire::kLoginStatsBytes> rec{};
    le::put_u32(rec, wire::kLoginFailures, s.failures);
    le::put_u32(rec, wire::kLoginLastFailureTime, s.last_failure_time);
    le::put_u32(rec, wire::kLoginLastFailureType, s.last_failure_type);
    le::put_text(rec, wire::kLoginLastTargetName, wire::kIscsiNameBytes, s.last_target_name);
    // The address goes through put_ipv4, not the little-endian writers used for the other fields.
    wire::put_ipv4(rec, wire::kLoginLastTargetAddr, s.last_target_address);
    le::put_u32(rec, wire::kLoginAcceptRsps, s.accept_rsps);
    le::put_u32(rec, wire::kLoginOtherFailRsps, s.other_fail_rsps);
    le::put_u32(rec, wire::kLoginRedirectRsps, s.redirect_rsps);
    le::put_u32(rec, wire::kLoginAuthFailRsps, s.auth_fail_rsps);
    le::put_u32(rec, wire::kLoginAuthFails, s.auth_fails);
    le::put_u32(rec, wire::kLoginNegoFails, s.nego_fails);
    le::put_u32(rec, wire::kLogoutNormals, s.logout_normals);
    le::put_u32(rec, wire::kLogoutOthers, s.logout_others);
    return c.answer(rec);
}

// A session's row as the firmware reports it now (traffic mode included).
void put_row(std::span<std::uint8_t> row, const Session& s) {
    // The counters come from traffic_reading at the current monotonic time, so two reads of the
    // same session can differ.
    const SessionStats st = traffic_reading(s, monotonic_ms());
    le::put_u32(row, wire::kSsnStatHandle, s.handle);
    le::put_u32(row, wire::kSsnStatDirection, st.direction);
    le::put_text(row, wire::kSsnStatTargetAlias, wire::kIscsiAliasBytes, st.target_alias);
    le::put_u32(row, wire::kSsnStatCmdPdus, st.cmd_pdus);
    le::put_u32(row, wire::kSsnStatRspPdus, st.rsp_pdus);
    le::put_u64(row, wire::kSsnStatTxOctets, st.tx_octets);
    le::put_u64(row, wire::kSsnStatRxOctets, st.rx_octets);
    le::put_u32(row, wire::kSsnStatDigestErrors, st.digest_errors);
    le::put_u32(row, wire::kSsnStatCxnTimeouts, st.cxn_timeouts);
}

// Rows for the listed sessions that are open; a handle the firmware does not
// know, or a session that is not open, gets no row. A request whose listed
// sessions are all known but none is open fails with "session closed".
Reply session_stats(Ctx& c) {
    LogicalHba* l = c.lhba();
    // Needs room for at least one handle past the list start; too short a payload gets the same
    // bad-parameter reply as a missing HBA.
    if (!l || c.payload.size() < wire::kSsnStatsReqHandles + 4) return no_logical_hba();
    std::vector<std::uint32_t> handles;
    // A batch marker selects a counted handle list; otherwise the single handle is read at the row
    // handle offset.
    if (le::u32(c.payload, wire::kSsnStatsReqMarker) == wire::kSsnStatsBatchMarker) {
        std::uint32_t n = le::u32(c.payload, wire::kSsnStatsReqCount);
        // Divides the room rather than multiplying n, so a huge n cannot overflow: with 20 bytes
        // after the list start, n = 5 passes and 6 fails.
        if (n > (c.payload.size() - wire::kSsnStatsReqHandles) / 4)
            return {kStatusBadParameter, kAddlNone, 0};
        for (std::uint32_t j = 0; j < n; ++j)
            handles.push_back(le::u32(c.payload, wire::session_stats_request_handle(j)));
    } else {
        handles.push_back(le::u32(c.payload, wire::kSsnStatHandle));
    }
    std::vector<const Session*> rows;
    bool known = false;
    // Handles not found are skipped without error, and a handle listed twice yields two rows.
    for (std::uint32_t h : handles)
        if (const Session* s = find_session(*l, h)) {
            known = true;
            if (s->state & wire::kSsnStateOpen) rows.push_back(s);
        }
    // When no listed handle is known at all, this is not an error: the reply is empty with OK
    // status.
    if (known && rows.empty()) return {kStatusFailed, kAddlSessionClosed, 0};
    // One row per open session, in request order, each placed at session_stats_row(j).
    std::vector<std::uint8_t> answer(wire::kSsnStatsRowBytes * rows.size());
    for (std::size_t j = 0; j < rows.size(); ++j)
        put_row(std::span(answer).subspan(wire::session_stats_row(j), wire::kSsnStatsRowBytes),
                *rows[j]);
    return c.answer(answer);
}

// The size query and the read both run session_stats, so both see the same rows for the same
// request.
constexpr Binding kBindings[] = {
    {Cmd::get_node_params, node_params},      {Cmd::get_intr_inst_params, initiator_stats},
    {Cmd::get_login_params, login_stats},     {Cmd::get_SsnAttr_params_size, session_stats},
    {Cmd::get_SsnAttr_params, session_stats},
};

} // namespace

// kBindings has static storage, so the returned span stays valid for the whole run.
std::span<const Binding> stats_commands() {
    return kBindings;
}

} // namespace kxemu
