// Extended FAT logging of the adapter's ARM firmware: the logging limits and
// each module's settings in each logging mode, loaded into ExtFATData at
// start-up; the per-mode settings written one at a time or for every module
// at once; and the log snapshot retrieved into a new host file.
#include "common/le.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/maintenance/diag_common.h"
#include "zota/backend/maintenance/maint_files.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_common.h"
#include "zota/backend/nic/nic_records.h"
#include "zota/backend/nic/nic_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <strings.h>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
namespace ns = zota::nic_status;

namespace {

using Caps = std::array<std::uint8_t, wire::kExtFatBytes>;

// The logging modes, in the order of the settings blocks of a module record.
struct ModeKind {
    const char* name;
    std::uint8_t bit; // in the record's supported-modes byte
};
constexpr ModeKind kModes[] = {{"UART", 1u << 0}, {"RAM", 1u << 1}};

// Where the snapshot is taken from, by its wire number.
constexpr const char* kSnapshotSources[] = {"RAM", "DDR", "FLASH"};

// Where the adapter's extended FAT commands go: its first port.
struct Address {
    zota_node* adapter = nullptr;
    std::uint32_t port = kZotaNoPort;
    std::uint32_t instance = 0;
};

std::optional<Address> address_of(zota_node* node) {
    Address a;
    a.adapter = zota::walk::ancestor(node, "Korvex");
    if (a.adapter == nullptr) return std::nullopt;
    a.port = nic_first_port(a.adapter);
    a.instance = zota::walk::instance_number(a.adapter);
    if (a.port == kZotaNoPort) return std::nullopt;
    return a;
}

// The capabilities commands: the record read, and the same record written.
using CapsCommand = std::uint32_t (*)(std::uint32_t, std::span<std::uint8_t>, std::uint32_t,
                                      std::uint32_t, std::uint32_t, std::uint32_t);

// Sends a capabilities command. A firmware without it records 212; any
// other failure records `code`.
std::uint32_t caps_command(CapsCommand command, const char* name, const Address& a, Caps& rec,
                           std::uint32_t code) {
    const std::uint32_t s =
        command(a.port, rec, static_cast<std::uint32_t>(rec.size()), 0, 0, a.instance);
    if (s == 0) return st::kOk;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s failed (%u)\n", name, s);
    return fail_because(s == ns::kNotSupported ? ns::kNotSupported : code);
}

std::uint32_t read_caps(const Address& a, Caps& rec, std::uint32_t code) {
    return caps_command(ioctl_get_extfat_capabilites, "ioctl_get_extfat_capabilites", a, rec, code);
}

std::uint32_t write_caps(const Address& a, Caps& rec, std::uint32_t code) {
    return caps_command(ioctl_set_extfat_capabilites, "ioctl_set_extfat_capabilites", a, rec, code);
}

std::size_t module_at(std::size_t i) {
    return wire::kExtFatModules + i * wire::kExtFatModuleBytes;
}

std::span<std::uint8_t> settings(std::span<std::uint8_t> rec, std::size_t module,
                                 std::size_t mode) {
    return rec.subspan(module_at(module) + wire::kExtFatModuleSettings +
                           mode * wire::kExtFatSettingsBytes,
                       wire::kExtFatSettingsBytes);
}

// The record index of a module by its id; nullopt when the record lists none.
std::optional<std::size_t> module_index(std::span<const std::uint8_t> rec, std::uint32_t id) {
    for (std::size_t i = 0; i < zota_extfat_module_count(rec); ++i)
        if (le::u8(rec, module_at(i) + wire::kExtFatModuleId) == id) return i;
    return std::nullopt;
}

std::optional<std::size_t> mode_index(const char* name) {
    for (std::size_t m = 0; m < std::size(kModes); ++m)
        if (name != nullptr && ::strcasecmp(name, kModes[m].name) == 0) return m;
    return std::nullopt;
}

// The settings of a mode block, each with the property that shows it.
struct Setting {
    const char* property;
    std::size_t at;    // in the block
    std::size_t bytes; // 1 or 8
    const char* format;
};
constexpr Setting kSettings[] = {
    {"PortMask", wire::kExtFatPortMask, 1, "0x%llX"},
    {"PCIFunctionMask", wire::kExtFatFunctionMask, 8, "0x%llX"},
    {"TraceLevel", wire::kExtFatTraceLevel, 1, "%llu"},
};

std::uint64_t get_setting(const Setting& s, std::span<const std::uint8_t> block) {
    return s.bytes == 8 ? le::u64(block, s.at) : le::u8(block, s.at);
}

void show_settings(zota_node* mode, std::span<const std::uint8_t> block) {
    for (const Setting& s : kSettings)
        set_prop_val(mode, s.property, s.format,
                     static_cast<unsigned long long>(get_setting(s, block)));
}

void show_limits(zota_node* data, std::span<const std::uint8_t> rec) {
    auto number = [&](const char* name, std::size_t at) {
        set_prop_val(data, name, "%u", static_cast<unsigned>(le::u8(rec, at)));
    };
    number("MaxLogEntries", wire::kExtFatMaxEntries);
    number("LogEntrySize", wire::kExtFatEntrySize);
    set_prop_val(data, "LoggingType", "%s",
                 le::u8(rec, wire::kExtFatLoggingType) == 0 ? "synchronous" : "asynchronous");
    number("MaxLoggingFunctions", wire::kExtFatMaxFunctions);
    number("MaxLoggingPorts", wire::kExtFatMaxPorts);
    std::string modes;
    for (const ModeKind& m : kModes)
        if ((le::u8(rec, wire::kExtFatModes) & m.bit) != 0)
            modes += (modes.empty() ? "" : ",") + std::string(m.name);
    set_prop_val(data, "SupportedModes", "%s", modes.empty() ? "None" : modes.c_str());
}

// The module's id as the hierarchy shows it; nullopt when it is not a number.
std::optional<std::uint32_t> shown_id(zota_node* module) {
    std::uint32_t id = 0;
    if (!nic_parse_number(zota::walk::cached(module, "ModuleId"), id)) return std::nullopt;
    return id;
}

// Writes the record's settings into every ExtFATMode already in the tree.
void show_all_settings(zota_node* data, std::span<std::uint8_t> rec) {
    for (zota_node* module : zota::walk::instances(data, "ExtFATModule")) {
        const std::optional<std::uint32_t> id = shown_id(module);
        const std::optional<std::size_t> i = id ? module_index(rec, *id) : std::nullopt;
        if (!i) continue;
        for (zota_node* mode : zota::walk::instances(module, "ExtFATMode"))
            if (const std::optional<std::size_t> m = mode_index(zota::walk::cached(mode, "Mode")))
                show_settings(mode, settings(rec, *i, *m));
    }
}

// Module names by id from the string table; none when it cannot be read
// (status 206 recorded).
std::vector<std::pair<std::uint32_t, std::string>> module_names(const Address& a) {
    NicBuffer raw(wire::kExtFatStringTableBytes);
    if (!raw) return {};
    std::span<std::uint8_t> rec = raw.span();
    if (std::uint32_t s = ioctl_read_extfat_string_table(
            a.port, rec, static_cast<std::uint32_t>(rec.size()), 0, 0, a.instance);
        s != 0 && s != st::kInsufficientBuffer) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "ioctl_read_extfat_string_table failed (%u)\n", s);
        zota_set_last_status(ns::kExtFatStrings, nullptr);
        return {};
    }
    return zota_extfat_module_names(rec);
}

