// The SCSI commands the library sends to a target through the pass-through:
// REPORT LUNS, INQUIRY (standard and the unit serial number page) and READ
// CAPACITY. Nothing else is ever sent: this management path reads what a
// target says about its LUNs and never writes to a target's data.
#include "common/le.h"
#include "zota/backend/discovery/discovery.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/discovery_wire.h"

#include <algorithm>

namespace {

namespace st = zota::status;
namespace w = zota::wire;

// The most data any of the commands asks for: a REPORT LUNS list of the LUNs
// a target's nodes can hold.
constexpr std::size_t kMaxDataBytes =
    w::kReportLunsEntries + w::kReportLunsEntryBytes * w::kMaxLunsPerTarget;
static_assert(w::kScsiOverhead + kMaxDataBytes + 16 <= w::kMaxCommandBytes);
// The first REPORT LUNS asks for the list length and one entry.
constexpr std::size_t kReportLunsHeader = 16;

// Whether the command only reads what a target says about a LUN.
bool reads_only(std::span<const std::uint8_t> cdb, std::uint8_t direction) {
    if (direction != w::kScsiDirRead || cdb.empty()) return false;
    switch (cdb[0]) {
    case w::kScsiOpReportLuns:
    case w::kScsiOpInquiry:
    case w::kScsiOpReadCapacity10:
        return true;
    case w::kScsiOpServiceIn16:
        return cdb.size() > w::kReadCap16ServiceAction &&
               (cdb[w::kReadCap16ServiceAction] & 0x1F) == w::kServiceActionReadCapacity16;
    default:
        return false;
    }
}

std::vector<std::uint8_t> cdb_of(std::uint8_t opcode) {
    std::vector<std::uint8_t> cdb(w::kScsiCdbBytes, 0);
    cdb[0] = opcode;
    return cdb;
}

std::uint32_t lun_info_failure(std::uint32_t s) {
    return s == st::kLunInfo ? fail_with(s) : s;
}

} // namespace

std::uint32_t ConstructSCSIParams(const zota_cmd_addr& a, std::uint32_t handle,
                                  std::optional<std::uint64_t> lun, std::uint8_t direction,
                                  std::span<const std::uint8_t> cdb, std::size_t length,
                                  std::vector<std::uint8_t>& data) {
    if (!reads_only(cdb, direction) || cdb.size() > w::kScsiCdbBytes) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: SCSI command 0x%02x refused\n", __func__,
               cdb.empty() ? 0u : cdb[0]);
        return fail_with(st::kNotImplemented, "Only SCSI commands that read are sent; a target's "
                                              "data is never written through this path.");
    }
    if (length > kMaxDataBytes) return fail_with(st::kInsufficientBuffer);
    std::vector<std::uint8_t> req(w::kScsiOverhead + length, 0);
    zota::le::put_u32(req, w::kScsiSession, handle & 0xFFFF);
    // The LUN as REPORT LUNS gave its first four bytes, then four zeros.
    if (lun) w::put_be32(req, w::kScsiLun, static_cast<std::uint32_t>(*lun));
    zota::le::put_u8(req, w::kScsiDirection, direction);
    std::copy(cdb.begin(), cdb.end(), req.begin() + w::kScsiCdb);
    zota::le::put_u16(req, w::kScsiDataLength, static_cast<std::uint16_t>(length));
    std::uint32_t s = ioctl_scsi_passthru(a.port, req, static_cast<std::uint32_t>(req.size()),
                                          a.domain, a.port_number);
    if (s == kZotaStatusPortsChanged) return s;
    if (s != 0) return st::kLunInfo;
    if (req[w::kScsiStatus] != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Check condition recieved from tgt\n");
        return st::kFailed;
    }
    data.assign(req.begin() + w::kScsiData, req.end());
    return 0;
}

namespace zota::iscsi {

std::uint32_t fetch_report_luns(const zota_cmd_addr& a, std::uint32_t handle,
                                std::vector<std::uint8_t>& data) {
    auto cdb = [](std::size_t allocation) {
        std::vector<std::uint8_t> c = cdb_of(w::kScsiOpReportLuns);
        w::put_be32(c, w::kReportLunsAllocLength, static_cast<std::uint32_t>(allocation));
        return c;
    };
    std::vector<std::uint8_t> first;
    std::uint32_t s = ConstructSCSIParams(a, handle, std::nullopt, w::kScsiDirRead,
                                          cdb(kReportLunsHeader), kReportLunsHeader, first);
    if (s != 0) return s;
    if (first.empty()) return 5;
    // The list length comes from the target: ask for no more than the LUNs
    // that will be kept, whatever it announces.
    std::size_t count = std::min<std::size_t>(report_luns_count(first), w::kMaxLunsPerTarget);
    if (count == 0) {
        data = std::move(first);
        return 0;
    }
    std::size_t length = w::kReportLunsEntryBytes * count + w::kReportLunsEntries;
    s = ConstructSCSIParams(a, handle, std::nullopt, w::kScsiDirRead, cdb(length), length, data);
    if (s == 0 && data.empty()) return 5;
    return s;
}

} // namespace zota::iscsi

std::uint32_t FetchReadCapacityData(const zota_cmd_addr& a, std::uint32_t handle, std::uint64_t lun,
                                    std::uint32_t mode, std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> cdb;
    std::size_t length = w::kReadCap10Bytes;
    if (mode == 1) {
        cdb = cdb_of(w::kScsiOpServiceIn16);
        cdb[w::kReadCap16ServiceAction] = w::kServiceActionReadCapacity16;
        cdb[w::kReadCap16AllocLength] = static_cast<std::uint8_t>(w::kReadCap16Bytes);
        length = w::kReadCap16Bytes;
    } else {
        cdb = cdb_of(w::kScsiOpReadCapacity10);
    }
    return lun_info_failure(
        ConstructSCSIParams(a, handle, lun, w::kScsiDirRead, cdb, length, data));
}

std::uint32_t FetchScsiInquiryData(const zota_cmd_addr& a, std::uint32_t handle, std::uint64_t lun,
                                   std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> cdb = cdb_of(w::kScsiOpInquiry);
    cdb[w::kInquiryAllocLength] = static_cast<std::uint8_t>(w::kInquiryBytes);
    return lun_info_failure(
        ConstructSCSIParams(a, handle, lun, w::kScsiDirRead, cdb, w::kInquiryBytes, data));
}

std::uint32_t FetchLSNInquiryData(const zota_cmd_addr& a, std::uint32_t handle, std::uint64_t lun,
                                  std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> cdb = cdb_of(w::kScsiOpInquiry);
    cdb[w::kInquiryEvpdFlag] = w::kInquiryEvpd;
    cdb[w::kInquiryPageCode] = w::kPageUnitSerial;
    cdb[w::kInquiryAllocLength] = static_cast<std::uint8_t>(w::kSerialPageBytes);
    return lun_info_failure(
        ConstructSCSIParams(a, handle, lun, w::kScsiDirRead, cdb, w::kSerialPageBytes, data));
}
