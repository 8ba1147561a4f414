// The iSCSI initiator state the emulated firmware keeps per iSCSI function:
// its logical HBAs (domains) with their initiator names, discovery
// parameters, statistics, targets and sessions, and the function's TCP/IP
// stack. Read from the fixture; the firmware answers every record from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kxemu {

using Ipv4 = std::array<std::uint8_t, 4>;
using Mac = std::array<std::uint8_t, 6>;

struct Portal {
    Ipv4 address{};
    std::uint16_t port = 3260;
};

struct PortalGroup {
    std::uint16_t tag = 1;
    std::vector<Portal> portals;
};

// How the target behind a name answers a login: CHAP it demands and checks,
// digests it insists on or refuses, or a failure of its own.
enum class LoginOutcome : std::uint8_t { Accept, Refuse, Unreachable, Unavailable, NotOpened };
enum class DigestRule : std::uint8_t { Any, Required, Prohibited };

struct TargetChap {
    std::string name;        // what the initiator must present
    std::string secret;      // the secret's bytes
    std::string mutual_name; // the target's own, for mutual CHAP; empty: not offered
    std::string mutual_secret;
};

struct TargetLogin {
    LoginOutcome outcome = LoginOutcome::Accept;
    std::optional<TargetChap> chap; // none: the target takes no CHAP
    DigestRule header_digest = DigestRule::Any;
    DigestRule data_digest = DigestRule::Any;
};

struct IscsiTarget {
    std::uint32_t id = 0;
    std::string name;
    std::string alias;
    std::vector<PortalGroup> groups;
    TargetLogin login;
    bool persistent_only = false; // known only through persistent entries
};

// A persistent target entry: the firmware logs it in again after a restart.
struct PersistentTarget {
    std::string target_name;
    std::string initiator_name;
    std::string initiator_alias;
    Portal portal;
    std::uint16_t qualifier = 0;
    bool boot = false;
    std::uint32_t eto = 0xFFFFFFFF;
    std::array<std::uint8_t, 600> options{}; // the login options block as the host sent it
};

struct SessionOptions {
    bool initial_r2t = true;
    bool immediate_data = true;
    bool data_pdu_in_order = true;
    bool data_sequence_in_order = true;
    std::uint8_t error_recovery_level = 0;
    std::uint32_t first_burst_length = 8192;
    std::uint32_t max_burst_length = 262144;
    std::uint16_t max_connections = 1;
    std::uint16_t max_outstanding_r2t = 1;
    std::uint16_t default_time2wait = 2;
    std::uint16_t default_time2retain = 20;
};

enum class Chap : std::uint8_t { None, OneWay, Mutual };

struct ConnectionOptions {
    bool header_digest = false;
    bool data_digest = false;
    std::uint32_t max_recv_data_segment_length = 65536;
    std::uint32_t second_segment_length = 65536;
    std::uint32_t tcp_mss = 0;
    std::uint32_t tcp_window_size = 16000;
    Chap chap = Chap::None;
    std::string initiator_chap_name;
    std::string initiator_secret;
    std::string target_chap_name;
    std::string target_secret;
};

struct Connection {
    std::uint32_t id = 0;
    std::uint16_t cid = 0; // the iSCSI connection ID
    bool logged_in = true;
    Ipv4 source{};
    std::uint16_t source_port = 0;
    Ipv4 destination{};
    std::uint16_t destination_port = 3260;
    std::optional<Portal> redirected;
    ConnectionOptions options;
};

struct SessionStats {
    std::uint32_t direction = 0;
    std::string target_alias;
    std::uint32_t cmd_pdus = 0;
    std::uint32_t rsp_pdus = 0;
    std::uint64_t tx_octets = 0;
    std::uint64_t rx_octets = 0;
    std::uint32_t digest_errors = 0;
    std::uint32_t cxn_timeouts = 0;
};

struct Session {
    std::uint32_t handle = 0;
    std::uint32_t state = 1; // state bits; 1 = open
    std::array<std::uint8_t, 6> isid{0x40, 0x00, 0x01, 0x37, 0x00, 0x00};
    std::uint16_t tsih = 0;
    bool persistent = true;
    bool boot = false;
    std::string target_name;
    std::string initiator_name;
    SessionOptions options;
    std::vector<Connection> connections;
    SessionStats stats;
    // Traffic mode: the counters of stats advance by these amounts per
    // second (target_alias and direction unused), counted from
    // traffic_since_ms (the emulator's monotonic clock), so that a reading
    // is base + rate x elapsed and 32-bit counters wrap as the firmware's do.
    SessionStats traffic;
    std::int64_t traffic_since_ms = 0;
    std::uint32_t eto = 30;
    std::uint32_t scsi_channel = 0; // the two numbers of the host's LUN names
    std::uint32_t scsi_target = 0;
    std::vector<std::uint16_t> luns; // LUN numbers the target reports to REPORT LUNS
    // The target answers every SCSI command of the session with a check
    // condition (a target in trouble, or one that refuses this initiator).
    bool check_condition = false;
    // What READ CAPACITY reports for every LUN: 1 GiB of 512-byte blocks
    // unless the fixture says otherwise.
    std::uint64_t lun_blocks = (1u << 30) / 512;
    std::uint32_t block_length = 512;

