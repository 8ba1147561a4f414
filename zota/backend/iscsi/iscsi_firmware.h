// The initiator firmware's records as the target, session, LUN and
// statistics paths read them: one function per record, each doing its own
// size query where the record's size is the firmware's to tell.
//
// Each returns 0, or the failure status having recorded the last status with
// its message. A status of kZotaStatusPortsChanged passes through untouched.
#pragma once

#include "zota/backend/shared/node_address.h"
#include "zota/os/wire/iscsi_wire.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zota::iscsi {

inline constexpr std::size_t kListBytes = zota::wire::kListBufferBytes;
inline constexpr std::size_t kDiscoveryParamsBytes = zota::wire::kDiscBytes;
inline constexpr std::size_t kControllerAttribsBytes = zota::wire::kAttrBytes;

using DiscoveryParams = std::array<std::uint8_t, kDiscoveryParamsBytes>;

// Active session handles of the logical HBA (raw list). Size query failure or
// size 0: 30 (the query's status when it failed); read failure: 83.
std::uint32_t read_session_ids(const zota_cmd_addr& a, std::vector<std::uint8_t>& list);
// One session record. The firmware's "no such session" (27) comes back
// as is with nothing recorded; size 0: 30; read failure: 84.
std::uint32_t read_session(const zota_cmd_addr& a, std::uint32_t handle,
                           std::vector<std::uint8_t>& record);
// The target ID list (64000 bytes). Failure: 81.
std::uint32_t read_target_ids(const zota_cmd_addr& a, std::uint32_t discovered,
                              std::vector<std::uint8_t>& list);
// One target record. Size query failure or size 0: 30; read failure: 82.
std::uint32_t read_target(const zota_cmd_addr& a, std::uint32_t id,
                          std::vector<std::uint8_t>& record);
// Discovery parameters. Read failure: 79. The write returns the command's
// status and records nothing (its callers tell 31 apart).
std::uint32_t read_discovery_params(const zota_cmd_addr& a, DiscoveryParams& params);
std::uint32_t write_discovery_params(const zota_cmd_addr& a, DiscoveryParams& params);
// The initiator name record (260 bytes). Failure: 109 / 110, returning the
// command's status.
std::uint32_t read_initiator_name(const zota_cmd_addr& a, std::vector<std::uint8_t>& record);
std::uint32_t write_initiator_name(const zota_cmd_addr& a, std::vector<std::uint8_t>& record);
// The session configuration record of a session. Size failure or 0: 30;
// read failure: 85.
std::uint32_t read_session_config(const zota_cmd_addr& a, std::uint32_t handle,
                                  std::vector<std::uint8_t>& record);
// The controller attributes (540 bytes); records nothing.
std::uint32_t read_controller_attribs(const zota_cmd_addr& a,
                                      std::array<std::uint8_t, kControllerAttribsBytes>& record);
// REPORT LUNS data from LUN 0 through the session (low 16 bits of its
// handle): first 16 bytes, then the whole list. A failed pass-through is
// 89, a check condition 1; success without data is 5.
std::uint32_t fetch_report_luns(const zota_cmd_addr& a, std::uint32_t handle,
                                std::vector<std::uint8_t>& data);

// The three statistics records: 0 or the command's status (nothing recorded).
std::uint32_t read_node_params(const zota_cmd_addr& a, std::vector<std::uint8_t>& record);
std::uint32_t read_initiator_params(const zota_cmd_addr& a, std::vector<std::uint8_t>& record);
std::uint32_t read_login_params(const zota_cmd_addr& a, std::vector<std::uint8_t>& record);
// One batch of session statistics for the handles given (at most
// kSessionsPerBatch); answer holds the rows.
inline constexpr std::size_t kSessionsPerBatch = zota::wire::kSsnStatsMaxBatch;
std::uint32_t read_session_stats_batch(const zota_cmd_addr& a,
                                       std::span<const std::uint32_t> handles,
                                       std::vector<std::uint8_t>& answer);

} // namespace zota::iscsi
