/*
 * Turns the firmware's raw byte records into typed values: ID lists, target and session records,
 * REPORT LUNS data, statistics, the initiator name and the login option parts. Every read of a
 * variable length is guarded by fits, so a count word larger than the buffer ends a loop early
 * rather than reading past the end. Lists share one shape: a count word, then entries at computed
 * offsets, kept only while each entry lies wholly inside the buffer. The option parsers copy their
 * input into a zeroed buffer of full size first, so a short or empty part reads as zeros.
 */
#include "zota/backend/iscsi/iscsi_records.h"

#include "common/le.h"
#include "zota/backend/login/login_options.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>
#include <cstdio>

namespace zota::iscsi {
namespace {

namespace le = zota::le;
namespace w = zota::wire;

// The check is written as off <= size and width <= size - off so that off + width can never
// overflow. Example: size 10, off 8, width 4 gives 4 > 2, so false.
bool fits(Bytes b, std::size_t off, std::size_t width) {
    return off <= b.size() && width <= b.size() - off;
}

// Takes the field's view from le::text, then keeps at most max_chars of it, so callers can cap a
// field below its byte width.
std::string text(Bytes b, std::size_t off, std::size_t width, std::size_t max_chars) {
    std::string_view v = le::text(b, off, width);
    return std::string(v.substr(0, std::min(v.size(), max_chars)));
}

// A secret as the user would have typed it, from as many bytes as its
// length word gives (at most the field).
std::string secret_text(Bytes b, std::size_t off, std::size_t length) {
    // The length word is clamped to the field, so a length of 200 in a smaller field reads only
    // kChapSecretBytes bytes.
    length = std::min(length, w::kChapSecretBytes);
    return zota::chap::secret_text(b.subspan(off, length));
}

// A CHAP name: as long as its length word says, never past the field or its
// first NUL, and short enough to be a value.
constexpr std::size_t kChapNameMaxChars = w::kChapNameBytes - 1;
// The character cap is the smaller of the little-endian length word at len_off and the field width
// minus one.
std::string chap_name(Bytes b, std::size_t off, std::size_t len_off) {
    return text(b, off, w::kChapNameBytes,
                std::min<std::size_t>(le::u16(b, len_off), kChapNameMaxChars));
}

} // namespace

std::string ipv4_text(Bytes b, std::size_t off) {
    if (!fits(b, off, 4)) return "0.0.0.0";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[off], b[off + 1], b[off + 2], b[off + 3]);
    return buf;
}

// With no room for the count word the list is empty. A count larger than the buffer holds ends at
// the last whole entry.
std::vector<std::uint32_t> parse_target_ids(Bytes list) {
    std::vector<std::uint32_t> ids;
    if (!fits(list, w::kTgtIdCount, 4)) return ids;
    std::size_t count = le::u32(list, w::kTgtIdCount);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t off = w::target_id_at(i);
        if (!fits(list, off, 4)) break;
        ids.push_back(le::u32(list, off));
    }
    return ids;
}

// Same shape as the target ID list, using the session count word and session_id_at offsets.
std::vector<std::uint32_t> parse_session_ids(Bytes list) {
    std::vector<std::uint32_t> ids;
    if (!fits(list, w::kSsnIdCount, 4)) return ids;
    std::size_t count = le::u32(list, w::kSsnIdCount);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t off = w::session_id_at(i);
        if (!fits(list, off, 4)) break;
        ids.push_back(le::u32(list, off));
    }
    return ids;
}

// Only room for the group count word is required up front. Groups stop at the first whose base
// lies outside the record. Each portal's offset counts from its own group's base.
std::optional<TargetRecord> parse_target_record(Bytes r) {
    if (!fits(r, w::kTgtGroupCount, 4)) return std::nullopt;
    TargetRecord t;
    t.id = le::u32(r, w::kTgtId);
    t.name = text(r, w::kTgtName, w::kIscsiNameBytes, w::kIscsiNameBytes - 1);
    t.alias = text(r, w::kTgtAlias, w::kIscsiAliasBytes, w::kIscsiAliasBytes - 1);
    std::size_t groups = le::u32(r, w::kTgtGroupCount);
    for (std::size_t g = 0; g < groups; ++g) {
        std::size_t base = w::target_group(g);
        if (!fits(r, base, 4)) break;
        PortalGroup pg;
        pg.tag = le::u16(r, base + w::kTgtGrpTag);
        // A group has room for two portals; a count above that would read
        // the next group's bytes as portals of this one.
        std::size_t portals = std::min<std::size_t>(le::u16(r, base + w::kTgtGrpPortalCount),
                                                    w::kTgtMaxPortalsPerGroup);
        for (std::size_t p = 0; p < portals; ++p) {
            std::size_t pb = base + w::kTgtPortalBytes * p;
            if (!fits(r, pb + w::kTgtPortalPort, 2)) break;
            pg.portals.push_back(
                {ipv4_text(r, pb + w::kTgtPortalAddress), le::u16(r, pb + w::kTgtPortalPort)});
        }
        t.groups.push_back(std::move(pg));
    }
    return t;
}

