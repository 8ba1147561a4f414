// SCSI commands through the pass-through (subsystem 6): REPORT LUNS on LUN 0
// of a session, and INQUIRY and READ CAPACITY on the LUNs it reports.
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/session_lookup.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// Size of the standard INQUIRY reply that inquiry builds; byte 4 of that reply holds the count of
// bytes after it, 36 - 5 = 31.
constexpr std::size_t kInquiryBytes = 36;
constexpr std::uint8_t kEvpd = 0x01;
constexpr std::uint8_t kPageUnitSerial = 0x80;
constexpr std::uint8_t kServiceReadCapacity16 = 0x10;
// Or'ed into byte 0 of a REPORT LUNS entry for LUNs of 256 and above; lun_of masks it away again
// with 0x3F.
constexpr std::uint8_t kFlatSpaceAddressing = 0x40;

// A LUN as REPORT LUNS gives it: peripheral addressing below 256, flat
// space addressing above.
std::array<std::uint8_t, 8> lun_entry(std::uint16_t lun) {
    // Value-initialised, so bytes 2 to 7 of every entry stay zero.
    std::array<std::uint8_t, 8> e{};
    // Example: LUN 300 gives byte 0 = 0x40 | 1 = 0x41 and byte 1 = 300 & 0xFF = 44, while LUN 7
    // gives bytes 0 and 7.
    e[0] = lun < 256 ? 0 : static_cast<std::uint8_t>(kFlatSpaceAddressing | (lun >> 8));
    e[1] = static_cast<std::uint8_t>(lun);
    return e;
}

// Inverse of lun_entry: drops the top two bits of byte 0 and joins the rest with byte 1, so 0x41
// and 44 read back as 300; only the first two of the eight bytes are used.
std::uint16_t lun_of(std::span<const std::uint8_t> addr) {
    return static_cast<std::uint16_t>((addr[0] & 0x3F) << 8 | addr[1]);
}

// Header, then one entry per LUN in session order; the list length field counts entry bytes only,
// so two LUNs give 16 whatever the header size.
std::vector<std::uint8_t> report_luns(const Session& s) {
    std::vector<std::uint8_t> d(wire::kReportLunsEntries +
                                wire::kReportLunsEntryBytes * s.luns.size());
    wire::put_be32(d, wire::kReportLunsListLength,
                   static_cast<std::uint32_t>(wire::kReportLunsEntryBytes * s.luns.size()));
    for (std::size_t i = 0; i < s.luns.size(); ++i) {
        auto e = lun_entry(s.luns[i]);
        // Entry i lands after the header, at i entry sizes in.
        std::copy(e.begin(), e.end(),
                  d.begin() + wire::kReportLunsEntries + wire::kReportLunsEntryBytes * i);
    }
    return d;
}

// With the EVPD bit set, only the unit serial page is served; any other page returns empty data,
// which scsi_passthru turns into CHECK CONDITION.
std::vector<std::uint8_t> inquiry(const Session& s, std::uint16_t lun,
                                  std::span<const std::uint8_t> cdb) {
    if (cdb[1] & kEvpd) {
        if (cdb[2] != kPageUnitSerial) return {};
        // Serial built from session handle and LUN, e.g. handle 3 and LUN 1 give "KX3L1", so byte
        // 3 holds 5.
        std::string serial = "KX" + std::to_string(s.handle) + "L" + std::to_string(lun);
        std::vector<std::uint8_t> d(4 + serial.size());
        d[1] = kPageUnitSerial;
        d[3] = static_cast<std::uint8_t>(serial.size());
        std::copy(serial.begin(), serial.end(), d.begin() + 4);
        return d;
    }
    // Byte 0 stays zero and the text fields are padded to their full widths.
    std::vector<std::uint8_t> d(kInquiryBytes);
    d[2] = 5; // SPC-3
    d[3] = 2; // response data format
    d[4] = static_cast<std::uint8_t>(kInquiryBytes - 5);
    le::put_text(d, 8, 8, "KORVEX  ");
    le::put_text(d, 16, 16, "KXEMU DISK      ");
    le::put_text(d, 32, 4, "0001");
    return d;
}

