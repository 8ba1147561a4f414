/*
 * Reads a port's controller attribute record from the driver and writes its text, PCI and iSCSI
 * values into the adapter node, the port node and the port's PCI group. It also reads the
 * additional record for the on-die temperature. Four property handlers, registered by name at the
 * end, each find the port a property belongs to and refresh its values through get_cntr_attribs,
 * ZOTA_get_driver_details or the additional-attributes command. Only then do they copy the cached
 * value into the caller's buffer, so a handler that fails returns before the buffer is filled.
 */
#include "zota/backend/adapter/controller_attributes.h"

#include "common/le.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/adapter/port_facts.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"
#include "zota/os/wire/iscsi_wire.h"
#include "zota/schema/handlers.h"

#include <array>
#include <cstring>
#include <strings.h>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// Text fields of the record and the bytes each may take.
struct TextField {
    // The adapter property that receives the text le::text takes from the record at offset, at
    // most width bytes.
    const char* property;
    std::size_t offset;
    std::size_t width;
};
// Every entry goes to the adapter node, not the port, so all ports of one adapter write the same
// properties and the last record read wins.
constexpr TextField kAdapterTexts[] = {
    {"Manufacturer", wire::kAttrManufacturer, wire::kAttrTextBytes},
    {"ModelNumber", wire::kAttrModel, wire::kAttrTextBytes},
    {"SerialNumber", wire::kAttrSerial, wire::kAttrTextBytes},
    {"Description", wire::kAttrDescription, wire::kAttrDescriptionBytes},
    {"ActiveFirmwareVersion", wire::kAttrActiveFirmware, wire::kAttrTextBytes},
    {"BIOSVersion", wire::kAttrBiosVersion, wire::kAttrTextBytes},
    {"BootCodeVersion", wire::kAttrBootCodeVersion, wire::kAttrTextBytes},
    {"FirmwareVersionOnFlash", wire::kAttrFlashFirmware, wire::kAttrTextBytes},
};

// Entry i names supported-modes bit i; e.g. modes 0x11 has bits 0 and 4 set and reads "TCP
// offload, iSCSI Initiator". Bits 10 to 14, and those above 15, have no name and are dropped.
constexpr const char* kModeNames[] = {
    "TCP offload",
    "Raw Ethernet",
    "RDMA Protocol",
    "Virtual Machines",
    "iSCSI Initiator",
    "iSCSI target plus initiator",
    "FCoE Initiator",
    "FCoE Target",
    "DAL",
    "LRO",
};
// This bit overrides all the others: 0x8011 reads "Invalid", not the two modes its low bits carry.
constexpr std::uint32_t kModeInvalidBit = 1u << 15;

// Indexed by the firmware status byte: 0 reads "Working" and 3 "Failed"; any byte from 4 up reads
// "Unknown".
constexpr const char* kFirmwareStates[] = {"Working", "Degraded", "Critical", "Failed"};

// A null node, or one without a name, never matches; case is ignored.
bool is_named(const zota_node* node, const char* name) {
    return node && node->name && ::strcasecmp(node->name, name) == 0;
}

// Counts failed writes instead of stopping at the first: every value that
// can be set is set.
struct Writer {
    // Set by any failed write or null group and never cleared, so one Writer stands for one whole
    // record.
    bool failed = false;
    template <typename... Args>
    void set(zota_node* group, const char* name, const char* format, Args... args) {
        // A null group counts as a failure rather than being skipped silently.
        if (group == nullptr || set_prop_val(group, name, format, args...) < 0) failed = true;
    }
    // The %.*s precision bounds the print by the view's length, so a field that fills its width
    // without a terminator is printed without reading past it.
    void text(zota_node* group, const char* name, std::string_view v) {
        set(group, name, "%.*s", static_cast<int>(v.size()), v.data());
    }
};

// The lowest port of the adapter of the given kinds, in order of preference.
zota_node* first_port(zota_node* adapter, const char* first, const char* second) {
    // The second kind is looked at only when the adapter has no instance of the first; the first
    // instance found is returned.
    for (const char* kind : {first, second}) {
        auto ports = zota::walk::instances(adapter, kind);
        if (!ports.empty()) return ports.front();
    }
    return nullptr;
}

