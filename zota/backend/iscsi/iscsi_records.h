// Readers of the initiator firmware's records: target and session records,
// ID lists, REPORT LUNS data, statistics rows, name and discovery records.
//
// Every answer is untrusted: counts, lengths and offsets are checked against
// the bytes actually received, text fields are cut at their width, and
// nothing is read past the answer. A record too short for its fixed part is
// refused (nullopt); entries that do not fit are left out.
#pragma once

#include "zota/os/wire/iscsi_wire.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zota::iscsi {

using Bytes = std::span<const std::uint8_t>;

// "%d.%d.%d.%d" of the four bytes at off.
std::string ipv4_text(Bytes b, std::size_t off);

// ---- ID lists ----

// Target IDs: count at 0, ID i at 4 + 8i.
std::vector<std::uint32_t> parse_target_ids(Bytes list);
// Active session handles: count at 0, handle i at 8 + 4i.
std::vector<std::uint32_t> parse_session_ids(Bytes list);

// ---- Target record ----

struct Portal {
    std::string address;
    std::uint16_t port = 0;
};
struct PortalGroup {
    std::uint16_t tag = 0;
    std::vector<Portal> portals;
};
struct TargetRecord {
    std::uint32_t id = 0;
    std::string name;
    std::string alias;
    std::vector<PortalGroup> groups;
};
std::optional<TargetRecord> parse_target_record(Bytes record);

// ---- Session record ----

inline constexpr std::size_t kSessionPartBytes = zota::wire::kSessOptsBytes;
inline constexpr std::size_t kConnectionPartBytes = zota::wire::kConnOptsBytes;

struct ConnectionEntry {
    std::uint32_t id = 0;
    std::uint32_t state = 0; // bit 0 logged in, bit 2 redirected
    std::uint16_t source_port = 0;
    std::uint16_t destination_port = 0;
    std::uint16_t redirected_port = 0;
    std::uint16_t iscsi_connection_id = 0;
    std::string source_address;
    std::string destination_address;
    std::string redirected_address;
    std::array<std::uint8_t, kConnectionPartBytes> options{};

    bool logged_in() const { return (state & 0x1u) != 0; }
    bool redirected() const { return (state & 0x4u) != 0; }
};
struct SessionRecord {
    std::uint32_t handle = 0;
    std::uint32_t state = 0;
    std::array<std::uint8_t, 6> isid{};
    std::uint16_t tsih = 0;
    std::uint32_t flags = 0;            // bit 0: not persistent
    std::uint16_t connection_count = 0; // as reported
    std::string target_name;
    std::string initiator_name;
    std::array<std::uint8_t, kSessionPartBytes> options{};
    std::vector<ConnectionEntry> connections; // the entries that fit

    bool open() const { return (state & 0x1u) != 0; }
    bool persistent() const { return (flags & 0x1u) == 0; }
    // The ISID qualifier: ISID bytes 4 and 5, big-endian.
    std::uint16_t isid_qualifier() const {
        return static_cast<std::uint16_t>(isid[4] << 8 | isid[5]);
    }
};
std::optional<SessionRecord> parse_session_record(Bytes record);

// "SessionStatus" text of the state bits, first match wins.
const char* session_state_text(std::uint32_t state);

// ---- REPORT LUNS ----

// The LUNs of a REPORT LUNS answer (big-endian list length at 0, 8-byte
// entries from 8), at most max_luns. Each is (BE u32 of bytes 4..7) << 32
// | (BE u32 of bytes 0..3).
std::vector<std::uint64_t> parse_report_luns(Bytes data, std::size_t max_luns);
// The number of LUNs the answer's list length announces (0 if too short).
std::uint32_t report_luns_count(Bytes data);

// ---- Statistics ----

inline constexpr std::size_t kNodeParamsBytes = zota::wire::kNodeBytes;
inline constexpr std::size_t kInitiatorParamsBytes = zota::wire::kInitStatsBytes;
inline constexpr std::size_t kLoginParamsBytes = zota::wire::kLoginStatsBytes;
inline constexpr std::size_t kSessionStatsRowBytes = zota::wire::kSsnStatsRowBytes;

