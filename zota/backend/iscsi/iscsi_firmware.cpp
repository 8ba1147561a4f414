/*
 * Wraps the adapter's iSCSI firmware commands: each function takes a zota_cmd_addr (port, domain,
 * port number) and a byte buffer laid out by the wire offsets. Variable-size records are read in
 * two commands, a size query and then a buffer of that size carrying the session handle or target
 * id at its offset. Most readers record a per-call failure status through fail_command or
 * fail_command_with, but a ports-changed status and a gone session come back unrecorded so callers
 * can tell them apart. The plain parameter reads and the discovery write return the command's
 * status unchanged.
 */
#include "zota/backend/iscsi/iscsi_firmware.h"

#include "common/le.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>

namespace zota::iscsi {
namespace {

namespace st = zota::status;

namespace w = zota::wire;

// A full kListBytes answer must hold exactly kSessionsPerBatch per-handle stats budgets, so a
// batch read never asks for more sessions than its answer buffer can hold.
static_assert(kListBytes / w::kSsnStatsBudgetPerHandle == kSessionsPerBatch);

bool ports_changed(std::uint32_t s) {
    return s == kZotaStatusPortsChanged;
}

} // namespace

std::uint32_t read_session_ids(const zota_cmd_addr& a, std::vector<std::uint8_t>& list) {
    std::vector<std::uint8_t> query(w::kSsnIdSizeQueryBytes, 0);
    query[w::kSsnIdReqSelect] = w::kSsnIdSelectAll;
    std::uint16_t size = 0;
    std::uint32_t s =
        ioctl_get_activesessionidbuffersize(a.port, query, &size, a.domain, a.port_number);
    // Passed back unrecorded, ahead of the zero-size check, so the caller sees the port change
    // itself rather than a buffer failure.
    if (ports_changed(s)) return s;
    // A zero size with a successful command still fails, recorded as insufficient buffer, since
    // there is no list to read.
    if (s != 0 || size == 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "session_buffer_size = 0\n");
        return s != 0 ? fail_command(s, st::kInsufficientBuffer)
                      : fail_with(st::kInsufficientBuffer);
    }
    // The reported size is clamped: never below the query's own size, so the select byte always
    // fits, and never above kListBytes. With illustrative values of 8 query bytes and 4096 list
    // bytes, a reported 4 gives 8 and a reported 9000 gives 4096.
    list.assign(
        std::min<std::size_t>(std::max<std::size_t>(size, w::kSsnIdSizeQueryBytes), kListBytes), 0);
    // The buffer is reassigned, so the select value must be written again before the second
    // command.
    list[w::kSsnIdReqSelect] = w::kSsnIdSelectAll;
    s = ioctl_get_activesessionid(a.port, list, static_cast<std::uint32_t>(list.size()), a.domain,
                                  a.port_number);
    return s == 0 ? 0 : fail_command_with(s, st::kGetSessionIds);
}

std::uint32_t read_session(const zota_cmd_addr& a, std::uint32_t handle,
                           std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> query(w::kSsnSizeQueryBytes, 0);
    zota::le::put_u32(query, w::kSsnHandle, handle);
    std::uint16_t size = 0;
    std::uint32_t s = ioctl_get_a_session_size(a.port, query, &size, a.domain, a.port_number);
    // kSessionGone is returned bare so refuse_for_sessions can skip a session that ended after the
    // id list was read.
    if (s == st::kSessionGone || ports_changed(s)) return s;
    if (s != 0 || size == 0) return fail_command_with(s, st::kInsufficientBuffer);
    record.assign(size, 0);
    zota::le::put_u32(record, w::kSsnHandle, handle);
    s = ioctl_get_a_session(a.port, record, size, a.domain, a.port_number);
    // The session can also end between the size query and the fetch, so the same bare return is
    // needed here.
    if (s == st::kSessionGone) return s;
    return s == 0 ? 0 : fail_command_with(s, st::kGetSession);
}

std::uint32_t read_target_ids(const zota_cmd_addr& a, std::uint32_t discovered,
                              std::vector<std::uint8_t>& list) {
    // A fixed kListBytes buffer with no size query; the discovered flag and the select value go in
    // before the command.
    list.assign(kListBytes, 0);
    zota::le::put_u32(list, w::kTgtIdReqDiscovered, discovered);
    zota::le::put_u32(list, w::kTgtIdReqSelect, w::kTgtIdSelectAll);
    std::uint32_t s = ioctl_get_all_tgt_id(a.port, list, kListBytes, a.domain, a.port_number);
    return s == 0 ? 0 : fail_command_with(s, st::kGetTargetIds);
}

std::uint32_t read_target(const zota_cmd_addr& a, std::uint32_t id,
                          std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> query(w::kTgtSizeQueryBytes, 0);
    zota::le::put_u32(query, w::kTgtId, id);
    std::uint16_t size = 0;
    std::uint32_t s = ioctl_get_a_target_size(a.port, query, &size, a.domain, a.port_number);
    if (ports_changed(s)) return s;
    if (s != 0 || size == 0) return fail_command_with(s, st::kInsufficientBuffer);
    record.assign(size, 0);
    zota::le::put_u32(record, w::kTgtId, id);
    s = ioctl_get_a_target(a.port, record, size, a.domain, a.port_number);
    return s == 0 ? 0 : fail_command_with(s, st::kGetTarget);
}