// Replaces the ExtFATModule instances with the record's modules, each with
// one ExtFATMode per mode the adapter supports, and shows how many there
// are. A slot without a module id (0) holds no module: a count claiming
// more modules than the record lists leaves such slots.
std::uint32_t build_modules(zota_node* data, std::span<std::uint8_t> rec,
                            const std::vector<std::pair<std::uint32_t, std::string>>& names) {
    if (std::uint32_t s = purge_nodes_within(data, "ExtFATModule"); s != 0) return s;
    const std::uint8_t supported = le::u8(rec, wire::kExtFatModes);
    std::size_t built = 0, empty = 0;
    for (std::size_t i = 0; i < zota_extfat_module_count(rec); ++i) {
        const std::uint32_t id = le::u8(rec, module_at(i) + wire::kExtFatModuleId);
        if (id == 0) {
            ++empty;
            continue;
        }
        ++built;
        zota_node* module = initialize_ExtFATModule(data, nullptr, nullptr, nullptr);
        if (module == nullptr) return st::kFailed;
        set_prop_val(module, "ModuleId", "%u", id);
        auto name = std::find_if(names.begin(), names.end(),
                                 [&](const auto& n) { return n.first == id && !n.second.empty(); });
        if (name != names.end()) set_prop_val(module, "ModuleString", "%s", name->second.c_str());
        for (std::size_t m = 0; m < std::size(kModes); ++m) {
            if ((supported & kModes[m].bit) == 0) continue;
            zota_node* mode = initialize_ExtFATMode(module, nullptr, nullptr, nullptr);
            if (mode == nullptr) return st::kFailed;
            set_prop_val(mode, "Mode", "%s", kModes[m].name);
            show_settings(mode, settings(rec, i, m));
        }
    }
    if (empty != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: %zu module slots without an id skipped\n",
               __func__, empty);
    set_prop_val(data, "NumberOfModules", "%zu", built);
    return st::kOk;
}

