#include "zota/backend/adapter/adapters.h"

#include "common/le.h"
#include "zota/backend/adapter/controller_attributes.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/adapter/port_facts.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/host_state.h"
#include "zota/core/property.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/schema/builders.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace wire = zx::wire;
namespace le = zx::le;

namespace {

constexpr std::size_t kPciText = 16;
constexpr std::size_t kVmCheckBytes = 64;

using PciText = std::array<char, kPciText>;

zota_node* root() {
    return get_node(0);
}

// Does the port node's PCI group hold this bus and device? -1 when its
// values cannot be read.
int same_location(zota_node* port_node, const PciText& bus, const PciText& device) {
    zota_node* pci = zx::walk::child(port_node, "PCI");
    if (pci == nullptr) return -1;
    char b[kValueBytes], d[kValueBytes];
    if (internal_get_property(pci, "BusNumber", b) != 0 ||
        internal_get_property(pci, "DeviceNumber", d) != 0)
        return -1;
    return ::strcasecmp(b, bus.data()) == 0 && ::strcasecmp(d, device.data()) == 0 ? 1 : 0;
}

void put_instance(std::span<char> out, const zota_node* adapter) {
    if (!out.empty())
        std::snprintf(out.data(), out.size(), "%u", zx::walk::instance_number(adapter));
}

// The adapter node named by check_for_*'s text; null if it has gone.
zota_node* adapter_named(const char* instance) {
    char name[kNameBytes];
    std::snprintf(name, sizeof name, "Korvex%s", instance);
    return internal_get_node(root(), name, NODE_GROUP);
}

// A new adapter for a port that joins none: it carries the port's function
// and its management service is started through that port.
zota_node* new_adapter(std::uint32_t port, std::uint32_t protocol) {
    zota_node* adapter = initialize_Korvex(root(), nullptr, nullptr, nullptr);
    if (adapter == nullptr) return nullptr;
    set_protocol(zx::walk::instance_number(adapter), protocol);
    std::uint32_t s = ioctl_start_management_service(port, {}, 0, 0, protocol);
    if (s != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: management service start failed with %u\n",
               __func__, s);
    return adapter;
}

} // namespace

std::uint32_t check_for_iscsi(std::uint32_t port, std::span<char> adapter) {
    PciText bus{}, device{}, function{};
    if (ZOTA_get_pci_bdf(port, bus, device, function, wire::kProtocolIscsi) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no PCI location for iSCSI port %u\n", __func__,
               port);
        return kAdapterLocationUnknown;
    }
    for (zota_node* kx : zx::walk::instances(root(), "Korvex")) {
        auto ports = zx::walk::instances(kx, "iSCSIPhysicalHBA");
        if (ports.empty()) break;
        int same = same_location(ports.front(), bus, device);
        if (same < 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed at getting props\n", __func__);
            break;
        }
        if (same == 1) {
            put_instance(adapter, kx);
            return kAdapterFound;
        }
    }
    return kAdapterNotFound;
}

std::uint32_t check_for_nicphba(std::uint32_t port, std::span<char> adapter) {
    PciText bus{}, device{}, function{};
    if (ZOTA_get_pci_bdf(port, bus, device, function, wire::kProtocolNic) != 0) {
        std::snprintf(bus.data(), bus.size(), "0");
        std::snprintf(device.data(), device.size(), "0");
    }
    for (zota_node* kx : zx::walk::instances(root(), "Korvex")) {
        // A guest sees the one adapter its virtual functions live on.
        if (vm_flag == 1) {
            put_instance(adapter, kx);
            return kAdapterFound;
        }
        auto ports = zx::walk::instances(kx, "iSCSIPhysicalHBA");
        if (ports.empty()) ports = zx::walk::instances(kx, "NICPhysicalHBA");
        if (ports.empty()) break;
        int same = same_location(ports.front(), bus, device);
        if (same < 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed at getting props\n", __func__);
            break;
        }
        if (same == 1) {
            put_instance(adapter, kx);
            return kAdapterFound;
        }
    }
    return kAdapterNotFound;
}

std::uint32_t ZOTA_get_all_iscsi() {
    for (std::uint32_t port = 1; port <= zota_glob.valid_hba; ++port) {
        char instance[16] = {};
        std::uint32_t found = check_for_iscsi(port, instance);
        if (found == kAdapterLocationUnknown) {
            zota_host_state_note(ZOTA_HOST_ADAPTER_UNREADABLE,
                                 "iSCSI port %u: its PCI location could not be read", port);
            continue;
        }
        zota_node* adapter = found == kAdapterFound ? adapter_named(instance)
                                                    : new_adapter(port, wire::kProtocolIscsi);
        if (adapter == nullptr) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: ISCSI: failed to initialize KX node\n",
                   __func__);
            continue;
        }
        zota_node* phba = initialize_iSCSIPhysicalHBA(adapter, nullptr, nullptr, nullptr);
        if (phba == nullptr || !zota_set_port_record(phba, port)) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "iscsi PhysicalHBA failure\n");
            continue;
        }
        if (get_cntr_attribs(port, 0, 0, phba, 1, wire::kProtocolIscsi) != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: get_cntr_attribs failed\n", __func__);
            zota_host_state_note(ZOTA_HOST_ADAPTER_UNREADABLE,
                                 "Korvex%u: the controller attributes of iSCSI port %u could not "
                                 "be read",
                                 zx::walk::instance_number(adapter), port);
        }
        ZOTA_get_driver_details(phba, port, wire::kProtocolIscsi);
    }
    return 0;
}