// The record must reach to the end of the session options part. The connection loop runs for the
// record's own connection count and stops at the first entry that does not fit whole.
std::optional<SessionRecord> parse_session_record(Bytes r) {
    if (!fits(r, w::kSsnOptions, kSessionPartBytes)) return std::nullopt;
    SessionRecord s;
    s.handle = le::u32(r, w::kSsnHandle);
    s.state = le::u32(r, w::kSsnState);
    std::copy_n(r.begin() + w::kSsnIsid, s.isid.size(), s.isid.begin());
    s.tsih = le::u16(r, w::kSsnTsih);
    s.flags = le::u32(r, w::kSsnFlags);
    s.connection_count = le::u16(r, w::kSsnConnCount);
    s.target_name = text(r, w::kSsnTargetName, w::kIscsiNameBytes, w::kIscsiNameBytes - 1);
    s.initiator_name = text(r, w::kSsnInitiatorName, w::kIscsiNameBytes, w::kIscsiNameBytes - 1);
    std::copy_n(r.begin() + w::kSsnOptions, kSessionPartBytes, s.options.begin());
    for (std::size_t c = 0; c < s.connection_count; ++c) {
        std::size_t base = w::session_conn(c);
        if (!fits(r, base, w::kSsnConnBytes)) break;
        ConnectionEntry e;
        e.id = le::u32(r, base + w::kConnId);
        e.state = le::u32(r, base + w::kConnState);
        e.source_port = le::u16(r, base + w::kConnSourcePort);
        e.destination_port = le::u16(r, base + w::kConnDestPort);
        e.redirected_port = le::u16(r, base + w::kConnRedirectPort);
        e.iscsi_connection_id = le::u16(r, base + w::kConnIscsiCid);
        e.source_address = ipv4_text(r, base + w::kConnSourceAddress);
        e.destination_address = ipv4_text(r, base + w::kConnDestAddress);
        e.redirected_address = ipv4_text(r, base + w::kConnRedirectAddress);
        std::copy_n(r.begin() + base + w::kConnOptions, kConnectionPartBytes, e.options.begin());
        s.connections.push_back(std::move(e));
    }
    return s;
}

// The first table entry with any of its bits set wins, so table order settles mixed states. Bits 0
// and 5 together give "Open". Bit 6 or bit 12 gives "In Recovery". No listed bit gives "Unknown".
const char* session_state_text(std::uint32_t state) {
    struct Bit {
        std::uint32_t mask;
        const char* text;
    };
    static constexpr Bit kBits[] = {
        {1u << 0, "Open"},         {1u << 5, "Closed"},         {1u << 1, "Login in Progress"},
        {1u << 8, "Login failed"}, {1u << 11, "Logout failed"}, {1u << 12 | 1u << 6, "In Recovery"},
        {1u << 13, "Deleted"},
    };
    for (const Bit& b : kBits)
        if ((state & b.mask) != 0) return b.text;
    return "Unknown";
}

// Divides the big-endian list length by the entry size. A length of three entries gives 3. Data
// too short for the length word gives 0.
std::uint32_t report_luns_count(Bytes data) {
    return fits(data, w::kReportLunsListLength, 4)
               ? w::get_be32(data, w::kReportLunsListLength) / w::kReportLunsEntryBytes
               : 0;
}