// Writes one setting of a mode block from its property's text (a number in
// any base the validators accept); false when the text is not a value of
// that setting.
bool put_setting(const char* property, const char* text, std::span<std::uint8_t> block) {
    for (const Setting& s : kSettings) {
        if (::strcasecmp(property, s.property) != 0) continue;
        std::uint64_t v = 0;
        if (!nic_parse_number(text, s.bytes == 8 ? UINT64_MAX : 0xFFu, v)) return false;
        if (s.bytes == 8)
            le::put_u64(block, s.at, v);
        else
            block[s.at] = static_cast<std::uint8_t>(v);
        return true;
    }
    return false;
}

// A read hands back what the last load or write left; a write goes to the
// firmware's current record (read afresh, so the other modules and modes
// keep the firmware's values) and is shown only once the firmware took it.
std::uint32_t handle_current_mode_properties(zota_node* property, char* buffer,
                                             std::uint32_t operation) {
    if (operation != ZOTA_PROP_SET) {
        copy_cached(property, buffer);
        return st::kOk;
    }
    zota_node* mode = property ? property->parent : nullptr;
    zota_node* module = mode ? mode->parent : nullptr;
    const std::optional<Address> a = address_of(module);
    const std::optional<std::uint32_t> id = shown_id(module);
    const std::optional<std::size_t> m = mode_index(zota::walk::cached(mode, "Mode"));
    if (!a || !id || !m) return st::kFailed;
    Caps rec{};
    if (read_caps(*a, rec, ns::kExtFatGet) != 0) return st::kFailed;
    const std::optional<std::size_t> i = module_index(rec, *id);
    if (!i) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: module %u is no longer listed\n", __func__, *id);
        return fail_because(ns::kExtFatSet, "The firmware no longer lists this module.");
    }
    if (!put_setting(property->name, buffer, settings(rec, *i, *m)))
        return fail_because(st::kInvalidValue);
    rec[wire::kExtFatSetFlags] = 0;
    if (write_caps(*a, rec, ns::kExtFatSet) != 0) return st::kFailed;
    show_settings(mode, settings(rec, *i, *m));
    nic_config_changed(a->adapter);
    return st::kOk;
}

