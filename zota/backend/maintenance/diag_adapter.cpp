// Diagnostics of the adapter as a whole: the host-to-DDR DMA test, the FAT
// log (retrieve into a new host file, clear) and the PCI configuration dumps
// of a port's functions.
#include "common/le.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/maintenance/diag.h"
#include "zota/backend/maintenance/diag_common.h"
#include "zota/backend/maintenance/maint_files.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/progress.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/devices.h"
#include "zota/os/glob.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/diag_wire.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/os/wire/image_wire.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;

namespace {

// The largest FAT log taken into memory.
constexpr std::uint32_t kFatMaxBytes = 64u << 20;

// The adapter's first iSCSI (else NIC) port: where adapter-wide commands go.
std::uint32_t adapter_port(zota_node* adapter) {
    // Adapter-wide commands go through one port number: the first iSCSI port, otherwise the first
    // NIC port. An adapter with neither gives kZotaNoPort.
    auto ports = zota::walk::instances(adapter, "iSCSIPhysicalHBA");
    if (ports.empty()) ports = zota::walk::instances(adapter, "NICPhysicalHBA");
    return ports.empty() ? kZotaNoPort : get_port_number(ports.front());
}

// The Korvex ancestor of a node. Its kx type picks the command path, and its instance picks the
// controller to address.
zota_node* adapter_of(zota_node* node) {
    return zota::walk::ancestor(node, "Korvex");
}

// The FAT command through the adapter's preferred function.
std::uint32_t fat_command(zota_node* node, std::uint32_t op, std::uint32_t offset,
                          std::uint32_t length, std::vector<std::uint8_t>* payload) {
    // The payload is the header fields followed by length zeroed bytes for the answer; a read of
    // 4096 bytes makes a buffer of kFatFields + 4096. The same length goes into both length
    // fields.
    payload->assign(wire::kFatFields + length, 0);
    le::put_u32(*payload, wire::kFatOperation, op);
    le::put_u32(*payload, wire::kFatOffset, offset);
    le::put_u32(*payload, wire::kFatLength, length);
    le::put_u32(*payload, wire::kFatLength2, length);
    // Port and instance come from the adapter, but domain and physical port come from the node
    // passed in, so each command addresses that node's function.
    zota_node* adapter = adapter_of(node);
    return ioctl_retrieve_fat(adapter_port(adapter), *payload, length, get_domain_id(node),
                              get_phba_port_number(node), get_kx_instance(adapter));
}

// The FAT size the firmware reports; false when the command failed.
bool fat_size(zota_node* node, std::uint32_t* size) {
    std::vector<std::uint8_t> p;
    // A size query carries no data area, and the size is read from the answer's header.
    if (fat_command(node, wire::kFatOpSize, 0, 0, &p) != 0) return false;
    *size = le::u32(p, wire::kFatSize);
    return true;
}

// Tamrin: the firmware's debug dump object, read in pieces into the file.
std::uint32_t tamrin_get_read_object(zota_node* adapter, zota::maint::OutputFile& file,
                                     std::string_view object) {
    // The object is read through the first NIC port's function, so an adapter without a NIC port
    // cannot supply it.
    auto nics = zota::walk::instances(adapter, "NICPhysicalHBA");
    if (nics.empty()) return fail_because(st::kFatRetrieveFailed);
    const std::uint32_t port = get_port_number(nics.front());
    const std::uint32_t physical = get_phba_port_number(nics.front());
    std::vector<std::uint8_t> p(wire::kReadObjBytes, 0);
    // Every request reuses one buffer. It is zeroed first so no length, name or data from the last
    // answer is sent again, and the length is masked to the field's width.
    auto ask = [&](std::uint32_t length, std::uint32_t offset) {
        std::fill(p.begin(), p.end(), 0);
        le::put_u32(p, wire::kReadObjLength, length & wire::kObjLengthMask);
        le::put_u32(p, wire::kReadObjOffset, offset);
        le::put_text(p, wire::kReadObjName, wire::kObjNameBytes, object);
        std::uint32_t s = ioctl_common_read_object_v1(port, p, wire::kReadObjBytes, 0, physical,
                                                      wire::kProtocolNic);
        if (s != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: status of ioctl_common_read_object = %d\n",
                   "tamrin_get_read_object", s);
        return s;
    };
    // A request of length 0 at offset 0 asks only for the object's total size, which comes back in
    // the length word.
    if (ask(0, 0) != 0) return fail_because(st::kFatRetrieveFailed);
    const std::uint32_t size = le::u32(p, wire::kReadObjLength);
    if (size == 0) return fail_because(st::kNoObjectData);
    // The size is capped at kFatMaxBytes (64 MiB) before progress totals are set or any data is
    // read.
    if (size > kFatMaxBytes)
        return fail_because(st::kFatRetrieveFailed, "The FAT object is too large.");
    zota::progress::totals(1, size);
    // The chunk count is the size divided by the chunk maximum, rounded up: a size of two and a
    // half chunk maxima counts as 3 chunks.
    zota::progress::part("FAT object", size, (size + wire::kObjChunkMax - 1) / wire::kObjChunkMax);
    for (std::uint32_t offset = 0; offset < size;) {
        // Each request asks for one full chunk, except the last, which asks for only the
        // remainder.
        const std::uint32_t want = std::min(wire::kObjChunkMax, size - offset);
        if (ask(want, offset) != 0) return fail_because(st::kFatRetrieveFailed);
        // Never more than asked for, whatever the answer's word says.
        const std::uint32_t got = le::u32(p, wire::kReadObjLength) & wire::kObjLengthMask;
        // A zero-length answer would leave offset unchanged and loop forever, so it ends the read
        // as no data.
        if (got == 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: No data has been read\n", __func__);
            return fail_because(st::kNoObjectData);
        }
        // An answer longer than the request is refused, not written.
        if (got > want) return fail_because(st::kFatRetrieveFailed);
        if (!file.write(std::span(p).subspan(wire::kReadObjData, got)))
            return fail_because(st::kBadFatFileName, "Failed to write the FAT file.");
        zota::progress::chunk_done(got);
        // The end-of-object flag can stop the read before offset reaches size, so an object
        // shorter than first reported is written only as far as it goes.
        const bool eof = (p[wire::kReadObjEofByte] & wire::kReadObjEofFlag) != 0;
        offset += got;
        if (eof) break;
    }
    // Success leaves the file uncommitted; the caller commits it.
    return 0;
}

} // namespace