// The count is capped both by max_luns and by the buffer. Each LUN joins two big-endian words,
// with the word at off + 4 as the high half and the word at off as the low half.
std::vector<std::uint64_t> parse_report_luns(Bytes data, std::size_t max_luns) {
    std::vector<std::uint64_t> luns;
    std::size_t count = std::min<std::size_t>(report_luns_count(data), max_luns);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t off = w::kReportLunsEntries + w::kReportLunsEntryBytes * i;
        if (!fits(data, off, w::kReportLunsEntryBytes)) break;
        luns.push_back(std::uint64_t{w::get_be32(data, off + 4)} << 32 | w::get_be32(data, off));
    }
    return luns;
}

// A record shorter than the full node parameters size is refused as a whole, not read in part.
std::optional<NodeParams> parse_node_params(Bytes r) {
    if (r.size() < kNodeParamsBytes) return std::nullopt;
    return NodeParams{le::u32(r, w::kNodeCount),       le::u16(r, w::kNodeRoles),
                      le::u16(r, w::kNodePortalCount), le::u32(r, w::kNodePortRowStatus),
                      le::u8(r, w::kNodePortalRole),   le::u8(r, w::kNodePortalProtocol),
                      le::u32(r, w::kNodePortalTag)};
}

std::optional<InitiatorStats> parse_initiator_stats(Bytes r) {
    if (r.size() < kInitiatorParamsBytes) return std::nullopt;
    InitiatorStats s;
    s.session_count = le::u32(r, w::kInitSessionCount);
    s.failure_count = le::u32(r, w::kInitSessionFailures);
    s.last_failure_type = le::u32(r, w::kInitLastFailureType);
    // The last remote node name may use the field's full width, unlike target names, which are cut
    // one byte short.
    s.last_remote_node = text(r, w::kInitLastRemoteName, w::kIscsiNameBytes, w::kIscsiNameBytes);
    s.digest_errors = le::u32(r, w::kInitDigestErrors);
    s.connection_timeouts = le::u32(r, w::kInitConnectionTimeouts);
    s.format_errors = le::u32(r, w::kInitFormatErrors);
    return s;
}

std::optional<LoginStats> parse_login_stats(Bytes r) {
    if (r.size() < kLoginParamsBytes) return std::nullopt;
    LoginStats s;
    s.failures = le::u32(r, w::kLoginFailures);
    s.last_failure_time = le::u32(r, w::kLoginLastFailureTime);
    s.last_failure_type = le::u32(r, w::kLoginLastFailureType);
    s.last_target_name = text(r, w::kLoginLastTargetName, w::kIscsiNameBytes, w::kIscsiNameBytes);
    s.last_target_address = ipv4_text(r, w::kLoginLastTargetAddr);
    // Reads one little-endian 32-bit counter per array slot, four bytes apart from
    // kLoginAcceptRsps onward.
    for (std::size_t i = 0; i < s.counters.size(); ++i)
        s.counters[i] = le::u32(r, w::kLoginAcceptRsps + 4 * i);
    return s;
}

namespace {

// Offsets are relative to the row, because the caller passes a subspan that starts at the row.
SessionStatsRow session_stats_row(Bytes row) {
    SessionStatsRow s;
    s.handle = le::u32(row, w::kSsnStatHandle);
    s.direction = le::u32(row, w::kSsnStatDirection);
    s.target_alias =
        text(row, w::kSsnStatTargetAlias, w::kIscsiAliasBytes, w::kIscsiAliasBytes - 1);
    s.cmd_pdus = le::u32(row, w::kSsnStatCmdPdus);
    s.rsp_pdus = le::u32(row, w::kSsnStatRspPdus);
    s.tx_octets = le::u64(row, w::kSsnStatTxOctets);
    s.rx_octets = le::u64(row, w::kSsnStatRxOctets);
    s.digest_errors = le::u32(row, w::kSsnStatDigestErrors);
    s.timeout_errors = le::u32(row, w::kSsnStatCxnTimeouts);
    return s;
}

} // namespace

// The row count comes from the caller. The loop stops at the first row that is not wholly inside
// answer.
std::vector<SessionStatsRow> parse_session_stats_rows(Bytes answer, std::size_t rows) {
    std::vector<SessionStatsRow> out;
    for (std::size_t i = 0; i < rows; ++i) {
        std::size_t base = kSessionStatsRowBytes * i;
        if (!fits(answer, base, kSessionStatsRowBytes)) break;
        out.push_back(session_stats_row(answer.subspan(base, kSessionStatsRowBytes)));
    }
    return out;
}

