// The speed side of a port: link speed, active port, PHY speeds, configured
// speed, link state, name, interface type and the port's enabled state.
// Every handler reads the firmware afresh and hands back the refreshed
// cached value. The per-port ones reach the port through the adapter's port
// map, never every port at once.
#include "common/le.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/adapter/port_function.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_common.h"
#include "zota/backend/nic/nic_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/handlers.h"

#include <array>
#include <string>
#include <strings.h>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
namespace ns = zota::nic_status;

namespace {

constexpr const char* kNotApplicable = "N/A";

// Turns the firmware's port speed code into text; it is used only when the record's link speed
// field is zero. Codes 1 to 4 hold for every chip type, and 5 to 8 hold only for the Tamrin type.
// Any other code, including 0, reads as link down. Example: code 6 gives "25Gb" (kTamrinOnly[6 -
// 5]) on a Tamrin, and "0 (Link Down)" on any other type.
const char* port_speed_text(std::uint8_t code, std::uint32_t type) {
    // Slot 0 is never returned because the range check starts at 1.
    static constexpr const char* kKorvex[] = {nullptr, "10Mb", "100Mb", "1Gb", "10Gb"};
    static constexpr const char* kTamrinOnly[] = {"20Gb", "25Gb", "40Gb", "100Gb"};
    if (code >= 1 && code <= 4) return kKorvex[code];
    if (type == kKxTypeTamrin && code >= 5 && code <= 8) return kTamrinOnly[code - 5];
    return "0 (Link Down)";
}

// Speeds in bit order, joined by "," without blanks; "0" when none.
std::string speeds_text(std::uint16_t bits) {
    static constexpr const char* kNames[] = {"10Mb", "100Mb", "1Gb", "10Gb"};
    std::string out;
    // Bit i of the mask names kNames[i], and bits above 3 are ignored. Example: 0x6 gives
    // "100Mb,1Gb", while 0x10 alone gives "0".
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (bits & (1u << i)) out += (out.empty() ? "" : ",") + std::string(kNames[i]);
    return out.empty() ? "0" : out;
}

// Several codes share one text; for example, 1 and 3 both give "10Gb". Unknown codes give nullptr,
// and the caller then leaves ConfiguredSpeed at its cached value instead of writing it.
const char* configured_speed_text(std::uint16_t code) {
    switch (code) {
    case 0:
        return "All Supported Speeds";
    case 1:
    case 3:
        return "10Gb";
    case 2:
    case 4:
        return "1Gb";
    case 5:
    case 12:
        return "100Mb";
    case 6:
        return "10Gb/1Gb";
    case 7:
        return "10Gb/1Gb/100Mb";
    case 8:
        return "1Gb/100Mb";
    case 9:
    case 13:
        return "10Mb";
    case 10:
        return "1Gb/100Mb/10Mb";
    case 11:
        return "100Mb/10Mb";
    default:
        return nullptr;
    }
}

// Reads the same configured speed code as configured_speed_text, so equal speed texts can differ
// in mode. Example: code 1 gives "10Gb" and "Force", while code 3 gives "10Gb" and
// "Auto-Negotiate". Codes that configured_speed_text does not know also read as auto-negotiate.
const char* mode_text(std::uint16_t code) {
    if (code == 0) return "Default";
    if (code == 1 || code == 2 || code == 12 || code == 13) return "Force";
    return "Auto-Negotiate";
}

const char* interface_text(std::uint16_t type) {
    static constexpr const char* kTypes[] = {
        "CX4_10GB_TYPE", "XFP_10GB_TYPE",   "SFP_1GB_TYPE",    "SFP_PLUS_10GB_TYPE", "KR_10GB_TYPE",
        "KX4_10GB_TYPE", "BASET_10GB_TYPE", "BASET_1000_TYPE", "BASEX_1000_TYPE",    "SGMII_TYPE"};
    // Codes 0 to 9 index the table. Code 10 reads as "Not Supported" and anything past it reads as
    // N/A.
    if (type < std::size(kTypes)) return kTypes[type];
    return type == 10 ? "Not Supported" : kNotApplicable;
}

// Handlers receive the property node, and its parent is the group whose properties they refresh.
zota_node* group_of(zota_node* property) {
    return property ? property->parent : nullptr;
}

// The adapter of a per-port group and its chip type; 1 (unknown) when
// either is missing.
std::uint32_t chip_of(zota_node* group, zota_node** adapter = nullptr) {
    // The adapter is taken as the group's parent, so this only fits groups that sit directly under
    // the adapter node. The out parameter is set even when it is null.
    zota_node* a = group ? group->parent : nullptr;
    if (adapter) *adapter = a;
    return a ? get_kx_type(a) : kKxTypeUnknown;
}

// Reads the link status record of the port behind a NIC port node or an
// iSCSI port's NICConfiguration group.
std::uint32_t get_portspeed(zota_node* node, std::uint32_t port, std::uint32_t lhba,
                            std::uint32_t port_number, std::uint32_t protocol, std::uint32_t type) {
    std::array<std::uint8_t, wire::kLinkStatusBytes> rec{};
    // A Tamrin failure records kNicParams and returns the firmware's own status instead of going
    // through fail_because.
    if (type == kKxTypeTamrin) {
        std::uint32_t s = ioctl_get_tamrin_linkstatus(port, rec, lhba, port_number, protocol);
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:status of ioctl_get_linkstatus = %d\n", __func__,
               static_cast<int>(s));
        if (s != 0) {
            zota_set_last_status(ns::kNicParams, nullptr);
            return s;
        }
    } else if (ioctl_get_NIC_link_params(port, rec, lhba, port_number, protocol) != 0) {
        return fail_because(ns::kNicParams);
    }
    // The field counts in tens of Mb. Example: 25 gives 250 and "250Mb", 100 gives 1000 and "1Gb",
    // 250 gives 2500 and "2.5Gb", and 2500 gives 25000 and "25Gb".
    const std::uint32_t speed = 10u * le::u16(rec, wire::kLinkSpeed);
    int n = 0;
    // A zero speed falls back to the speed code, which covers the link-down case.
    if (speed == 0)
        n = set_prop_val(node, "PortSpeed", "%s",
                         port_speed_text(le::u8(rec, wire::kLinkPortSpeed), type));
    else if (speed < 1000)
        n = set_prop_val(node, "PortSpeed", "%uMb", speed);
    else if (speed % 1000 == 0)
        n = set_prop_val(node, "PortSpeed", "%uGb", speed / 1000);
    else
        n = set_prop_val(node, "PortSpeed", "%.1fGb", speed / 1000.0);
    // A negative count from set_prop_val means the property was not written.
    return n >= 0 ? st::kOk : st::kFailed;
}