// The modes an action's UARTMode and RAMMode parameters choose: "Yes"
// chooses a mode, "No" leaves it out, and one not given chooses it when the
// adapter supports it. Nullopt, with `code` recorded, when a mode asked for
// is not supported or none is chosen.
std::optional<std::uint8_t> chosen_modes(const char* uart, const char* ram, std::uint8_t supported,
                                         std::uint32_t code) {
    const char* asked[] = {uart, ram};
    std::uint8_t chosen = 0;
    for (std::size_t m = 0; m < std::size(kModes); ++m) {
        const bool given = asked[m] != nullptr && asked[m][0] != '\0';
        if (given && ::strcasecmp(asked[m], "No") == 0) continue;
        if ((supported & kModes[m].bit) == 0) {
            if (!given) continue;
            const std::string text =
                std::string("The adapter does not log in the ") + kModes[m].name + " mode.";
            fail_because(code, text.c_str());
            return std::nullopt;
        }
        chosen |= kModes[m].bit;
    }
    if (chosen == 0) {
        fail_because(code, "No logging mode was chosen.");
        return std::nullopt;
    }
    return chosen;
}

// Sets one trace level in the chosen modes of every module, then shows the
// record the firmware took.
std::uint32_t set_trace_everywhere(zota_node* data, const char* uart, const char* ram,
                                   std::uint8_t trace, std::uint32_t code) {
    const std::optional<Address> a = address_of(data);
    if (!a) return st::kFailed;
    Caps rec{};
    if (read_caps(*a, rec, ns::kExtFatGet) != 0) return st::kFailed;
    const std::optional<std::uint8_t> modes =
        chosen_modes(uart, ram, le::u8(rec, wire::kExtFatModes), code);
    if (!modes) return st::kFailed;
    for (std::size_t i = 0; i < zota_extfat_module_count(rec); ++i)
        for (std::size_t m = 0; m < std::size(kModes); ++m)
            if ((*modes & kModes[m].bit) != 0) settings(rec, i, m)[wire::kExtFatTraceLevel] = trace;
    rec[wire::kExtFatSetFlags] = 0;
    if (write_caps(*a, rec, code) != 0) return st::kFailed;
    show_all_settings(data, rec);
    nic_config_changed(a->adapter);
    return st::kOk;
}

std::uint32_t do_EnableLoggingOnAllModules(zota_node* data, zota_node*, zota_params& params) {
    std::uint32_t trace = 0;
    if (!nic_parse_number(params[0], trace) || trace > 0xFF) return fail_because(st::kInvalidValue);
    return set_trace_everywhere(data, params[1], params[2], static_cast<std::uint8_t>(trace),
                                ns::kExtFatEnable);
}

std::uint32_t do_DisableLoggingOnAllModules(zota_node* data, zota_node*, zota_params& params) {
    return set_trace_everywhere(data, params[0], params[1], 0, ns::kExtFatDisable);
}

// The firmware puts every module back to its factory settings; the tree
// then shows what the firmware reports.
std::uint32_t do_SetDefaultLoggingConfiguration(zota_node* data, zota_node*, zota_params&) {
    const std::optional<Address> a = address_of(data);
    if (!a) return st::kFailed;
    Caps rec{};
    rec[wire::kExtFatSetFlags] = wire::kExtFatRestoreDefaults;
    if (write_caps(*a, rec, ns::kExtFatCapsSet) != 0) return st::kFailed;
    nic_config_changed(a->adapter);
    if (read_caps(*a, rec, ns::kExtFatGet) != 0) return st::kFailed;
    show_all_settings(data, rec);
    return st::kOk;
}