// Parameters are the hexadecimal pattern, the byte count and the loop count. A count above
// kDmaDataMax or zero loops is refused before anything is sent.
std::uint32_t do_HostToDDRDMATest(zota_node* group, zota_node*, zota_params& params) {
    if (zota::diag::refused_on_virtual_function()) return st::kFailed;
    std::uint64_t pattern = 0;
    if (std::uint32_t s = zota::diag::parse_pattern(params[0], &pattern); s != 0)
        return zota::diag::record_pattern_failure(s);
    std::uint32_t count = 0, loops = 0;
    if (!zota::diag::parse_whole(params[1], &count) ||
        !zota::diag::parse_whole(params[2], &loops) || count > wire::kDmaDataMax || loops == 0)
        return fail_because(st::kBadValue);
    // A count of 13 becomes 8, so the data is a whole number of 8-byte pattern repeats.
    count &= ~7u; // whole pattern words only
    zota_node* adapter = adapter_of(group);
    std::vector<std::uint8_t> p(wire::kDmaBytes, 0);
    le::put_u64(p, wire::kDmaPattern, pattern);
    le::put_u32(p, wire::kDmaByteCount, count);
    // Byte i takes byte i mod 8 of the pattern, least significant first: pattern
    // 0x1122334455667788 gives 88 77 66 55 44 33 22 11, repeated.
    for (std::uint32_t i = 0; i < count; ++i)
        p[wire::kDmaSent + i] = static_cast<std::uint8_t>(pattern >> (8 * (i % 8)));
    // The sent bytes are copied aside so that each round's read-back area can be compared with
    // them.
    const std::vector<std::uint8_t> sent(p.begin() + wire::kDmaSent,
                                         p.begin() + wire::kDmaSent + count);
    zota::diag::TestCounts c;
    c.loops = loops;
    const auto start = std::chrono::steady_clock::now();
    // Each round resends the same buffer. A read-back mismatch counts one receive error and a
    // nonzero send-error word counts one send error, so each count is at most loops.
    for (std::uint32_t round = 0; round < loops; ++round) {
        if (ioctl_ddr_dma_test(adapter_port(adapter), p, get_domain_id(group),
                               get_phba_port_number(group), get_kx_instance(adapter)) != 0) {
            // A failed command zeroes every result property, so no earlier run's numbers remain.
            zota::diag::clear_test_results(group);
            return fail_because(st::kDmaTestFailed);
        }
        if (!std::equal(sent.begin(), sent.end(), p.begin() + wire::kDmaReadBack))
            ++c.receive_errors;
        if (le::u32(p, wire::kDmaSendError) != 0) ++c.send_errors;
    }
    // For this test the cycles result is the elapsed monotonic time in milliseconds over all
    // rounds.
    c.cycles = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
    return zota::diag::set_test_results(group, c) ? st::kOk : st::kFailed;
}