// PortSpeed sits either on a NIC port node (NICPhysicalHBA), whose parent is the adapter, or on an
// iSCSI port's NICConfiguration group, whose port node is two levels up with the adapter above it.
// The protocol sent to the firmware follows which case applies. Any other group only gets its
// cached value back.
std::uint32_t handle_portspeed(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* group = group_of(property);
    zota_node* port_node = nullptr;
    zota_node* adapter = nullptr;
    std::uint32_t protocol = 0;
    if (zota::walk::named(group, "NICPhysicalHBA")) {
        port_node = group;
        adapter = group->parent;
        protocol = wire::kProtocolNic;
    } else if (zota::walk::named(group, "NICConfiguration")) {
        port_node = group->parent ? group->parent->parent : nullptr;
        adapter = port_node ? port_node->parent : nullptr;
        protocol = wire::kProtocolIscsi;
    } else {
        copy_cached(property, buffer);
        return st::kOk;
    }
    if (adapter == nullptr) return st::kFailed;
    const std::uint32_t type = get_kx_type(adapter);
    if (type == kKxTypeUnknown) return st::kFailed;
    // The port, domain and PHBA port numbers come from the port node, but the value is written on
    // the group.
    if (get_portspeed(group, get_port_number(port_node), get_domain_id(port_node),
                      get_phba_port_number(port_node), protocol, type) != 0)
        return st::kFailed;
    copy_cached(property, buffer);
    return st::kOk;
}

// ActivePort reads the link parameters of the group's own port, always under the iSCSI protocol.
std::uint32_t handle_activeport(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* group = group_of(property);
    std::array<std::uint8_t, wire::kLinkStatusBytes> rec{};
    if (ioctl_get_NIC_link_params(get_port_number(group), rec, get_domain_id(group),
                                  get_phba_port_number(group), wire::kProtocolIscsi) != 0) {
        return fail_because(ns::kPhysicalPort);
    }
    const std::uint8_t active = le::u8(rec, wire::kLinkActivePort);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "ActivePort = %d\n", active);
    // Only 0, 1 and 15 update the property. Any other value leaves the cached one, which is still
    // returned with kOk.
    if (active == 0 || active == 1)
        set_prop_val(group, "ActivePort", "%d", active);
    else if (active == 15)
        set_prop_val(group, "ActivePort", "None");
    copy_cached(property, buffer);
    return st::kOk;
}

