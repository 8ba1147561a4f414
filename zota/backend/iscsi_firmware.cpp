/*
 * Wraps the adapter's iSCSI firmware ioctls: each reader zero-fills a little-endian request
 * buffer, stamps the handle, id or selector it asks for, calls the ioctl with the command
 * address's port, domain and port number, and returns 0 or a status. Variable-length records
 * (sessions, targets, session configs) are read in two calls: a size query, then a buffer of
 * exactly that size with the key written again, because assign zeroed it. A ports-changed status
 * is passed back unchanged and never recorded. Through fail, other failures become an
 * operation-specific code that is also recorded as the last status. REPORT LUNS goes out as a SCSI
 * passthrough, first for the header, then for the capped list.
 */
#include "zota/backend/iscsi_firmware.h"

#include "common/le.h"
#include "zota/backend/iscsi_records.h"
#include "zota/backend/iscsi_status.h"
#include "zota/core/debug_log.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>

namespace zx::iscsi {
namespace {

namespace st = zx::status;

namespace w = zx::wire;

constexpr std::size_t kReportLunsHeader = 16; // the first REPORT LUNS asks for the list length
// Compile-time check that kListBytes divided by one handle's statistics budget gives exactly
// kSessionsPerBatch, so a full batch in read_session_stats_batch fits in its kListBytes answer
// buffer.
static_assert(kListBytes / w::kSsnStatsBudgetPerHandle == kSessionsPerBatch);

bool ports_changed(std::uint32_t s) {
    return s == kZotaStatusPortsChanged;
}

// Records code and returns it, unless returned is the ports-changed status, which comes back as is
// with nothing recorded: fail(kGetTarget, 5) gives kGetTarget, fail(kGetTarget,
// kZotaStatusPortsChanged) gives kZotaStatusPortsChanged.
std::uint32_t fail(std::uint32_t code, std::uint32_t returned) {
    if (!ports_changed(returned)) zota_set_last_status(code, nullptr);
    return ports_changed(returned) ? returned : code;
}

// Builds a read-direction passthrough of kScsiOverhead + length bytes carrying the handle's low 16
// bits (0x12345 goes as 0x2345), the CDB and a 16-bit length. An ioctl failure maps to kLunInfo
// and a non-zero SCSI status byte to kFailed; neither is recorded here.
std::uint32_t scsi_command(const zota_cmd_addr& a, std::uint32_t handle,
                           std::span<const std::uint8_t> cdb, std::size_t length,
                           std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> req(w::kScsiOverhead + length, 0);
    zx::le::put_u32(req, w::kScsiSession, handle & 0xFFFF);
    zx::le::put_u8(req, w::kScsiDirection, w::kScsiDirRead);
    std::copy(cdb.begin(), cdb.end(), req.begin() + w::kScsiCdb);
    zx::le::put_u16(req, w::kScsiDataLength, static_cast<std::uint16_t>(length));
    std::uint32_t s = ioctl_scsi_passthru(a.port, req, static_cast<std::uint32_t>(req.size()),
                                          a.domain, a.port_number);
    if (ports_changed(s)) return s;
    if (s != 0) return st::kLunInfo;
    if (req[w::kScsiStatus] != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Check condition recieved from tgt\n");
        return st::kFailed;
    }
    // Only on full success does data receive exactly length bytes from kScsiData; on any failure
    // it is left untouched.
    data.assign(req.begin() + w::kScsiData, req.begin() + w::kScsiData + length);
    return 0;
}

// Only the opcode and the big-endian allocation length are set; every other CDB byte stays zero.
std::vector<std::uint8_t> report_luns_cdb(std::uint32_t allocation) {
    std::vector<std::uint8_t> cdb(w::kScsiCdbBytes, 0);
    cdb[0] = w::kScsiOpReportLuns;
    w::put_be32(cdb, w::kReportLunsAllocLength, allocation);
    return cdb;
}

} // namespace

// Asks for the size of the all-sessions id list, then reads the list into a buffer of that size. A
// failed size query records kInsufficientBuffer but returns the ioctl's own status; a zero size
// returns kInsufficientBuffer.
std::uint32_t read_session_ids(const zota_cmd_addr& a, std::vector<std::uint8_t>& list) {
    std::vector<std::uint8_t> query(w::kSsnIdSizeQueryBytes, 0);
    query[w::kSsnIdReqSelect] = w::kSsnIdSelectAll;
    std::uint16_t size = 0;
    std::uint32_t s =
        ioctl_get_activesessionidbuffersize(a.port, query, &size, a.domain, a.port_number);
    if (ports_changed(s)) return s;
    if (s != 0 || size == 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "session_buffer_size = 0\n");
        zota_set_last_status(st::kInsufficientBuffer, nullptr);
        return s != 0 ? s : st::kInsufficientBuffer;
    }
    // The reported size is clamped between kSsnIdSizeQueryBytes and kListBytes, so the select byte
    // written next always lies inside the buffer.
    list.assign(
        std::min<std::size_t>(std::max<std::size_t>(size, w::kSsnIdSizeQueryBytes), kListBytes), 0);
    list[w::kSsnIdReqSelect] = w::kSsnIdSelectAll;
    s = ioctl_get_activesessionid(a.port, list, static_cast<std::uint32_t>(list.size()), a.domain,
                                  a.port_number);
    return s == 0 ? 0 : fail(st::kGetSessionIds, s);
}