// If FATDataValid reads No, kNoFatData is recorded but the action still succeeds, and no file is
// created.
std::uint32_t do_RetrieveFATData(zota_node* group, zota_node*, zota_params& params) {
    char valid[kValueBytes] = {};
    if (internal_get_property(group, "FATDataValid", valid) == 0 && std::strcmp(valid, "No") == 0) {
        zota_set_last_status(st::kNoFatData, nullptr);
        return st::kOk;
    }
    zota_node* adapter = adapter_of(group);
    const std::uint32_t family = get_kx_type(adapter);
    if (family == kKxTypeUnknown) return st::kFailed;
    // The size is asked for first.
    zota::progress::Scope progress("RetrieveFATData", 0, 0);
    std::uint32_t size = 0;
    // Non-Tamrin adapters report the size first. A size of 0 means no data and still succeeds; a
    // size above 64 MiB, or not larger than the lead bytes, is refused. All of this happens before
    // the output file is created.
    if (family != kKxTypeTamrin) {
        if (!fat_size(group, &size)) return fail_because(st::kFatRetrieveFailed);
        if (size == 0) {
            zota_set_last_status(st::kNoFatData, nullptr);
            return st::kOk;
        }
        if (size > kFatMaxBytes || size <= wire::kFatLeadBytes)
            return fail_because(st::kFatRetrieveFailed,
                                "The firmware reports a FAT size out of range.");
    }
    zota::maint::OutputFile file;
    if (zota::diag::create_output(params[0], st::kBadFatFileName, &file) != 0) return st::kFailed;
    // Tamrin writes its firmware object straight into the file, piece by piece, with no lead bytes
    // dropped.
    if (family == kKxTypeTamrin) {
        if (tamrin_get_read_object(adapter, file, wire::kObjFatDump) != 0) return st::kFailed;
        if (!file.commit())
            return fail_because(st::kBadFatFileName, "Failed to write the FAT file.");
        return st::kOk;
    }
    zota::progress::totals(1, size);
    zota::progress::part("FAT", size, (size + wire::kFatPieceMax - 1) / wire::kFatPieceMax);
    std::vector<std::uint8_t> fat;
    fat.reserve(size);
    std::vector<std::uint8_t> p;
    // The FAT is read in pieces of at most kFatPieceMax at rising offsets. The bytes after each
    // answer's header fields are appended, and the whole log stays in memory until the end.
    for (std::uint32_t offset = 0; offset < size;) {
        const std::uint32_t piece = std::min(wire::kFatPieceMax, size - offset);
        if (fat_command(group, wire::kFatOpRead, offset, piece, &p) != 0)
            return fail_because(st::kFatRetrieveFailed);
        fat.insert(fat.end(), p.begin() + wire::kFatFields, p.end());
        offset += piece;
        zota::progress::chunk_done(piece);
    }
    // The first kFatLeadBytes of the log are skipped and the rest is written and committed; a size
    // of lead + 100 writes 100 bytes.
    if (!file.write(std::span(fat).subspan(wire::kFatLeadBytes)) || !file.commit())
        return fail_because(st::kBadFatFileName, "Failed to write the FAT file.");
    return st::kOk;
}