// The PHY details of a per-port group's port; the firmware status, or 1
// when the port map names no function for it.
std::uint32_t read_phy(zota_node* group, std::uint32_t type,
                       std::array<std::uint8_t, wire::kPhyBytes>& rec) {
    zota_port_function f;
    if (!zota_node_port_function(group, f)) return st::kFailed;
    return type == kKxTypeTamrin
               ? ioctl_get_tamrin_phy_details(f.port, rec, f.domain, f.port_number, f.protocol)
               : ioctl_get_phy_details(f.port, rec, f.domain, f.port_number, f.protocol);
}

// KX2 chips and ports without a function get N/A without any firmware call, and so does a PHY
// record whose marker is not the valid value. ok ORs the set_prop_val results, so one negative
// result makes it negative and fails the handler after both writes.
std::uint32_t handle_set_speed_properties(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* group = group_of(property);
    const std::uint32_t type = chip_of(group);
    if (type == kKxTypeUnknown) return st::kFailed;
    int ok = 0;
    std::array<std::uint8_t, wire::kPhyBytes> rec{};
    zota_port_function f;
    if (type == kKxTypeKx2 || !zota_node_port_function(group, f)) {
        // A KX2 reports no PHY speeds, and a port no function carries has
        // none to report.
        ok |= set_prop_val(group, "ANSpeedsSupported", "%s", kNotApplicable);
        ok |= set_prop_val(group, "ForceSpeedsSupported", "%s", kNotApplicable);
    } else if (read_phy(group, type, rec) != 0) {
        return fail_because(ns::kPhyDetails);
    } else if (le::u16(rec, wire::kPhyMarker) != wire::kPhyMarkerValid) {
        ok |= set_prop_val(group, "ANSpeedsSupported", "%s", kNotApplicable);
        ok |= set_prop_val(group, "ForceSpeedsSupported", "%s", kNotApplicable);
    } else {
        const std::uint16_t an = le::u16(rec, wire::kPhyAnSpeeds);
        const std::uint16_t force = le::u16(rec, wire::kPhyForceSpeeds);
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:auto_speeds_supported = %d\n", __func__, an);
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:fixed_speeds_supported = %d\n", __func__, force);
        ok |= set_prop_val(group, "ANSpeedsSupported", "%s", speeds_text(an).c_str());
        ok |= set_prop_val(group, "ForceSpeedsSupported", "%s", speeds_text(force).c_str());
    }
    if (ok < 0) return st::kFailed;
    copy_cached(property, buffer);
    return st::kOk;
}

// With vm_flag at 1, N/A goes into the buffer first, and the handler still goes on to the
// firmware.
std::uint32_t handle_get_link_speed_properties(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* group = group_of(property);
    if (vm_flag == 1) nic_put_buffer(buffer, kNotApplicable);
    const std::uint32_t type = chip_of(group);
    if (type == kKxTypeUnknown) return st::kFailed;
    auto not_applicable = [&] {
        set_prop_val(group, "DACCableLength", "%s", kNotApplicable);
        set_prop_val(group, "ConfiguredSpeed", "%s", kNotApplicable);
        set_prop_val(group, "Mode", "%s", kNotApplicable);
    };
    zota_port_function f;
    if (type == kKxTypeKx2) {
        not_applicable();
    } else if (!zota_node_port_function(group, f)) {
        return fail_because(ns::kLinkSpeedProps);
    } else {
        std::array<std::uint8_t, wire::kLinkSpeedBytes> rec{};
        // The request names the port in its own one-byte field, so the number is truncated to 8
        // bits.
        le::put_u8(rec, wire::kLinkSpeedPort, static_cast<std::uint8_t>(f.port_number));
        const std::uint32_t s =
            ioctl_get_link_speed(f.port, rec, f.domain, f.port_number, f.protocol);
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:status of ioctl_get_link_speed = %d\n", __func__,
               static_cast<int>(s));
        // The firmware's not-supported status counts as having nothing to report, not as a
        // failure.
        if (s == ns::kNotSupported) {
            not_applicable();
        } else if (s != 0) {
            return fail_because(ns::kLinkSpeedProps);
        } else {
            const std::uint16_t code = le::u16(rec, wire::kLinkSpeedCode);
            // The results of these writes are not checked, and the handler returns kOk either way.
            set_prop_val(group, "DACCableLength", "%d",
                         static_cast<int>(le::u16(rec, wire::kLinkSpeedDacLength)));
            if (const char* text = configured_speed_text(code))
                set_prop_val(group, "ConfiguredSpeed", "%s", text);
            set_prop_val(group, "Mode", "%s", mode_text(code));
        }
    }
    copy_cached(property, buffer);
    return st::kOk;
}