// kSessionGone is returned unrecorded from either call, as ports-changed is; other size-query
// failures become kInsufficientBuffer.
std::uint32_t read_session(const zota_cmd_addr& a, std::uint32_t handle,
                           std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> query(w::kSsnSizeQueryBytes, 0);
    zx::le::put_u32(query, w::kSsnHandle, handle);
    std::uint16_t size = 0;
    std::uint32_t s = ioctl_get_a_session_size(a.port, query, &size, a.domain, a.port_number);
    if (s == st::kSessionGone || ports_changed(s)) return s;
    if (s != 0 || size == 0) return fail(st::kInsufficientBuffer, s);
    record.assign(size, 0);
    zx::le::put_u32(record, w::kSsnHandle, handle);
    s = ioctl_get_a_session(a.port, record, size, a.domain, a.port_number);
    if (s == st::kSessionGone) return s;
    return s == 0 ? 0 : fail(st::kGetSession, s);
}

std::uint32_t read_target_ids(const zota_cmd_addr& a, std::uint32_t discovered,
                              std::vector<std::uint8_t>& list) {
    // No size query here: the list buffer is always kListBytes, carrying the discovered selector
    // and select-all.
    list.assign(kListBytes, 0);
    zx::le::put_u32(list, w::kTgtIdReqDiscovered, discovered);
    zx::le::put_u32(list, w::kTgtIdReqSelect, w::kTgtIdSelectAll);
    std::uint32_t s = ioctl_get_all_tgt_id(a.port, list, kListBytes, a.domain, a.port_number);
    return s == 0 ? 0 : fail(st::kGetTargetIds, s);
}

// Same two-call pattern as read_session, keyed by target id and without the kSessionGone case.
std::uint32_t read_target(const zota_cmd_addr& a, std::uint32_t id,
                          std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> query(w::kTgtSizeQueryBytes, 0);
    zx::le::put_u32(query, w::kTgtId, id);
    std::uint16_t size = 0;
    std::uint32_t s = ioctl_get_a_target_size(a.port, query, &size, a.domain, a.port_number);
    if (ports_changed(s)) return s;
    if (s != 0 || size == 0) return fail(st::kInsufficientBuffer, s);
    record.assign(size, 0);
    zx::le::put_u32(record, w::kTgtId, id);
    s = ioctl_get_a_target(a.port, record, size, a.domain, a.port_number);
    return s == 0 ? 0 : fail(st::kGetTarget, s);
}

std::uint32_t read_discovery_params(const zota_cmd_addr& a, DiscoveryParams& params) {
    params.fill(0);
    std::uint32_t s = ioctl_get_discoveryparams(a.port, params, a.domain, a.port_number);
    return s == 0 ? 0 : fail(st::kGetDiscoveryParams, s);
}

std::uint32_t write_discovery_params(const zota_cmd_addr& a, DiscoveryParams& params) {
    // Unlike the reader, returns the ioctl status raw and records no last status.
    return ioctl_set_discoveryparams(a.port, params, a.domain, a.port_number);
}

std::uint32_t read_initiator_name(const zota_cmd_addr& a, std::vector<std::uint8_t>& record) {
    record.assign(kNameRecordBytes, 0);
    // Bit 0 of the first u16 cleared: the name record itself, not the boot name.
    zx::le::put_u16(record, w::kNameRecFlags, 0);
    std::uint32_t s = ioctl_fetch_initiator_name_params(a.port, record, a.domain, a.port_number);
    // The raw ioctl status is returned either way; only a non-ports-changed failure is recorded.
    if (s != 0 && !ports_changed(s)) zota_set_last_status(st::kGetInitiatorName, nullptr);
    return s;
}

