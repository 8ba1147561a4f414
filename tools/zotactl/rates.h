// Readings of the adapters' iSCSI counters and the rates between two of
// them: what `zotactl stats` shows and `zotactl metrics` exports. Pure: the
// readings come from tools/zotactl/readings.cpp (or a test).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zotactl {

// One session's counters as the firmware keeps them: the PDU and error
// counters are 32 bits wide, the octet counters 64.
struct SessionCounters {
    std::uint64_t tx_octets = 0, rx_octets = 0;
    std::uint32_t cmd_pdus = 0, rsp_pdus = 0, digest_errors = 0, cxn_timeouts = 0;
};

// Where a session or instance sits: "Korvex0", port number, "LogicalHBA0".
struct Place {
    std::string adapter;
    std::string port;
    std::string instance; // the logical HBA's path, the instance's identity
    std::string instance_name;
};

struct SessionSample {
    Place place;
    std::string target; // the target's iSCSI name
    std::string isid;   // 12 hex digits: with instance and target, the session's identity
    std::string status; // "Open", "Closed", "Login failed", ...
    bool counters_read = false;
    SessionCounters counters;
    std::string key() const { return place.instance + '\n' + target + '\n' + isid; }
};

struct InstanceSample {
    Place place;
    std::string initiator_name;
    bool counters_read = false;
    std::uint32_t digest_errors = 0, cxn_timeouts = 0, login_failures = 0;
    // The last login failure as the adapter reports it ("" when unread).
    std::string last_failure_time, last_failure_target, last_failure_type;
    // Login options groups (the instance's, its targets', its SendTargets
    // portals') whose saved line was not applied, with why; health readings only.
    struct FlaggedOptions {
        std::string group; // path of the login options group
        std::string why;
    };
    std::vector<FlaggedOptions> flagged_options;
};

struct Reading {
    double seconds = 0; // a monotonic clock
    std::vector<InstanceSample> instances;
    std::vector<SessionSample> sessions;
};

// How far a counter of the given width moved from before to after, a wrap
// included (a counter only grows; one that went down went round).
std::uint64_t counter_delta(std::uint64_t before, std::uint64_t after, unsigned bits);

struct Rates {
    double tx_bytes = 0, rx_bytes = 0, cmd_pdus = 0, rsp_pdus = 0;         // per second
    std::uint64_t digest_errors = 0, cxn_timeouts = 0, login_failures = 0; // in the interval
    void add(const Rates& o);
};

struct SessionRates {
    std::string isid;
    std::string status;
    Rates rates;
};
struct TargetRates {
    std::string name;
    Rates rates; // the sum of its sessions
    std::vector<SessionRates> sessions;
};
struct InstanceRates {
    Place place;
    Rates rates; // throughput of its sessions; errors from its own counters
    std::vector<TargetRates> targets;
};
struct Interval {
    double seconds = 0;
    std::vector<InstanceRates> instances;
    // Sessions in only one of the readings: no rate can be given for them.
    std::vector<std::string> started, ended; // "target isid"
};

// The rates between two readings, a before b. Sessions and instances are
// matched by identity, not by position.
Interval compute_rates(const Reading& a, const Reading& b);

} // namespace zotactl