struct NodeParams {
    std::uint32_t node_count = 0;
    std::uint16_t node_roles = 0;
    std::uint16_t portal_count = 0;
    std::uint32_t port_row_status = 0;
    std::uint8_t portal_role = 0;
    std::uint8_t portal_protocol = 0;
    std::uint32_t portal_tag = 0;
};
std::optional<NodeParams> parse_node_params(Bytes record);

struct InitiatorStats {
    std::uint32_t session_count = 0;
    std::uint32_t failure_count = 0;
    std::uint32_t last_failure_type = 0;
    std::string last_remote_node;
    std::uint32_t digest_errors = 0;
    std::uint32_t connection_timeouts = 0;
    std::uint32_t format_errors = 0;
};
std::optional<InitiatorStats> parse_initiator_stats(Bytes record);

struct LoginStats {
    std::uint32_t failures = 0;
    std::uint32_t last_failure_time = 0;
    std::uint32_t last_failure_type = 0;
    std::string last_target_name;
    std::string last_target_address;
    std::array<std::uint32_t, 8> counters{}; // 488 .. 516, in order
};
std::optional<LoginStats> parse_login_stats(Bytes record);

struct SessionStatsRow {
    std::uint32_t handle = 0;
    std::uint32_t direction = 0;
    std::string target_alias;
    std::uint32_t cmd_pdus = 0;
    std::uint32_t rsp_pdus = 0;
    std::uint64_t tx_octets = 0;
    std::uint64_t rx_octets = 0;
    std::uint32_t digest_errors = 0;
    std::uint32_t timeout_errors = 0;
};
// The row of a batched answer that carries handle; rows start at offset 0,
// kSessionStatsRowBytes apart, at most rows of them, and only whole rows
// inside the answer are looked at.
std::optional<SessionStatsRow> find_session_stats_row(Bytes answer, std::size_t rows,
                                                      std::uint32_t handle);
// Every whole row of a batched answer, at most rows of them, in answer order.
std::vector<SessionStatsRow> parse_session_stats_rows(Bytes answer, std::size_t rows);

// ---- Initiator name record, discovery parameters ----

inline constexpr std::size_t kNameRecordBytes = zota::wire::kNameRecBytes;
inline constexpr std::size_t kNameOffset = zota::wire::kNameRecName;
inline constexpr std::size_t kNameWidth = zota::wire::kIscsiNameBytes;
inline constexpr std::size_t kAliasOffset = zota::wire::kNameRecAlias;
inline constexpr std::size_t kAliasWidth = zota::wire::kIscsiAliasBytes;

struct InitiatorName {
    std::string name;  // at most 223 characters
    std::string alias; // at most 31 characters
};
std::optional<InitiatorName> parse_initiator_name(Bytes record);

struct IsnsServer {
    bool configured = false;
    std::string address;
    std::uint32_t port = 0;
};
std::optional<IsnsServer> parse_isns_server(Bytes discovery_params);

// ---- Negotiated login options ----

struct SessionOptions {
    bool initial_r2t = true, immediate_data = true, data_pdu_in_order = true,
         data_sequence_in_order = true;
    std::uint8_t error_recovery_level = 0;
    std::uint32_t first_burst = 0, max_burst = 0;
    std::uint16_t max_connections = 0, max_outstanding_r2t = 0, time2wait = 0, time2retain = 0;
};
SessionOptions parse_session_options(Bytes session_part); // zeros past the end

struct ConnectionOptions {
    bool header_digest = false, data_digest = false;
    std::uint32_t max_recv_segment = 0, tcp_mss = 0, tcp_window = 0;
    std::uint32_t max_send_segment = 0; // negotiated records only
    bool chap = false, mutual = false;
    std::string initiator_chap_name, target_chap_name;
    std::string initiator_secret, target_secret; // text, or "0x" + hex when not printable
};
ConnectionOptions parse_connection_options(Bytes connection_part);

} // namespace zota::iscsi