std::uint32_t write_initiator_name(const zota_cmd_addr& a, std::vector<std::uint8_t>& record) {
    // Short records are zero-padded up to kNameRecordBytes; longer ones are sent whole.
    if (record.size() < kNameRecordBytes) record.resize(kNameRecordBytes, 0);
    std::uint32_t s = ioctl_save_initiator_name_params(a.port, record, a.domain, a.port_number);
    if (s != 0 && !ports_changed(s)) zota_set_last_status(st::kSetInitiatorName, nullptr);
    return s;
}

// Two-call pattern keyed by the session handle at kSsnCfgHandle.
std::uint32_t read_session_config(const zota_cmd_addr& a, std::uint32_t handle,
                                  std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> query(w::kSsnCfgBytes, 0);
    zx::le::put_u32(query, w::kSsnCfgHandle, handle);
    std::uint16_t size = 0;
    std::uint32_t s = ioctl_get_sessionconfig_size(a.port, query, &size, a.domain, a.port_number);
    if (ports_changed(s)) return s;
    if (s != 0 || size == 0) return fail(st::kInsufficientBuffer, s);
    record.assign(size, 0);
    zx::le::put_u32(record, w::kSsnCfgHandle, handle);
    s = ioctl_get_session_conf(a.port, record, size, a.domain, a.port_number);
    return s == 0 ? 0 : fail(st::kGetSessionConfig, s);
}

std::uint32_t read_controller_attribs(const zota_cmd_addr& a,
                                      std::array<std::uint8_t, kControllerAttribsBytes>& record) {
    // Status returned raw with nothing recorded, as in the node, initiator and login parameter
    // readers below.
    record.fill(0);
    return ioctl_fetch_controller_attribs(a.port, record, a.domain, a.port_number,
                                          /*protocol=*/1);
}

// Sends REPORT LUNS twice: first with a kReportLunsHeader allocation to learn the list length,
// then with room for the 8-byte header plus 8 bytes per kept LUN. An empty reply to either gives
// status 5.
std::uint32_t fetch_report_luns(const zota_cmd_addr& a, std::uint32_t handle,
                                std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> first;
    std::uint32_t s =
        scsi_command(a, handle, report_luns_cdb(kReportLunsHeader), kReportLunsHeader, first);
    if (s != 0) return s;
    if (first.empty()) return 5;
    // The list length comes from the target: ask for no more than the LUNs
    // that will be kept, whatever it announces.
    std::size_t count = std::min<std::size_t>(report_luns_count(first), w::kMaxLunsPerTarget);
    // With no LUNs announced, the header reply itself is returned as data and no second command is
    // sent.
    if (count == 0) {
        data = std::move(first);
        return 0;
    }
    // For example, 3 announced LUNs give 8 * 3 + 8 = 32 bytes; any count above kMaxLunsPerTarget
    // was already cut down to it.
    std::size_t length = 8 * count + 8;
    s = scsi_command(a, handle, report_luns_cdb(static_cast<std::uint32_t>(length)), length, data);
    if (s == 0 && data.empty()) return 5;
    return s;
}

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

// Packs a batch marker, a count and at most kSessionsPerBatch handles into the kListBytes answer
// buffer; handles past that cap are not sent. For example, 3 handles give count 3 and fill slots 0
// to 2. The ioctl status is returned raw.
std::uint32_t read_session_stats_batch(const zota_cmd_addr& a,
                                       std::span<const std::uint32_t> handles,
                                       std::vector<std::uint8_t>& answer) {
    answer.assign(kListBytes, 0);
    std::size_t n = std::min(handles.size(), kSessionsPerBatch);
    zx::le::put_u32(answer, w::kSsnStatsReqMarker, w::kSsnStatsBatchMarker);
    zx::le::put_u32(answer, w::kSsnStatsReqCount, static_cast<std::uint32_t>(n));
    for (std::size_t j = 0; j < n; ++j)
        zx::le::put_u32(answer, w::session_stats_request_handle(j), handles[j]);
    return ioctl_get_SsnAttr_params(a.port, answer, kListBytes, a.domain, a.port_number);
}

} // namespace zx::iscsi