// Takes a snapshot of the ARM log from the chosen source and writes its
// entries, as the firmware gives them, into a new host file. The file is
// made only once the entries are in hand, so a failure leaves none behind.
std::uint32_t do_RetrieveARMLog(zota_node* data, zota_node*, zota_params& params) {
    const std::optional<Address> a = address_of(data);
    if (!a) return st::kFailed;
    const auto* source =
        std::find_if(std::begin(kSnapshotSources), std::end(kSnapshotSources),
                     [&](const char* s) { return ::strcasecmp(s, params[1]) == 0; });
    if (source == std::end(kSnapshotSources)) return fail_because(st::kInvalidValue);
    std::array<std::uint8_t, wire::kExtFatSnapshotConfigBytes> config{};
    le::put_u32(config, wire::kExtFatSnapshotMode,
                static_cast<std::uint32_t>(source - std::begin(kSnapshotSources)));
    if (std::uint32_t s = ioctl_configure_extfat_snapshot(a->port, config, 0, 0, a->instance);
        s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "ioctl_configure_extfat_snapshot failed (%u)\n", s);
        return fail_because(s == ns::kNotSupported ? ns::kNotSupported : ns::kExtFatSnapshot);
    }
    NicBuffer raw(wire::kExtFatLogBytes);
    if (!raw) return st::kFailed;
    std::span<std::uint8_t> log = raw.span();
    if (std::uint32_t s = ioctl_retrieve_extfat_snapshot(
            a->port, log, static_cast<std::uint32_t>(log.size()), 0, 0, a->instance);
        s != 0 && s != st::kInsufficientBuffer) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "ioctl_retrieve_extfat_snapshot failed (%u)\n", s);
        return fail_because(s == ns::kNotSupported ? ns::kNotSupported : ns::kExtFatRetrieve);
    }
    const ZotaArmLog taken = zota_extfat_log(log);
    if (taken.claimed == 0) {
        zota_set_last_status(ns::kExtFatEmpty, nullptr);
        return st::kOk;
    }
    if (taken.bad_size)
        return fail_because(ns::kExtFatRetrieve,
                            "The firmware reports a log entry size out of range.");
    if (taken.entries.size() <
        std::size_t{taken.claimed} * le::u32(log, wire::kExtFatLogEntryBytes))
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: %u entries claimed, fewer fit the answer\n",
               __func__, taken.claimed);
    zota::maint::OutputFile file;
    if (zota::diag::create_output(params[0], ns::kExtFatRetrieve, &file) != 0) return st::kFailed;
    if (!file.write(taken.entries) || !file.commit())
        return fail_because(ns::kExtFatRetrieve, "Failed to write the ARM log file.");
    return st::kOk;
}

} // namespace

std::uint32_t ZOTA_get_extfat_modes(zota_node* adapter) {
    zota_node* data = zota::walk::child(adapter, "ExtFATData");
    const std::optional<Address> a = address_of(data);
    if (!a) return st::kFailed;
    Caps rec{};
    const std::uint32_t s = ioctl_get_extfat_capabilites(
        a->port, rec, static_cast<std::uint32_t>(rec.size()), 0, 0, a->instance);
    if (s == ns::kNotSupported) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s: adapter %u has no extended FAT logging\n",
               __func__, a->instance);
        return st::kOk;
    }
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: ioctl_get_extfat_capabilites failed (%u)\n",
               __func__, s);
        return fail_because(ns::kExtFatCapsGet);
    }
    if (le::u8(rec, wire::kExtFatModuleCount) > wire::kExtFatModuleRoom)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: %u modules claimed, %zu shown\n", __func__,
               static_cast<unsigned>(le::u8(rec, wire::kExtFatModuleCount)),
               wire::kExtFatModuleRoom);
    show_limits(data, rec);
    return build_modules(data, rec, module_names(*a));
}

void zota_register_extfat_handlers() {
    zota_register_property_handler("handle_current_mode_properties",
                                   handle_current_mode_properties);
    static constexpr zota_named_action kActions[] = {
        {"do_EnableLoggingOnAllModules", do_EnableLoggingOnAllModules},
        {"do_DisableLoggingOnAllModules", do_DisableLoggingOnAllModules},
        {"do_SetDefaultLoggingConfiguration", do_SetDefaultLoggingConfiguration},
        {"do_RetrieveARMLog", do_RetrieveARMLog},
    };
    zota_register_action_handlers(kActions);
}
