// The ARM firmware's extended FAT logging: its capabilities with each
// module's settings per mode, the module names, and the log snapshot.
// Changes go into the adapter's "nic_side"."extfat" of the fixture document.
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/fixture_nic.h"
#include "zota/os/wire/nic_wire.h"

#include <algorithm>
#include <vector>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// The trace levels the firmware takes.
constexpr std::uint8_t kTraceLevels[] = {0, 1, 4, 5, 8, 16, 32, 48, 64, 128, 255};

// When false, every handler in this file answers invalid_opcode before it reads the request.
bool served(const Ctx& c) {
    return c.adapter().family != "Tamrin" && c.adapter().nic_side.extfat.supported;
}

// Offset of one mode's settings block: start of the module area, plus the module's stride, plus
// the settings start in a module, plus the mode's stride. The get and set commands share it, so
// both use one layout.
std::size_t settings_at(std::size_t module, std::size_t mode) {
    return wire::kExtFatModules + module * wire::kExtFatModuleBytes + wire::kExtFatModuleSettings +
           mode * wire::kExtFatSettingsBytes;
}

Reply get_capabilities(Ctx& c) {
    if (!served(c)) return invalid_opcode();
    const ExtFatSide& x = c.adapter().nic_side.extfat;
    std::vector<std::uint8_t> rec(wire::kExtFatBytes, 0);
    le::put_u8(rec, wire::kExtFatMaxEntries, x.max_log_entries);
    le::put_u8(rec, wire::kExtFatEntrySize, x.log_entry_size);
    le::put_u8(rec, wire::kExtFatLoggingType, x.logging_type);
    le::put_u8(rec, wire::kExtFatMaxFunctions, x.max_functions);
    le::put_u8(rec, wire::kExtFatMaxPorts, x.max_ports);
    le::put_u8(rec, wire::kExtFatModes, x.modes);
    // The count may claim more than the record holds; the records hold what fits.
    le::put_u8(rec, wire::kExtFatModuleCount,
               static_cast<std::uint8_t>(
                   std::min<std::size_t>(x.modules.size() + x.module_count_extra, 255)));
    // Entries are written only up to kExtFatModuleRoom, even when the count above says more.
    const std::size_t n = std::min(x.modules.size(), wire::kExtFatModuleRoom);
    for (std::size_t i = 0; i < n; ++i) {
        const ExtFatModule& m = x.modules[i];
        le::put_u8(rec, wire::kExtFatModules + i * wire::kExtFatModuleBytes + wire::kExtFatModuleId,
                   m.id);
        // The number of modes comes from each fixture module, not from the record's modes field.
        for (std::size_t mode = 0; mode < m.modes.size(); ++mode) {
            const std::size_t at = settings_at(i, mode);
            le::put_u8(rec, at + wire::kExtFatPortMask, m.modes[mode].port_mask);
            le::put_u8(rec, at + wire::kExtFatTraceLevel, m.modes[mode].trace_level);
            le::put_u64(rec, at + wire::kExtFatFunctionMask, m.modes[mode].function_mask);
        }
    }
    return c.answer(rec);
}

// A set takes each listed module's settings, matched by module id; a
// restore puts every module back to its factory settings. A trace level the
// firmware does not know refuses the whole record.
Reply set_capabilities(Ctx& c) {
    if (!served(c)) return invalid_opcode();
    // The edits go to a copy. Because a refused trace level returns before the save, modules
    // accepted earlier in the same record are dropped too.
    ExtFatSide x = c.adapter().nic_side.extfat;
    if (!x.accept_set) return {kStatusFailed, kAddlNone, 0};
    if (c.payload.size() < wire::kExtFatBytes) return {kStatusBadParameter, kAddlNone, 0};
    // A restore ignores the module list in the request.
    if ((le::u8(c.payload, wire::kExtFatSetFlags) & wire::kExtFatRestoreDefaults) != 0) {
        for (ExtFatModule& m : x.modules)
            m.modes = {};
    } else {
        // The request's module count is capped at the room the record has.
        const std::size_t n = std::min<std::size_t>(le::u8(c.payload, wire::kExtFatModuleCount),
                                                    wire::kExtFatModuleRoom);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t id =
                le::u8(c.payload,
                       wire::kExtFatModules + i * wire::kExtFatModuleBytes + wire::kExtFatModuleId);
            auto m = std::find_if(x.modules.begin(), x.modules.end(),
                                  [&](const ExtFatModule& e) { return e.id == id; });
            // Module ids the fixture does not list are skipped without an error.
            if (m == x.modules.end()) continue;
            for (std::size_t mode = 0; mode < m->modes.size(); ++mode) {
                // Settings are read by the entry's position i in the request, but they are stored
                // into whichever fixture module has the matching id.
                const std::size_t at = settings_at(i, mode);
                ExtFatSettings s;
                s.port_mask = le::u8(c.payload, at + wire::kExtFatPortMask);
                s.trace_level = le::u8(c.payload, at + wire::kExtFatTraceLevel);
                s.function_mask = le::u64(c.payload, at + wire::kExtFatFunctionMask);
                if (std::find(std::begin(kTraceLevels), std::end(kTraceLevels), s.trace_level) ==
                    std::end(kTraceLevels))
                    return {kStatusBadParameter, kAddlNone, 0};
                m->modes[mode] = s;
            }
        }
    }
    save_nic_side(c, "extfat", extfat_json(x));
    return {};
}

