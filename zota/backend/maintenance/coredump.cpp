// The RetrieveOvalinkCoreDump action: properties, components, segments and
// their instances, then the file header.
#include "zota/backend/maintenance/coredump.h"

#include "common/le.h"
#include "zota/backend/maintenance/diag_common.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/progress.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/host_facts.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/coredump_wire.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;

namespace {

// Component 1 is never asked of the firmware through comp_props; dump_bytecode builds its records
// from the byte-code tables instead.
constexpr std::uint32_t kBytecodeComponent = 1;
// Components never dumped, and those a dead adapter cannot give.
constexpr std::uint32_t kSkippedComponents[] = {5, 6};
// Consulted only when the final mode is "Dead" or "Test Dead"; in live modes components 2 and 3 go
// through dump_component like any other.
constexpr std::uint32_t kLiveOnlyComponents[] = {2, 3};

// A linear search over a two-entry set, so the order of the set and any duplicates in it make no
// difference.
bool one_of(std::uint32_t c, std::span<const std::uint32_t> set) {
    return std::find(set.begin(), set.end(), c) != set.end();
}

// Compares whole strings without regard to case, so "LIVE" matches "live" but "live " does not;
// every mode test in this file goes through this comparison.
bool is(const std::string& s, const char* text) {
    return ::strcasecmp(s.c_str(), text) == 0;
}

// Seven 16-bit words, written by put_time two bytes apart, so each time in the header takes 14
// bytes.
struct Time7 {
    std::array<std::uint16_t, 7> fields{}; // year, month, day, hour, minute, second, UTC bias
};

// ZOTA_get_system_time takes its outputs in a different order from the fields, so each value is
// placed by name. The signed bias wraps when it is cast to 16 bits: -60 is stored as 65476.
Time7 now() {
    std::uint32_t month = 0, year = 0, hour = 0, day = 0, second = 0, minute = 0;
    std::int32_t bias = 0;
    ZOTA_get_system_time(&month, &year, &hour, &day, &second, &minute, nullptr, &bias);
    Time7 t;
    t.fields = {static_cast<std::uint16_t>(year),   static_cast<std::uint16_t>(month),
                static_cast<std::uint16_t>(day),    static_cast<std::uint16_t>(hour),
                static_cast<std::uint16_t>(minute), static_cast<std::uint16_t>(second),
                static_cast<std::uint16_t>(bias)};
    return t;
}

// Writes the fields at at, at + 2 and so on up to at + 12, each as a little-endian word.
void put_time(std::span<std::uint8_t> h, std::size_t at, const Time7& t) {
    for (std::size_t i = 0; i < t.fields.size(); ++i)
        le::put_u16(h, at + 2 * i, t.fields[i]);
}

// The dump-wide properties as the adapter reports them. components is the count that
// do_RetrieveOvalinkCoreDump bounds by kCoreDumpMaxComponents before it loops.
struct Props {
    std::uint8_t byte0 = 0, byte1 = 0;
    bool dead = false;
    std::uint32_t asic_id = 0;
    std::uint32_t components = 0;
};

// If the ioctl fails, out is left untouched and false is returned. The caller then sets
// read_failed and still writes a header, instead of aborting.
bool read_props(zota_coredump& d, Props* out) {
    std::array<std::uint8_t, wire::kCdPropsBytes> p{};
    if (ioctl_get_coredump_props(d.port, p, d.domain, d.physical_port, wire::kProtocolNic) != 0)
        return false;
    out->byte0 = p[wire::kCdPropsByte0];
    out->byte1 = p[wire::kCdPropsByte1];
    out->dead = p[wire::kCdPropsDead] != 0;
    out->asic_id = le::u32(p, wire::kCdPropsAsicId);
    out->components = le::u32(p, wire::kCdPropsComponents);
    return true;
}

// segments is set whenever the ioctl succeeds, but the result is false if the component's status
// word is nonzero. dump_component treats any false as nothing to dump.
bool comp_props(zota_coredump& d, std::uint32_t component, std::uint32_t* segments) {
    std::array<std::uint8_t, wire::kCdCompBytes> p{};
    le::put_u32(p, wire::kCdCompId, component);
    if (ioctl_get_coredump_comp_props(d.port, p, d.domain, d.physical_port, wire::kProtocolNic) !=
        0)
        return false;
    *segments = le::u32(p, wire::kCdCompSegments);
    return le::u32(p, wire::kCdCompStatus) == 0;
}

// highest is the highest instance index, so 2 means instances 0, 1 and 2. size is the byte count
// read for each instance.
struct SegProps {
    std::uint8_t attr_a = 0, attr_b = 0;
    std::uint32_t status = 0, highest = 0, size = 0;
};

// Uses the same request shape as comp_props with the segment index added. A nonzero status in the
// answer is passed on to the caller, which skips that segment.
bool seg_props(zota_coredump& d, std::uint32_t component, std::uint32_t segment, SegProps* out) {
    std::array<std::uint8_t, wire::kCdSegPropsBytes> p{};
    le::put_u32(p, wire::kCdSegPropsComp, component);
    le::put_u32(p, wire::kCdSegPropsSeg, segment);
    if (ioctl_get_coredump_seg_props(d.port, p, d.domain, d.physical_port, wire::kProtocolNic) != 0)
        return false;
    out->attr_a = p[wire::kCdSegPropsAttrA];
    out->attr_b = p[wire::kCdSegPropsAttrB];
    out->status = le::u32(p, wire::kCdSegPropsStatus);
    out->highest = le::u32(p, wire::kCdSegPropsHighest);
    out->size = le::u32(p, wire::kCdSegPropsSize);
    return true;
}

// Component 1: the register areas the byte-code programs read out.
bool dump_bytecode(zota_coredump& d, std::uint32_t asic_type, const std::string& mode) {
    // These types have no table. Returning true lets the main loop go on to the other components.
    if (asic_type == kAsicTypeTamrin || asic_type == kAsicTypeUnsupported) return true;
    // Any test mode uses the test table whatever the ASIC type. The three spellings are the
    // operator's "Test" and the two forms that do_RetrieveOvalinkCoreDump rewrites it to.
    const bool test = is(mode, "Test live") || is(mode, "Test Dead") || is(mode, "Test");
    std::span<const zota_bytecode_entry> table;
    if (test)
        table = test_template();
    else if (asic_type == kAsicTypeKx2)
        table = kx2_template();
    else if (asic_type == kAsicTypeKx3)
        table = kx3_template();
    else
        return true;
    // Every mode other than these two, including "Dead" and "Test Dead", selects the entries
    // marked dead.
    const bool live = is(mode, "live") || is(mode, "Test live");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const zota_bytecode_entry& e = table[i];
        // An entry with no program, or one not meant for this adapter state, gives no record. The
        // table index i is the segment number, so skipped entries leave gaps in the numbering.
        if (e.bytecode_words == 0 || (live ? !e.live : !e.dead)) continue;
        // The program is 4 bytes per word, capped at the 8 program bytes: bytecode_words 3 gives
        // 12 bytes, cut to 8.
        std::span<const std::uint8_t> program(
            e.program, std::min<std::size_t>(sizeof e.program, std::size_t{4} * e.bytecode_words));
        // The cap keeps the loop bounded: highest_instance 100 reads instances 0 through 63, which
        // is 64 records.
        const std::uint32_t highest = std::min(e.highest_instance, kCoreDumpMaxInstances - 1);
        for (std::uint32_t inst = 0; inst <= highest; ++inst)
            if (!ZOTA_write_each_segment_data(d, kBytecodeComponent, static_cast<std::uint32_t>(i),
                                              inst, e.offset, e.length, program, e.compress != 0,
                                              e.attr_a, e.attr_b))
                return false;
    }
    return true;
}