// Uses the same link status call for every chip type, with no Tamrin branch.
std::uint32_t handle_PhysicalLinkStatus(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* group = group_of(property);
    zota_port_function f;
    if (!zota_node_port_function(group, f)) return fail_because(ns::kNicParams);
    std::array<std::uint8_t, wire::kLinkStatusBytes> rec{};
    const std::uint32_t s = ioctl_get_linkstatus(f.port, rec, f.domain, f.port_number, f.protocol);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:status of ioctl_get_linkstatus = %d\n", __func__,
           static_cast<int>(s));
    // Returns the firmware's own status after recording kNicParams.
    if (s != 0) {
        zota_set_last_status(ns::kNicParams, nullptr);
        return s;
    }
    const std::uint8_t code = le::u8(rec, wire::kLinkPortSpeed);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:physical_port_speed = %d\n", __func__, code);
    // Any nonzero speed code reads as Up, even one that port_speed_text does not know.
    const int n = set_prop_val(group, "PhysicalLinkStatus", "%s", code != 0 ? "Up" : "Down");
    copy_cached(property, buffer);
    return n >= 0 ? st::kOk : st::kFailed;
}

std::uint32_t handle_PortName(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* group = group_of(property);
    const std::uint32_t type = chip_of(group);
    // Both unknown and Other chip types fail before vm_flag is looked at.
    if (type == kKxTypeUnknown || type == kKxTypeOther) return st::kFailed;
    if (vm_flag == 1) nic_put_buffer(buffer, kNotApplicable);
    zota_port_function f;
    // The buffer is sized for the wide answer. KX2 and Tamrin calls see only its first
    // kPortNameBytes bytes through narrow, while other types get the whole buffer.
    std::array<std::uint8_t, wire::kPortNameWideBytes> rec{};
    std::span<std::uint8_t> narrow = std::span(rec).first(wire::kPortNameBytes);
    // Starting as failed makes a port without a function end in the kPortNameGet failure.
    std::uint32_t s = st::kFailed;
    if (zota_node_port_function(group, f)) {
        if (type == kKxTypeKx2)
            s = ioctl_get_port_name(f.port, narrow, f.domain, f.port_number, f.protocol);
        else if (type == kKxTypeTamrin)
            s = ioctl_get_tamrin_port_name_v1(f.port, narrow, f.domain, f.port_number, f.protocol);
        else
            s = ioctl_mget_port_name_v1(f.port, rec, f.domain, f.port_number, f.protocol);
    }
    if (s != 0) return fail_because(ns::kPortNameGet);
    // A KX2 answer holds two port letters and the others hold four. A port number past that writes
    // nothing but still returns the cached value with kOk.
    const std::uint32_t ports = type == kKxTypeKx2 ? 2 : 4;
    int n = 0;
    if (f.port_number < ports) {
        // KX2 and Tamrin answers hold the letters from byte 0, and the wide answer holds them from
        // kPortNameWideFirst. Example: port_number 1 reads rec[1] on a KX2 and
        // rec[kPortNameWideFirst + 1] on a wide-answer chip.
        const std::size_t at =
            (type == kKxTypeKx2 || type == kKxTypeTamrin ? 0 : wire::kPortNameWideFirst) +
            f.port_number;
        n = set_prop_val(group, "PortName", "%c", static_cast<char>(rec[at]));
    }
    copy_cached(property, buffer);
    return n >= 0 ? st::kOk : st::kFailed;
}

std::uint32_t handle_InterfaceType(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* group = group_of(property);
    const std::uint32_t type = chip_of(group);
    if (type == kKxTypeUnknown) return st::kFailed;
    std::array<std::uint8_t, wire::kPhyBytes> rec{};
    // Unlike the speed handler, this asks the firmware even on a KX2. On failure, N/A is cached
    // and copied out, but the firmware status, or 1 when there is no function, is returned.
    if (std::uint32_t s = read_phy(group, type, rec); s != 0) {
        set_prop_val(group, "InterfaceType", "%s", kNotApplicable);
        copy_cached(property, buffer);
        return s;
    }
    const std::uint16_t value = le::u16(rec, wire::kPhyInterface);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:interface type = %d\n", __func__, value);
    const int n = set_prop_val(group, "InterfaceType", "%s", interface_text(value));
    copy_cached(property, buffer);
    return n >= 0 ? st::kOk : st::kFailed;
}