Reply string_table(Ctx& c) {
    if (!served(c)) return invalid_opcode();
    const ExtFatSide& x = c.adapter().nic_side.extfat;
    // A fixture without a string table answers failed.
    if (!x.string_table) return {kStatusFailed, kAddlNone, 0};
    // Here the count is exactly the names written. The capabilities count instead adds
    // module_count_extra.
    const std::size_t n = std::min(x.modules.size(), wire::kExtFatModuleRoom);
    std::vector<std::uint8_t> rec(wire::kExtFatStringTableBytes, 0);
    le::put_u32(rec, wire::kExtFatStringCount, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = wire::kExtFatStrings + i * wire::kExtFatStringBytes;
        le::put_u32(rec, at + wire::kExtFatStringId, x.modules[i].id);
        le::put_text(rec, at + wire::kExtFatStringText, wire::kExtFatStringTextBytes,
                     x.modules[i].name);
    }
    return c.answer(rec);
}

Reply configure_snapshot(Ctx& c) {
    if (!served(c)) return invalid_opcode();
    const std::uint32_t mode = le::u32(c.payload, wire::kExtFatSnapshotMode);
    // Modes 0 to 2 are taken. The mode is kept in the document and later shifts the snapshot
    // bytes.
    if (mode > 2) return {kStatusBadParameter, kAddlNone, 0};
    nlohmann::json x = extfat_json(c.adapter().nic_side.extfat);
    x["snapshot_mode"] = mode;
    save_nic_side(c, "extfat", std::move(x));
    return {};
}

// Byte j of entry i is (i * entry size + j + 64 * mode) mod 256, so a
// reader can tell the entries and the configured source apart.
Reply retrieve_snapshot(Ctx& c) {
    if (!served(c)) return invalid_opcode();
    const ExtFatSide& x = c.adapter().nic_side.extfat;
    const std::size_t size = x.log_entry_size;
    // Example: 3 entries of 16 bytes in mode 1 give 48 log bytes. Entry 2's byte 0 is at i 32 and
    // holds 96.
    std::vector<std::uint8_t> rec(wire::kExtFatLog + x.log_entries * size, 0);
    le::put_u32(rec, wire::kExtFatLogCount, x.log_entries);
    le::put_u32(rec, wire::kExtFatLogEntryBytes, static_cast<std::uint32_t>(size));
    for (std::size_t i = 0; i < x.log_entries * size; ++i)
        rec[wire::kExtFatLog + i] = static_cast<std::uint8_t>(i + 64 * x.snapshot_mode);
    return c.answer(rec);
}

// Every handler is guarded by served, so adapters without the feature see each of these opcodes as
// unknown.
constexpr Binding kBindings[] = {
    {Cmd::get_extfat_capabilites, get_capabilities},
    {Cmd::set_extfat_capabilites, set_capabilities},
    {Cmd::read_extfat_string_table, string_table},
    {Cmd::configure_extfat_snapshot, configure_snapshot},
    {Cmd::retrieve_extfat_snapshot, retrieve_snapshot},
};

} // namespace

std::span<const Binding> extfat_commands() {
    return kBindings;
}

} // namespace kxemu