// Erases the firmware's FAT log with one clear command. Like the other state-changing tests, it is
// refused on a virtual function.
std::uint32_t do_ClearFATData(zota_node* group, zota_node*, zota_params&) {
    if (zota::diag::refused_on_virtual_function()) return st::kFailed;
    std::vector<std::uint8_t> p;
    if (fat_command(group, wire::kFatOpClear, 0, 0, &p) != 0)
        return fail_because(st::kFatRetrieveFailed);
    return st::kOk;
}

std::uint32_t handle_FATDataValid(zota_node* property, char* buffer, std::uint32_t operation) {
    if (operation != ZOTA_PROP_GET) return fail_because(st::kNotImplemented);
    // The property's parent is the group the FAT size command is sent for.
    zota_node* group = property ? property->parent : nullptr;
    zota_node* adapter = adapter_of(group);
    // Tamrin keeps its FAT as a firmware object; whether it holds data shows
    // only when it is read.
    bool valid = true;
    if (get_kx_type(adapter) != kKxTypeTamrin) {
        std::uint32_t size = 0;
        if (!fat_size(group, &size)) return fail_because(st::kFatRetrieveFailed);
        // Yes only when the size exceeds the lead bytes, matching what retrieve needs: a log of
        // only lead bytes has nothing to write.
        valid = size > wire::kFatLeadBytes;
    }
    // The text is cached on the property first, then copied out, so the cache and the caller's
    // buffer hold the same answer.
    SET_CACHE_PROP_VAL(property, "%s", valid ? "Yes" : "No");
    copy_cached(property, buffer);
    return st::kOk;
}

namespace {

// Parameters are the start offset and the byte count. The offset must lie inside the readable
// space and the count must be nonzero.
std::uint32_t dump_pci(zota_node* group, zota_params& params, std::uint32_t protocol) {
    std::uint32_t offset = 0, count = 0;
    if (!zota::diag::parse_whole(params[0], &offset) ||
        !zota::diag::parse_whole(params[1], &count) || offset >= wire::kPciReadMaxData ||
        count == 0)
        return fail_because(st::kBadValue);
    // The dump ends with the configuration header, whatever the count.
    count = std::min<std::uint32_t>(count, wire::kPciReadMaxData - offset);
    const std::uint32_t port = get_port_number(group);
    std::vector<std::uint8_t> bytes(count, 0);
    std::uint32_t s = 0;
    // Tamrin NIC functions use their own read into the byte vector. Every other function goes
    // through the generic configuration read, with the offset and length in a request block.
    if (protocol == wire::kProtocolNic && get_kx_type(adapter_of(group)) == kKxTypeTamrin) {
        s = ZOTA_get_tamrin_pci_data(port, offset, bytes);
    } else {
        std::array<std::uint8_t, wire::kPciReadBytes> p{};
        le::put_u32(p, wire::kPciReadOffset, offset);
        le::put_u32(p, wire::kPciReadLength, count);
        s = ioctl_read_pci_conf(port, p, get_domain_id(group), get_phba_port_number(group),
                                protocol);
        // The answer is the whole space from its data offset: the bytes
        // asked for sit at their own offset within it.
        if (s == 0) std::copy_n(p.begin() + wire::kPciReadData + offset, count, bytes.begin());
    }
    // On success the bytes become the last status text, in hexadecimal, 16 to a line.
    if (s != 0) return fail_because(st::kPciDumpFailed);
    zota_set_last_status(st::kPciDump, zota::diag::hex_dump(bytes).c_str());
    return st::kOk;
}

} // namespace

// Dumps through the port's iSCSI function.
std::uint32_t do_DumpiSCSIPCIConfigRegion(zota_node* group, zota_node*, zota_params& params) {
    return dump_pci(group, params, wire::kProtocolIscsi);
}

// Dumps through the port's NIC function, which on Tamrin takes the Tamrin-specific read.
std::uint32_t do_DumpNICPCIConfigRegion(zota_node* group, zota_node*, zota_params& params) {
    return dump_pci(group, params, wire::kProtocolNic);
}