// READ CAPACITY (10) gives the last block, or all ones when it does not fit
// 32 bits (the host then asks READ CAPACITY (16)).
std::vector<std::uint8_t> read_capacity(const Session& s, std::span<const std::uint8_t> cdb) {
    // The last addressable block is one below the session's block count.
    const std::uint64_t last = s.lun_blocks - 1;
    if (cdb[0] == wire::kScsiOpReadCapacity10) {
        std::vector<std::uint8_t> d(8);
        // Clamped, so a last block above 32 bits is reported as 0xFFFFFFFF.
        wire::put_be32(d, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF)));
        wire::put_be32(d, 4, s.block_length);
        return d;
    }
    // The SERVICE ACTION IN path gets 12 bytes: the 64-bit last block as high then low word, then
    // the block length.
    std::vector<std::uint8_t> d(12);
    wire::put_be32(d, 0, static_cast<std::uint32_t>(last >> 32));
    wire::put_be32(d, 4, static_cast<std::uint32_t>(last));
    wire::put_be32(d, 8, s.block_length);
    return d;
}

Reply scsi_passthru(Ctx& c) {
    std::span<std::uint8_t> p = c.payload;
    // The fixed overhead must be present before any field is read.
    if (p.size() < wire::kScsiOverhead) return {kStatusBadParameter, kAddlNone, 0};
    std::size_t length = le::u16(p, wire::kScsiDataLength);
    // The requested data length must fit in the bytes after the data offset, because the reply is
    // written in place there.
    if (length > p.size() - wire::kScsiData) return {kStatusBadParameter, kAddlNone, 0};
    Session* s = find_session_low16(*c.fn.iscsi, le::u32(p, wire::kScsiSession));
    if (!s) return {kStatusFailed, kAddlNone, 0};
    // A session that exists but lacks the open bit fails with the session-closed code instead of
    // the plain failure.
    if (!(s->state & wire::kSsnStateOpen)) return {kStatusFailed, kAddlSessionClosed, 0};
    auto cdb = p.subspan(wire::kScsiCdb, wire::kScsiCdbBytes);
    std::uint16_t lun = lun_of(p.subspan(wire::kScsiLun, 8));
    // REPORT LUNS ignores this, so it answers whatever LUN the request addresses.
    bool lun_known = std::find(s->luns.begin(), s->luns.end(), lun) != s->luns.end();
    std::vector<std::uint8_t> data;
    bool good = true;
    // By default the caller's data length caps the copy; INQUIRY and REPORT LUNS replace it with
    // the CDB's own allocation length.
    std::size_t allocation = length;
    switch (cdb[0]) {
    case wire::kScsiOpReportLuns:
        data = report_luns(*s);
        allocation = wire::get_be32(cdb, wire::kReportLunsAllocLength);
        break;
    case wire::kScsiOpInquiry:
        data = inquiry(*s, lun, cdb);
        good = lun_known && !data.empty();
        allocation = cdb[4];
        break;
    case wire::kScsiOpReadCapacity10:
        data = read_capacity(*s, cdb);
        good = lun_known;
        break;
    case wire::kScsiOpServiceIn16:
        data = read_capacity(*s, cdb);
        // Good only when the low five service-action bits select READ CAPACITY (16); the reply is
        // built before this test either way.
        good = lun_known && (cdb[1] & 0x1F) == kServiceReadCapacity16;
        break;
    default:
        good = false;
    }
    // A session flagged check_condition fails every command, REPORT LUNS included.
    if (s->check_condition) good = false;
    auto out = p.subspan(wire::kScsiData, length);
    // The data area is zeroed on every path, so a failed command leaves zeros rather than request
    // bytes.
    std::fill(out.begin(), out.end(), 0);
    p[wire::kScsiStatus] = good ? 0 : wire::kScsiCheckCondition;
    // Copies the smallest of reply, allocation and buffer: a 36-byte INQUIRY with allocation 16
    // and length 96 copies 16 bytes.
    if (good) std::copy_n(data.begin(), std::min({data.size(), allocation, length}), out.begin());
    // The command status is OK even on CHECK CONDITION; the SCSI outcome travels in the status
    // byte, and the whole payload is returned.
    return {kStatusOk, kAddlNone, static_cast<std::uint32_t>(p.size())};
}

constexpr Binding kBindings[] = {
    {Cmd::scsi_passthru, scsi_passthru},
};

} // namespace

std::span<const Binding> scsi_commands() {
    return kBindings;
}

} // namespace kxemu