// Any node not named NICPhysicalHBA, null included, reads as iSCSI.
std::uint32_t protocol_of(const zota_node* port_node) {
    return is_named(port_node, "NICPhysicalHBA") ? wire::kProtocolNic : wire::kProtocolIscsi;
}

} // namespace

std::string supported_modes_text(std::uint32_t modes) {
    if (modes & kModeInvalidBit) return "Invalid";
    std::string text;
    // Only the bits that have a name are looked at; the names are joined with ", " in bit order.
    for (std::size_t bit = 0; bit < std::size(kModeNames); ++bit) {
        if ((modes & (1u << bit)) == 0) continue;
        if (!text.empty()) text += ", ";
        text += kModeNames[bit];
    }
    return text;
}

const char* firmware_status_text(std::uint8_t status) {
    return status < std::size(kFirmwareStates) ? kFirmwareStates[status] : "Unknown";
}

// The adapter is the port node's parent. The unnamed fifth argument is never read.
std::uint32_t get_cntr_attribs(std::uint32_t port, std::uint32_t port_number,
                               std::uint32_t logical_hba, zota_node* port_node, std::uint32_t,
                               std::uint32_t protocol) {
    zota_node* adapter = port_node ? port_node->parent : nullptr;
    zota_node* pci = zota::walk::child(port_node, "PCI");
    // Nothing is sent to the driver unless both the adapter group and the PCI group exist.
    if (zota_group_of(adapter) == nullptr || pci == nullptr) return zota::status::kFailed;

    std::array<std::uint8_t, wire::kAttrBytes> rec{};
    std::uint32_t s = ioctl_fetch_controller_attribs(port, rec, logical_hba, port_number, protocol);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "get_cntr_attributes status = %d\n", static_cast<int>(s));
    // The ports-changed status goes back without recording a last status, so the caller can stop
    // and let the deferred rebuild happen.
    if (s == kZotaStatusPortsChanged) return s;
    if (s != 0) {
        zota_set_last_status(zota::status::kControllerAttributes, nullptr);
        return s;
    }

    // Every value is tried even after a failed write; the result reports whether any of them
    // failed.
    Writer w;
    for (const TextField& f : kAdapterTexts)
        w.text(adapter, f.property, le::text(rec, f.offset, f.width));
    w.set(pci, "VendorID", "0x%04x", le::u16(rec, wire::kAttrVendorId));
    w.set(pci, "DeviceID", "0x%04x", le::u16(rec, wire::kAttrDeviceId));
    w.set(pci, "SubsysDeviceID", "0x%04x", le::u16(rec, wire::kAttrSubsysDeviceId));
    w.set(pci, "SubsysVendorID", "0x%04x", le::u16(rec, wire::kAttrSubsysVendorId));
    // PortNumber is rewritten from the record's physical port for both protocols.
    w.set(port_node, "PortNumber", "%d", le::u8(rec, wire::kAttrPhysicalPort));
    // Bus, device and function are only written from the iSCSI function's record; for a NIC port
    // they keep whatever the PCI group already had.
    if (protocol == wire::kProtocolIscsi) {
        w.set(pci, "BusNumber", "0x%x", le::u8(rec, wire::kAttrPciBus));
        w.set(pci, "DeviceNumber", "0x%x", le::u8(rec, wire::kAttrPciDevice));
        w.set(pci, "FunctionNumber", "0x%x", le::u8(rec, wire::kAttrPciFunction));
        // One byte carries both versions: the low nibble is the minimum and the high nibble the
        // maximum; e.g. 0x21 gives min 1, max 2.
        const std::uint8_t versions = le::u8(rec, wire::kAttrIscsiVersions);
        w.set(port_node, "iSCSIVersionMin", "%d", versions & 0x0F);
        w.set(port_node, "iSCSIVersionMax", "%d", versions >> 4);
        w.set(port_node, "MaxCDBLength", "%d", le::u16(rec, wire::kAttrMaxCdbLength));
        w.set(port_node, "LDTO", "%d", le::u16(rec, wire::kAttrLdto));
        w.set(port_node, "DefaultETO", "%u", le::u32(rec, wire::kAttrDefaultEto));
    }
    w.set(adapter, "FirmwareStatus", "%s",
          firmware_status_text(le::u8(rec, wire::kAttrFirmwareStatus)));
    const std::uint32_t modes = le::u32(rec, wire::kAttrSupportedModes);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO,
           "%s:swap32(cntr_attribs.hba_attribs.supported_modes) = %d\n", __func__,
           static_cast<int>(modes));
    w.text(adapter, "Capabilities", supported_modes_text(modes));
    return w.failed ? zota::status::kFailed : zota::status::kOk;
}

