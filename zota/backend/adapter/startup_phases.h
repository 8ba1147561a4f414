// Where a start-up spends its time: the wall time of each phase of the back
// end's start-up, summed over the adapters and ports it ran for, kept for the
// last start-up of this process. Benchmarks and the log read it; nothing
// decides anything on it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace zota::startup {

enum class Phase : std::uint8_t {
    Enumerate,     // device nodes and port handles
    Adapters,      // iSCSI and NIC functions into adapters and ports
    NicSide,       // event log, port discovery, extended FAT, NC-SI
    Signatures,    // configuration signatures
    HostFileCheck, // host files checked and converted
    PortFacts,     // controller attributes and host adapter name
    LogicalHba,    // the logical HBA and its initiator name
    IscsiState,    // targets, sessions, LUNs from the firmware
    LoginOptions,  // initiator login options
    SavedTargets,  // saved targets and sessions restored
    SavedPortals,  // saved SendTargets portals restored
    Isns,          // iSNS servers
    HostFileWrite, // the lines start-up added, each file written once
    Count
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(Phase::Count)> kPhaseNames =
    {"enumerate",     "adapters",    "nic side",       "signatures",    "host file check",
     "port facts",    "logical hba", "iscsi state",    "login options", "saved targets",
     "saved portals", "isns",        "host file write"};

// Nanoseconds spent in each phase by the last (or running) start-up.
using PhaseTimes = std::array<std::int64_t, static_cast<std::size_t>(Phase::Count)>;
const PhaseTimes& phase_times();
void reset_phase_times();

// Adds the time from its construction to its destruction to a phase.
class PhaseTimer {
  public:
    explicit PhaseTimer(Phase phase) : phase_(phase), start_(std::chrono::steady_clock::now()) {}
    ~PhaseTimer();
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

  private:
    Phase phase_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace zota::startup