    std::uint16_t isid_qualifier() const {
        return static_cast<std::uint16_t>(isid[4] << 8 | isid[5]);
    }
};

struct IsnsServer {
    Ipv4 address{};
    std::uint16_t port = 3205;
};

struct Discovery {
    bool isns_enabled = false;
    bool isns_static = false;
    bool isns_dhcp = false;
    bool isns_unreachable = false; // a write naming a server answers "not reachable"
    std::string initiator_name;    // as the host last wrote it
    std::vector<IsnsServer> isns_servers;
};

struct NodeStats {
    std::uint32_t node_count = 1;
    std::uint16_t node_roles = 2;
    std::uint16_t portal_count = 1;
    std::uint32_t port_row_status = 1;
    std::uint8_t portal_role = 2;
    std::uint8_t portal_protocol = 6;
    std::uint32_t portal_tag = 1;
};

struct InitiatorStats {
    std::optional<std::uint32_t> session_count; // absent: the open sessions
    std::uint32_t session_failures = 0;
    std::uint32_t last_failure_type = 0;
    std::string last_remote_name;
    std::uint32_t digest_errors = 0;
    std::uint32_t connection_timeouts = 0;
    std::uint32_t format_errors = 0;
};

struct LoginStats {
    std::uint32_t failures = 0;
    std::uint32_t last_failure_time = 0;
    std::uint32_t last_failure_type = 0;
    std::string last_target_name;
    Ipv4 last_target_address{};
    std::uint32_t accept_rsps = 0;
    std::uint32_t other_fail_rsps = 0;
    std::uint32_t redirect_rsps = 0;
    std::uint32_t auth_fail_rsps = 0;
    std::uint32_t auth_fails = 0;
    std::uint32_t nego_fails = 0;
    std::uint32_t logout_normals = 0;
    std::uint32_t logout_others = 0;
};

// A target a discovery service offers: its name and its addresses, each with
// the portal group tag the service reports.
struct OfferedAddress {
    Portal portal;
    std::uint16_t tag = 1;
};
struct OfferedTarget {
    std::string name;
    std::vector<OfferedAddress> addresses;
};

// How a SendTargets service's reply comes back: whole, or broken the ways a
// faulty or hostile portal breaks it (cut short of what its count says, a
// target count or an address count larger than the reply, or the command
// failing with a well-formed reply left in the buffer).
enum class SendTargetsReply : std::uint8_t {
    Whole,
    Truncated,
    CountTooHigh,
    AddressesTooHigh,
    Failed
};

// A SendTargets service at a portal: who may log in to it and what it offers.
struct SendTargetsService {
    Portal portal;
    TargetLogin login;
    std::vector<OfferedTarget> targets;
    SendTargetsReply reply = SendTargetsReply::Whole;
};

// An open discovery session: not a session of the initiator's, only the
// handle the SendTargets request names.
struct DiscoverySession {
    std::uint32_t handle = 0;
    std::size_t service = 0; // index into send_targets
};

struct LogicalHba {
    std::string initiator_name;
    std::string initiator_alias;
    Discovery discovery;
    NodeStats node_stats;
    InitiatorStats initiator_stats;
    LoginStats login_stats;
    std::vector<IscsiTarget> targets;
    std::vector<Session> sessions;
    std::vector<PersistentTarget> persistent;
    std::vector<SendTargetsService> send_targets; // the network's SendTargets portals
    std::vector<OfferedTarget> isns_targets;      // what the network's iSNS server registers
    std::vector<DiscoverySession> discovery_sessions;
};

struct Route {
    Ipv4 destination{};
    Ipv4 mask{};
    Ipv4 gateway{};
};

struct ArpEntry {
    Ipv4 address{};
    Mac mac{};
};

struct Tcpip {
    std::uint32_t interface_id = 1;
    Ipv4 address{};
    Ipv4 mask{};
    Ipv4 gateway{};
    bool dhcp = false;
    std::uint32_t vlan_tag = 65535; // 65535: no VLAN
    std::vector<Route> routes;
    std::vector<ArpEntry> arp;
    // Hosts on the port's network: they answer a ping, and an address one of
    // them holds is a duplicate when the port takes it.
    std::vector<Ipv4> neighbours;
    // What the network's DHCP server hands out; none when the address is zero.
    Ipv4 lease_address{};
    Ipv4 lease_mask{};
    Ipv4 lease_gateway{};
};

} // namespace kxemu