std::uint32_t handle_kx_controller_properties(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* adapter = property ? property->parent : nullptr;
    // get_kx_type records its own status when the adapter's device ID is unreadable.
    if (get_kx_type(adapter) == kKxTypeUnknown) return zota::status::kFailed;
    // The iSCSI port is preferred for reading the adapter's identity here.
    zota_node* port_node = first_port(adapter, "iSCSIPhysicalHBA", "NICPhysicalHBA");
    if (port_node == nullptr) return zota::status::kFailed;
    const std::uint32_t protocol = get_the_protocol(get_kx_instance(adapter));
    // For any other protocol no record is read, and the cached value is served as it stands.
    if (protocol == wire::kProtocolIscsi || protocol == wire::kProtocolNic) {
        std::uint32_t s =
            get_cntr_attribs(get_port_number(port_node), 0, 0, port_node, 0, protocol);
        if (s != 0) return s;
    }
    copy_cached(property, buffer);
    return zota::status::kOk;
}

std::uint32_t handle_iscsi_phba_props(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* port_node = property ? property->parent : nullptr;
    // The property must hang directly under an iSCSI port node.
    if (!is_named(port_node, "iSCSIPhysicalHBA")) return zota::status::kFailed;
    std::uint32_t s = get_cntr_attribs(get_port_number(port_node), get_phba_port_number(port_node),
                                       0, port_node, 0, wire::kProtocolIscsi);
    if (s != 0) return s;
    copy_cached(property, buffer);
    return zota::status::kOk;
}

std::uint32_t handle_phba_props(zota_node* property, char* buffer, std::uint32_t) {
    // The property sits under a driver group, which sits under the port, so the port is the
    // grandparent.
    zota_node* driver = property ? property->parent : nullptr;
    zota_node* port_node = driver ? driver->parent : nullptr;
    if (!is_named(port_node, "iSCSIPhysicalHBA") && !is_named(port_node, "NICPhysicalHBA"))
        return zota::status::kFailed;
    std::uint32_t s =
        ZOTA_get_driver_details(port_node, get_port_number(port_node), protocol_of(port_node));
    if (s != 0) return s;
    copy_cached(property, buffer);
    return zota::status::kOk;
}

std::uint32_t handle_kx_temperature(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* adapter = property ? property->parent : nullptr;
    // Unlike the controller properties, the NIC port is preferred here.
    zota_node* port_node = first_port(adapter, "NICPhysicalHBA", "iSCSIPhysicalHBA");
    if (port_node == nullptr) return zota::status::kFailed;
    std::array<std::uint8_t, wire::kAddlAttrBytes> rec{};
    std::uint32_t s = ioctl_get_cnt_additional_attribs(get_port_number(port_node), rec, 0, 0,
                                                       protocol_of(port_node));
    if (s == kZotaStatusPortsChanged) return s;
    if (s != 0) {
        zota_set_last_status(zota::status::kAdditionalAttributes, nullptr);
        return s;
    }
    const int temperature = le::u8(rec, wire::kAddlAttrTemperature);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:KorvexOnDieTemperature is %d\n", __func__, temperature);
    // A reading of 0 is shown as "N/A"; any other value of the unsigned byte, 1 to 255, is shown
    // as a number.
    int n = temperature == 0 ? set_prop_val(adapter, "KorvexOnDieTemperature", "N/A")
                             : set_prop_val(adapter, "KorvexOnDieTemperature", "%d", temperature);
    if (n < 0) return zota::status::kFailed;
    copy_cached(property, buffer);
    return zota::status::kOk;
}

// Each handler is registered under its own function name.
void zota_register_controller_handlers() {
    zota_register_property_handler("handle_kx_controller_properties",
                                   handle_kx_controller_properties);
    zota_register_property_handler("handle_iscsi_phba_props", handle_iscsi_phba_props);
    zota_register_property_handler("handle_phba_props", handle_phba_props);
    zota_register_property_handler("handle_kx_temperature", handle_kx_temperature);
}
