// One segment instance of a core dump: read in pieces, compressed when asked,
// appended to the dump file as a segment record.
#include "common/le.h"
#include "zota/backend/maintenance/coredump.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/core/debug_log.h"
#include "zota/core/progress.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/host_facts.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/coredump_wire.h"

#include <algorithm>
#include <array>
#include <limits>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;

// The ioctl answers in place in one fixed-size buffer. The request is refused before any command
// if the program does not fit after kCdReadBytecode or the piece exceeds kCdPieceMax.
bool ZOTA_get_coredump_segment(zota_coredump& d, std::uint32_t component, std::uint32_t segment,
                               std::uint32_t instance, std::uint32_t offset, std::uint32_t length,
                               std::span<const std::uint8_t> bytecode,
                               std::vector<std::uint8_t>* data, std::uint32_t* status_word) {
    // data is cleared first, so any failure leaves it empty.
    data->clear();
    std::vector<std::uint8_t> p(wire::kCdReadBytes, 0);
    // The program travels only when it fits behind the request fields.
    if (bytecode.size() > wire::kCdReadBytes - wire::kCdReadBytecode || length > wire::kCdPieceMax)
        return false;
    le::put_u32(p, wire::kCdReadComp, component);
    le::put_u32(p, wire::kCdReadSeg, segment);
    le::put_u32(p, wire::kCdReadInstance, instance);
    le::put_u32(p, wire::kCdReadOffset, offset);
    le::put_u32(p, wire::kCdReadLength, length);
    // The word count is rounded down: a 10-byte program would send 2 words but copy all 10 bytes.
    le::put_u32(p, wire::kCdReadBytecodeWords, static_cast<std::uint32_t>(bytecode.size() / 4));
    std::copy(bytecode.begin(), bytecode.end(), p.begin() + wire::kCdReadBytecode);
    std::uint32_t s = ioctl_get_coredump_seg(d.port, p, static_cast<std::uint32_t>(p.size()),
                                             d.domain, d.physical_port, wire::kProtocolNic);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s:Failed for comp_id %d with seg_id %d and instance %d\n", __func__, component,
               segment, instance);
        zota_set_last_status(st::kSegmentRead, nullptr);
        return false;
    }
    // The firmware's count: never more than was asked, never past the
    // answer's room.
    const std::uint32_t got = le::u32(p, wire::kCdAnswerLength);
    // A short answer is accepted here; the caller pads the gap.
    if (got > length || got > p.size() - wire::kCdAnswerData) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s:comp_id %d seg_id %d: answer of %u bytes for %u asked\n", __func__, component,
               segment, got, length);
        zota_set_last_status(st::kSegmentRead, nullptr);
        return false;
    }
    *status_word = le::u32(p, wire::kCdAnswerStatus);
    data->assign(p.begin() + wire::kCdAnswerData, p.begin() + wire::kCdAnswerData + got);
    return true;
}

namespace {

// The compressed form: the zlib stream, then the uncompressed length. Empty
// when compression failed.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> raw) {
    // Empty input gives no compressed form. Inputs over half the 32-bit range are refused, so n +
    // 1 cannot overflow.
    if (raw.empty() || raw.size() > std::numeric_limits<std::uint32_t>::max() / 2) return {};
    const std::uint32_t n = static_cast<std::uint32_t>(raw.size());
    const std::uint32_t room = GetMaxCompressedLen(n + 1);
    // The four extra bytes hold the length trailer even after the largest stream.
    std::vector<std::uint8_t> out(std::size_t{room} + 4);
    std::uint32_t len = CompressData(raw.data(), n, out.data(), room);
    if (len == kZotaCompressFailed || len == 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Compression of Data failed.\n", __func__);
        return {};
    }
    // The trailer goes right after the stream: a 1000-byte segment compressing to 300 bytes gives
    // 304 bytes, the last four holding 1000.
    le::put_u32(out, len, n);
    out.resize(std::size_t{len} + 4);
    return out;
}

} // namespace