std::uint32_t read_discovery_params(const zota_cmd_addr& a, DiscoveryParams& params) {
    params.fill(0);
    std::uint32_t s = ioctl_get_discoveryparams(a.port, params, a.domain, a.port_number);
    return s == 0 ? 0 : fail_command_with(s, st::kGetDiscoveryParams);
}

// No failure status is set here; the command's own status is returned.
std::uint32_t write_discovery_params(const zota_cmd_addr& a, DiscoveryParams& params) {
    return ioctl_set_discoveryparams(a.port, params, a.domain, a.port_number);
}

std::uint32_t read_initiator_name(const zota_cmd_addr& a, std::vector<std::uint8_t>& record) {
    record.assign(kNameRecordBytes, 0);
    // Bit 0 of the first u16 cleared: the name record itself, not the boot name.
    zota::le::put_u16(record, w::kNameRecFlags, 0);
    std::uint32_t s = ioctl_fetch_initiator_name_params(a.port, record, a.domain, a.port_number);
    return s == 0 ? 0 : fail_command(s, st::kGetInitiatorName);
}

std::uint32_t write_initiator_name(const zota_cmd_addr& a, std::vector<std::uint8_t>& record) {
    // A shorter record is padded with zeros to the full record size; a longer one is sent at its
    // own length.
    if (record.size() < kNameRecordBytes) record.resize(kNameRecordBytes, 0);
    std::uint32_t s = ioctl_save_initiator_name_params(a.port, record, a.domain, a.port_number);
    return s == 0 ? 0 : fail_command(s, st::kSetInitiatorName);
}

std::uint32_t read_session_config(const zota_cmd_addr& a, std::uint32_t handle,
                                  std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> query(w::kSsnCfgBytes, 0);
    zota::le::put_u32(query, w::kSsnCfgHandle, handle);
    std::uint16_t size = 0;
    std::uint32_t s = ioctl_get_sessionconfig_size(a.port, query, &size, a.domain, a.port_number);
    if (ports_changed(s)) return s;
    if (s != 0 || size == 0) return fail_command_with(s, st::kInsufficientBuffer);
    record.assign(size, 0);
    zota::le::put_u32(record, w::kSsnCfgHandle, handle);
    s = ioctl_get_session_conf(a.port, record, size, a.domain, a.port_number);
    return s == 0 ? 0 : fail_command_with(s, st::kGetSessionConfig);
}

// The protocol argument is fixed at 1 and the command's status is returned unrecorded.
std::uint32_t read_controller_attribs(const zota_cmd_addr& a,
                                      std::array<std::uint8_t, kControllerAttribsBytes>& record) {
    record.fill(0);
    return ioctl_fetch_controller_attribs(a.port, record, a.domain, a.port_number,
                                          /*protocol=*/1);
}

// This and the two readers below fill fixed-size zeroed records and return the command's status
// unchanged.
std::uint32_t read_node_params(const zota_cmd_addr& a, std::vector<std::uint8_t>& record) {
    record.assign(kNodeParamsBytes, 0);
    return ioctl_get_node_params(a.port, record, a.domain, a.port_number);
}

std::uint32_t read_initiator_params(const zota_cmd_addr& a, std::vector<std::uint8_t>& record) {
    record.assign(kInitiatorParamsBytes, 0);
    return ioctl_get_intr_inst_params(a.port, record, a.domain, a.port_number);
}

std::uint32_t read_login_params(const zota_cmd_addr& a, std::vector<std::uint8_t>& record) {
    record.assign(kLoginParamsBytes, 0);
    return ioctl_get_login_params(a.port, record, a.domain, a.port_number);
}

std::uint32_t read_session_stats_batch(const zota_cmd_addr& a,
                                       std::span<const std::uint32_t> handles,
                                       std::vector<std::uint8_t>& answer) {
    answer.assign(kListBytes, 0);
    // At most kSessionsPerBatch handles are sent; any beyond that are ignored, so a caller with
    // more handles passes the rest in a later call.
    std::size_t n = std::min(handles.size(), kSessionsPerBatch);
    zota::le::put_u32(answer, w::kSsnStatsReqMarker, w::kSsnStatsBatchMarker);
    zota::le::put_u32(answer, w::kSsnStatsReqCount, static_cast<std::uint32_t>(n));
    for (std::size_t j = 0; j < n; ++j)
        zota::le::put_u32(answer, w::session_stats_request_handle(j), handles[j]);
    // The request header and the handles share the answer buffer, which the command overwrites
    // with the statistics.
    return ioctl_get_SsnAttr_params(a.port, answer, kListBytes, a.domain, a.port_number);
}

} // namespace zota::iscsi