// The segments of one component; false only when the file failed.
bool dump_component(zota_coredump& d, std::uint32_t component) {
    std::uint32_t segments = 0;
    // A component whose properties cannot be read, or that has no segments, is skipped silently
    // and the dump goes on.
    if (!comp_props(d, component, &segments) || segments == 0) return true;
    if (segments > kCoreDumpMaxSegments) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "%s:component %u reports %u segments; %u kept\n",
               __func__, component, segments, kCoreDumpMaxSegments);
        segments = kCoreDumpMaxSegments;
    }
    for (std::uint32_t s = 0; s < segments; ++s) {
        SegProps sp;
        // A failed property read is noted in the last status and only this segment is skipped;
        // later segments are still tried.
        if (!seg_props(d, component, s, &sp)) {
            zota_set_last_status(st::kSegmentProps, nullptr);
            continue;
        }
        if (sp.status != 0) continue;
        const std::uint32_t highest = std::min(sp.highest, kCoreDumpMaxInstances - 1);
        // Each instance reads sp.size bytes from offset 0 without a program. A false return means
        // the file write failed, and the d.write_failed it sets also stops the component loop.
        for (std::uint32_t inst = 0; inst <= highest; ++inst)
            if (!ZOTA_write_each_segment_data(d, component, s, inst, 0, sp.size, {}, false,
                                              sp.attr_a, sp.attr_b))
                return false;
    }
    return true;
}