bool ZOTA_write_each_segment_data(zota_coredump& d, std::uint32_t component, std::uint32_t segment,
                                  std::uint32_t instance, std::uint32_t offset,
                                  std::uint32_t length, std::span<const std::uint8_t> bytecode,
                                  bool compress_it, std::uint8_t attr_a, std::uint8_t attr_b) {
    // An oversized segment is counted as a read failure and gets no record. Returning true lets
    // the dump go on.
    if (length > kCoreDumpMaxSegmentBytes) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:segid %d of %u bytes is larger than allowed\n",
               __func__, segment, length);
        d.read_failed = true;
        return true;
    }
    char name[40];
    std::snprintf(name, sizeof name, "segment %u.%u.%u", component, segment, instance);
    zota::progress::add_parts(1, length);
    // The piece count rounds up, so a length one byte past a whole number of pieces counts one
    // more piece.
    zota::progress::part(name, length, (length + wire::kCdPieceMax - 1) / wire::kCdPieceMax);
    // Keyed by adapter_instance and stopped only after compression, so millis covers both reading
    // and packing.
    ZOTA_start_clock(&d.adapter_instance);
    std::vector<std::uint8_t> raw;
    raw.reserve(length);
    std::uint32_t status_word = 0;
    std::vector<std::uint8_t> piece;
    // A failed piece ends the reading, but the bytes gathered so far are still written as a
    // shorter record.
    for (std::uint32_t at = 0; at < length;) {
        const std::uint32_t ask = std::min(wire::kCdPieceMax, length - at);
        if (!ZOTA_get_coredump_segment(d, component, segment, instance, offset + at, ask, bytecode,
                                       &piece, &status_word)) {
            d.read_failed = true;
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Writing segid %d of instance %d is FAILED.\n",
                   __func__, segment, instance);
            break;
        }
        // What came back goes at the piece's place; a short answer leaves
        // the rest of the piece as zeros, as the firmware did not fill it.
        raw.resize(at, 0);
        raw.insert(raw.end(), piece.begin(), piece.end());
        d.bytes_read += piece.size();
        at += ask;
        zota::progress::chunk_done(ask);
    }
    std::vector<std::uint8_t> packed;
    // An empty segment, or one whose compression failed, is stored raw.
    if (compress_it) packed = compress(raw);
    const bool compressed = !packed.empty();
    const std::vector<std::uint8_t>& body = compressed ? packed : raw;
    std::uint32_t millis = 0;
    ZOTA_stop_clock(&d.adapter_instance, &millis);

    std::array<std::uint8_t, wire::kSegHdrBytes> h{};
    le::put_text(h, wire::kSegHdrMagicAt, 4, wire::kSegHdrMagic);
    le::put_u32(h, wire::kSegHdrComp, component);
    le::put_u32(h, wire::kSegHdrSeg, segment);
    // A segment whose compression failed is stored raw and says so.
    le::put_u32(h, wire::kSegHdrCompressed, compressed ? 1 : 0);
    h[wire::kSegHdrAttrA] = attr_a;
    h[wire::kSegHdrAttrB] = attr_b;
    le::put_u16(h, wire::kSegHdrPciFunction, d.pci_function);
    le::put_u32(h, wire::kSegHdrOffset, offset);
    // The stored body length, which for a compressed record includes the 4-byte trailer.
    le::put_u32(h, wire::kSegHdrLength, static_cast<std::uint32_t>(body.size()));
    // The status from the last piece read successfully, or 0 if none was.
    le::put_u32(h, wire::kSegHdrStatus, status_word);
    le::put_u32(h, wire::kSegHdrMillis, millis);
    le::put_u32(h, wire::kSegHdrSize, wire::kSegHdrBytes);
    le::put_u32(h, wire::kSegHdrInstance, instance);
    // Header then body. A failure sets write_failed, which ends the whole dump.
    if (!d.file.write(h) || !d.file.write(body)) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:writing segid %d of instance %d failed\n",
               __func__, segment, instance);
        zota_set_last_status(st::kCoreDumpWrite, nullptr);
        d.write_failed = true;
        return false;
    }
    // Counts only records written whole; this becomes the header's segment count.
    ++d.segments_written;
    return true;
}