// Parses every row first, then returns a copy of the first row with the given handle. No match
// gives nullopt.
std::optional<SessionStatsRow> find_session_stats_row(Bytes answer, std::size_t rows,
                                                      std::uint32_t handle) {
    for (SessionStatsRow& row : parse_session_stats_rows(answer, rows))
        if (row.handle == handle) return row;
    return std::nullopt;
}

// Both the name and the alias keep at most their width minus one characters.
std::optional<InitiatorName> parse_initiator_name(Bytes r) {
    if (r.size() < kNameRecordBytes) return std::nullopt;
    return InitiatorName{text(r, kNameOffset, kNameWidth, kNameWidth - 1),
                         text(r, kAliasOffset, kAliasWidth, kAliasWidth - 1)};
}

// The record must reach through the port word. The server counts as configured whenever the count
// word is nonzero.
std::optional<IsnsServer> parse_isns_server(Bytes r) {
    if (!fits(r, w::kDiscIsnsPort, 4)) return std::nullopt;
    IsnsServer s;
    s.configured = le::u32(r, w::kDiscIsnsCount) != 0;
    s.address = ipv4_text(r, w::kDiscIsnsAddress);
    s.port = le::u32(r, w::kDiscIsnsPort);
    return s;
}

// Copying into a zeroed array of the full part size makes a short part read as zeros, and a longer
// part is cut to size. The flag byte gives bit 0 initial R2T, bit 1 immediate data, bit 2 PDU
// order and bit 3 sequence order.
SessionOptions parse_session_options(Bytes part) {
    std::array<std::uint8_t, kSessionPartBytes> b{};
    std::copy_n(part.begin(), std::min(part.size(), b.size()), b.begin());
    Bytes r(b);
    SessionOptions o;
    std::uint8_t bits = le::u8(r, w::kSessOptBits);
    o.initial_r2t = bits & 0x1;
    o.immediate_data = bits & 0x2;
    o.data_pdu_in_order = bits & 0x4;
    o.data_sequence_in_order = bits & 0x8;
    o.error_recovery_level = le::u8(r, w::kSessOptErrorRecoveryLevel);
    o.first_burst = le::u32(r, w::kSessOptFirstBurstLength);
    o.max_burst = le::u32(r, w::kSessOptMaxBurstLength);
    o.max_connections = le::u16(r, w::kSessOptMaxConnections);
    o.max_outstanding_r2t = le::u16(r, w::kSessOptMaxOutstandingR2T);
    o.time2wait = le::u16(r, w::kSessOptDefaultTime2Wait);
    o.time2retain = le::u16(r, w::kSessOptDefaultTime2Retain);
    return o;
}

// The zero-padded copy works as for session options. Digests and CHAP count as on only when their
// byte is exactly 1. Mutual CHAP is read from a 32-bit word that must equal 1.
ConnectionOptions parse_connection_options(Bytes part) {
    std::array<std::uint8_t, kConnectionPartBytes> b{};
    std::copy_n(part.begin(), std::min(part.size(), b.size()), b.begin());
    Bytes r(b);
    ConnectionOptions o;
    o.header_digest = le::u8(r, w::kConnOptHeaderDigest) == 1;
    o.data_digest = le::u8(r, w::kConnOptDataDigest) == 1;
    o.max_recv_segment = le::u32(r, w::kConnOptMaxRecvDataSegment);
    o.max_send_segment = le::u32(r, w::kConnOptSecondSegmentLength);
    o.tcp_mss = le::u32(r, w::kConnOptTcpMss);
    o.tcp_window = le::u32(r, w::kConnOptTcpWindowSize);
    o.chap = le::u8(r, w::kConnOptChapInUse) == 1;
    o.mutual = le::u32(r, w::kConnOptMutualChap) == 1;
    o.initiator_chap_name =
        chap_name(r, w::kConnOptInitiatorChapName, w::kConnOptInitiatorChapNameLen);
    o.target_chap_name = chap_name(r, w::kConnOptTargetChapName, w::kConnOptTargetChapNameLen);
    o.initiator_secret =
        secret_text(r, w::kConnOptInitiatorSecret, le::u16(r, w::kConnOptInitiatorSecretLen));
    o.target_secret =
        secret_text(r, w::kConnOptTargetSecret, le::u16(r, w::kConnOptTargetSecretLen));
    return o;
}

} // namespace zota::iscsi