// The port's enabled state as the firmware holds it; false on failure.
bool read_port_state(const zota_port_function& f, std::uint32_t type, bool& enabled) {
    std::array<std::uint8_t, wire::kPortStateBytes> rec{};
    // The Tamrin request carries the port number's low 6 bits, and the answer keeps the state in
    // bit 0. Example: port_number 65 is sent as 1.
    if (type == kKxTypeTamrin) {
        le::put_u8(rec, wire::kTamrinPortStatePort,
                   static_cast<std::uint8_t>(f.port_number & 0x3F));
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s: request = %d\n", __func__,
               le::u8(rec, wire::kTamrinPortStatePort));
        if (ioctl_tamrin_get_port_state(f.port, rec, f.domain, f.port_number, f.protocol) != 0)
            return false;
        enabled = (le::u8(rec, wire::kTamrinPortState) & 1) != 0;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s: port state = %d\n", __func__, enabled ? 1 : 0);
        return true;
    }
    if (ioctl_get_port_state(f.port, rec, f.domain, f.port_number, f.protocol) != 0) return false;
    // Other chips answer with a 32-bit value, and only exactly 1 counts as enabled.
    enabled = le::u32(rec, wire::kPortStateValue) == 1;
    return true;
}

// Mirrors read_port_state's layouts: on a Tamrin a state byte plus the masked port number,
// otherwise a 32-bit 1 or 0. Returns the firmware status.
std::uint32_t write_port_state(const zota_port_function& f, std::uint32_t type, bool enabled) {
    std::array<std::uint8_t, wire::kPortStateBytes> rec{};
    if (type == kKxTypeTamrin) {
        le::put_u8(rec, wire::kTamrinPortState, enabled ? 1 : 0);
        le::put_u8(rec, wire::kTamrinPortStatePort,
                   static_cast<std::uint8_t>(f.port_number & 0x3F));
        return ioctl_tamrin_set_port_state(f.port, rec, f.domain, f.port_number, f.protocol);
    }
    le::put_u32(rec, wire::kPortStateValue, enabled ? 1 : 0);
    return ioctl_set_port_state(f.port, rec, f.domain, f.port_number, f.protocol);
}

std::uint32_t handle_PortState(zota_node* property, char* buffer, std::uint32_t operation) {
    zota_node* group = group_of(property);
    zota_node* adapter = nullptr;
    const std::uint32_t type = chip_of(group, &adapter);
    if (type == kKxTypeUnknown) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to get the kx_type\n", __func__);
        return st::kFailed;
    }
    // A set under vm_flag fails outright, while a get puts N/A in the buffer and carries on to the
    // firmware.
    if (operation == ZOTA_PROP_SET && vm_flag == 1) return fail_because(ns::kVirtualFunction);
    if (operation == ZOTA_PROP_GET && vm_flag == 1) nic_put_buffer(buffer, kNotApplicable);
    // Any other operation succeeds without touching the firmware.
    if (operation != ZOTA_PROP_GET && operation != ZOTA_PROP_SET) return st::kOk;
    // The firmware's value, not the cache, says whether anything changes.
    zota_port_function f;
    bool enabled = false;
    if (!zota_node_port_function(group, f) || !read_port_state(f, type, enabled))
        return fail_because(ns::kPortStateGet);
    if (operation == ZOTA_PROP_GET) {
        set_prop_val(group, "PortState", "%s", enabled ? "Enabled" : "Disabled");
        copy_cached(property, buffer);
        return st::kOk;
    }
    // Only "Enabled", in any letter case, enables the port. A null buffer or any other text
    // disables it. Example: "enabled" gives true, and "Enable" gives false.
    const bool want = buffer != nullptr && ::strcasecmp(buffer, "Enabled") == 0;
    // The firmware write and nic_config_changed happen only on a real change, so setting the
    // current state sends nothing.
    if (want != enabled) {
        if (write_port_state(f, type, want) != 0) return fail_because(ns::kPortStateSet);
        nic_config_changed(adapter);
    }
    // The cache is updated even when nothing changed, and a set copies nothing back into the
    // buffer.
    set_prop_val(group, "PortState", "%s", want ? "Enabled" : "Disabled");
    return st::kOk;
}

} // namespace

// Registers each handler under a string equal to its function name, so these strings are the names
// the handlers are reached by.
void zota_register_port_speed_handlers() {
    static constexpr zota_named_property kProps[] = {
        {"handle_portspeed", handle_portspeed},
        {"handle_activeport", handle_activeport},
        {"handle_set_speed_properties", handle_set_speed_properties},
        {"handle_get_link_speed_properties", handle_get_link_speed_properties},
        {"handle_PhysicalLinkStatus", handle_PhysicalLinkStatus},
        {"handle_PortName", handle_PortName},
        {"handle_InterfaceType", handle_InterfaceType},
        {"handle_PortState", handle_PortState},
    };
    zota_register_property_handlers(kProps);
}