// Called only after every record, so the segment count and the failure word are final. The header
// goes through the same file after the records.
bool write_file_header(zota_coredump& d, bool dead, const Props& props, const Time7& start,
                       const std::string& mode) {
    // The buffer is zero-filled, so unset fields and the unused tail of each text area read as
    // zeros.
    std::vector<std::uint8_t> h(wire::kCoreHdrBytes, 0);
    le::put_text(h, wire::kCoreHdrMagicAt, 4, wire::kCoreHdrMagic);
    h[wire::kCoreHdrOne] = 1;
    h[wire::kCoreHdrDead] = dead ? 1 : 0;
    std::array<char, 256> host{};
    ZOTA_get_system_name(host);
    // The host name is cut at its first NUL, or at 256 bytes if it has none.
    le::put_text(h, wire::kCoreHdrHost, wire::kCoreHdrHostBytes,
                 std::string_view(host.data(), ::strnlen(host.data(), host.size())));
    put_time(h, wire::kCoreHdrStart, start);
    // The mode stored is the one after do_RetrieveOvalinkCoreDump has rewritten it, for example
    // "Test live" rather than "Test".
    le::put_text(h, wire::kCoreHdrString, wire::kCoreHdrStringBytes, mode);
    const std::uint64_t written = d.segments_written;
    // The count is clamped to the 32-bit field instead of wrapping: 2^32 + 5 records store
    // 0xFFFFFFFF, not 5.
    le::put_u32(h, wire::kCoreHdrSegments,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(written, 0xFFFFFFFFu)));
    std::uint32_t major = 0, minor = 0;
    // One byte longer than the field. strnlen bounds the copied text at the field size even if no
    // NUL comes back.
    std::array<char, wire::kCoreHdrOsNameBytes + 1> os{};
    ZOTA_get_os_info(&major, &minor, os);
    le::put_u32(h, wire::kCoreHdrOsMajor, major);
    le::put_u32(h, wire::kCoreHdrOsMinor, minor);
    le::put_text(h, wire::kCoreHdrOsName, wire::kCoreHdrOsNameBytes,
                 std::string_view(os.data(), ::strnlen(os.data(), wire::kCoreHdrOsNameBytes)));
    // The second time stamp marks when the header was built; start was taken before the first
    // segment was read.
    put_time(h, wire::kCoreHdrWritten, now());
    le::put_u32(h, wire::kCoreHdrAsicId, props.asic_id);
    // Set when the property read or any segment read failed, or when a segment was rejected as too
    // large.
    le::put_u32(h, wire::kCoreHdrFailed, d.read_failed ? wire::kCoreHdrFailedWord : 0);
    h[wire::kCoreHdrProps0] = props.byte0;
    h[wire::kCoreHdrProps1] = props.byte1;
    if (!d.file.write(h)) {
        zota_set_last_status(st::kCoreDumpWrite, nullptr);
        return false;
    }
    return true;
}

} // namespace

// The type comes from the sixth hex digit of the ID printed without leading zeros, so its place
// depends on the ID's size. 0x12345678 prints "12345678", whose sixth digit is '6', so it gives
// kAsicTypeNone.
std::uint32_t ZOTA_get_asic_type(std::uint32_t asic_id) {
    // Zero is tested first; otherwise it would print as "0" and fall into kAsicTypeNone.
    if (asic_id == 0) return kAsicTypeZero;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", asic_id);
    // IDs below 0x100000 print fewer than six digits.
    if (std::strlen(hex) < 6) return kAsicTypeNone;
    switch (hex[5]) {
    case '0':
        return kAsicTypeKx2;
    case '1':
        return kAsicTypeKx3;
    case 'a':
    case 'b':
        return kAsicTypeTamrin;
    case '2':
    case 'f':
        return kAsicTypeUnsupported;
    default:
        return kAsicTypeNone;
    }
}