std::uint32_t ZOTA_get_all_nic() {
    for (std::uint32_t port = 1; port <= zota_glob.nic_valid_hba; ++port) {
        char instance[16] = {};
        zota_node* adapter = check_for_nicphba(port, instance) == kAdapterFound
                                 ? adapter_named(instance)
                                 : new_adapter(port, wire::kProtocolNic);
        if (adapter == nullptr) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: NIC: failed to initialize KX node\n",
                   __func__);
            continue;
        }
        zota_node* nic = initialize_NICPhysicalHBA(adapter, nullptr, nullptr, nullptr);
        if (nic == nullptr || !zota_set_port_record(nic, port)) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "nic PhysicalHBA failure\n");
            continue;
        }
        // The PCI location as the chip information reported it; the NIC
        // function's attributes carry no bus or device.
        if (zota_node* pci = zx::walk::child(nic, "PCI")) {
            const wire::PciLocation at = zota_glob.nic_port_pci[port - 1];
            set_prop_val(pci, "BusNumber", "0x%x", at.bus);
            set_prop_val(pci, "DeviceNumber", "0x%x", at.device);
            set_prop_val(pci, "FunctionNumber", "0x%x", at.function);
        }
        if (get_cntr_attribs(port, 0, 0, nic, 1, wire::kProtocolNic) != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: get_cntr_attribs failed\n", __func__);
            zota_host_state_note(ZOTA_HOST_ADAPTER_UNREADABLE,
                                 "Korvex%u: the controller attributes of NIC port %u could not "
                                 "be read",
                                 zx::walk::instance_number(adapter), port);
        }
        ZOTA_update_nicphba(nic, port);
        ZOTA_update_nic_ifname(nic, port);
        std::uint32_t vfs = 0;
        if (ZOTA_Get_VF_Info(port, &vfs, 1, nic) == 0)
            zota_glob.nic_lhba[port - 1] = static_cast<std::uint8_t>(vfs);
        ZOTA_get_nic_mtusize(nic, port);
        ZOTA_get_nic_macaddress(nic, nullptr);
        ZOTA_check_for_vm(port, nic, adapter);
        set_prop_val(nic, "IsVF", "%s", vm_flag == 1 ? "True" : "False");
    }
    return 0;
}

zota_node* get_valid_phba(zota_node* adapter, const char* port_text) {
    for (const char* kind : {"NICPhysicalHBA", "iSCSIPhysicalHBA"})
        for (zota_node* port : zx::walk::instances(adapter, kind))
            if (const char* v = zx::walk::cached(port, "PortNumber");
                v && std::strcmp(v, port_text) == 0)
                return port;
    return nullptr;
}

void set_port_bitmap() {
    for (zota_node* adapter : zx::walk::instances(root(), "Korvex")) {
        const std::uint32_t a = zx::walk::instance_number(adapter);
        if (a >= kZotaMaxAdapters) continue;
        for (std::uint32_t p = 0; p < kZotaMaxPortsPerAdapter; ++p) {
            char text[4];
            std::snprintf(text, sizeof text, "%u", p);
            const zota_node* port = get_valid_phba(adapter, text);
            std::uint8_t bit = 0x4;
            if (port && ::strcasecmp(port->name, "iSCSIPhysicalHBA") == 0)
                bit = 0x1;
            else if (port && ::strcasecmp(port->name, "NICPhysicalHBA") == 0)
                bit = 0x2;
            zota_glob.port_bitmap[a][p] |= bit;
        }
    }
}

std::uint32_t get_port_bitmap(std::uint32_t adapter, std::uint32_t port) {
    if (adapter >= kZotaMaxAdapters || port >= kZotaMaxPortsPerAdapter) return kPortOther;
    const std::uint8_t bits = zota_glob.port_bitmap[adapter][port];
    if (bits & 0x1) return kPortIscsi;
    if (bits & 0x2) return kPortNic;
    return kPortOther;
}

std::uint32_t ZOTA_check_for_vm(std::uint32_t nic_port, zota_node* nic_node, zota_node* adapter) {
    const std::uint32_t type = get_kx_type(adapter);
    if (type == kKxTypeKx3) {
        std::array<std::uint8_t, wire::kPciReadBytes> read{};
        le::put_u32(read, wire::kPciReadOffset, 0);
        le::put_u32(read, wire::kPciReadLength, kVmCheckBytes);
        std::uint32_t s = ioctl_read_pci_conf(nic_port, read, 0, get_phba_port_number(nic_node),
                                              wire::kProtocolNic);
        if (s == zx::status::kVfNoPrivilege || s == zx::status::kVfUnsupported) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:ZOTA is running on VM\n", __func__);
            vm_flag = 1;
            return 0;
        }
        return s;
    }
    if (type == kKxTypeTamrin) {
        zota_node* pci = zx::walk::child(nic_node, "PCI");
        const char* id = zx::walk::cached(pci, "DeviceID");
        if (id && ::strcasecmp(id, "0xe228") == 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:ZOTA is running on VM\n", __func__);
            vm_flag = 1;
        }
    }
    return 0;
}