std::uint32_t do_RetrieveOvalinkCoreDump(zota_node* adapter, zota_node* action,
                                         zota_params& params) {
    // Only the first NICPhysicalHBA instance is used; its port addresses every dump command.
    auto nics = zota::walk::instances(adapter, "NICPhysicalHBA");
    if (nics.empty()) return fail_because(st::kNoController);
    zota_coredump d;
    d.adapter = adapter;
    d.port = get_port_number(nics.front());
    d.domain = get_domain_id(action);
    d.physical_port = get_phba_port_number(action);
    d.adapter_instance = get_kx_instance(adapter);
    {
        const char* fn =
            zota::walk::cached(zota::walk::child(nics.front(), "PCI"), "FunctionNumber");
        char* end = nullptr;
        unsigned long v = fn ? std::strtoul(fn, &end, 0) : 0;
        // strtoul with base 0 accepts decimal, 0x hex or leading-zero octal. "3a" is rejected by
        // the trailing-text test, and "-1" by the sign test, since strtoul would negate it.
        if (fn == nullptr || end == fn || *end != '\0' || *fn == '-' || v > 0xFFFF) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: pf_num is invalid\n", __func__);
            return fail_because(st::kBadFileName,
                                "The adapter's PCI function number cannot be read.");
        }
        // This value is stored in every segment header.
        d.pci_function = static_cast<std::uint16_t>(v);
    }

    // A new file only: an existing one (or a link in its place) is the
    // operator's and stays untouched.
    if (zota::diag::create_output(params[0], st::kBadFileName, &d.file) != 0) return st::kFailed;
    const Time7 start = now();
    std::string mode = params[1];
    // The segments and their sizes are learnt one component at a time.
    zota::progress::Scope progress("RetrieveOvalinkCoreDump", 0, 0);

    Props props;
    bool dead = false;
    std::uint32_t asic_type = kAsicTypeNone;
    // A failed property read is not fatal. No component is dumped, but a header-only file flagged
    // read_failed is still written.
    if (!read_props(d, &props)) {
        d.read_failed = true;
        zota_set_last_status(st::kFailed, "Failed to get core dump properties.");
    } else {
        dead = props.dead;
        asic_type = ZOTA_get_asic_type(props.asic_id);
        // Returns before any record or header is written.
        if (asic_type == kAsicTypeUnsupported) return fail_because(st::kNotSupported);
        if (props.components != 0) {
            // An empty mode on a dead adapter becomes "Dead". "test" on a live one becomes "Test
            // live". "live" or "Test live" asked of a dead adapter becomes "Dead".
            if (mode.empty())
                mode = dead ? "Dead" : "live";
            else if (is(mode, "Test"))
                mode = dead ? "Test Dead" : "Test live";
            else if (dead && (is(mode, "live") || is(mode, "Test live")))
                mode = "Dead";
            // An operator's "Dead" on a live adapter also marks the header as dead.
            if (is(mode, "Dead")) dead = true;
        }
        const std::uint32_t count = std::min(props.components, kCoreDumpMaxComponents);
        const bool dead_mode = is(mode, "Dead") || is(mode, "Test Dead");
        // Component 0 is never dumped and count is exclusive: 5 components dump 1 to 4. The loop
        // stops at the first failed file write.
        for (std::uint32_t c = 1; c < count && !d.write_failed; ++c) {
            if (c == kBytecodeComponent) {
                // The result is ignored here; a write failure still shows through d.write_failed.
                dump_bytecode(d, asic_type, mode);
                continue;
            }
            if (one_of(c, kSkippedComponents)) continue;
            if (dead_mode && one_of(c, kLiveOnlyComponents)) continue;
            dump_component(d, c);
        }
    }
    // Returns before the header, so no partial dump is committed.
    if (d.write_failed) return st::kFailed; // the partial file goes with d
    // Only reachable with an empty mode when the property read failed, so the header then reads
    // "live".
    if (d.read_failed && mode.empty()) mode = "live";
    // The header is written after the records, and the file is committed only after the header.
    if (!write_file_header(d, dead, props, start, mode) || !d.file.commit())
        return fail_because(st::kCoreDumpWrite);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:%llu segment instances, %llu bytes read\n", __func__,
           static_cast<unsigned long long>(d.segments_written),
           static_cast<unsigned long long>(d.bytes_read));
    // A Dead-mode dump of Kx2 or Kx3 leaves kDeadDumpReboot as the last status. A dump with read
    // failures keeps its last failure status, yet both return kOk.
    if (is(mode, "Dead") && (asic_type == kAsicTypeKx2 || asic_type == kAsicTypeKx3))
        zota_set_last_status(st::kDeadDumpReboot, nullptr);
    else if (!d.read_failed)
        zota_clear_last_status();
    return st::kOk;
}
