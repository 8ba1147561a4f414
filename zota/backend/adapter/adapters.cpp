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
#include "zota/core/unread.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/schema/builders.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>
#include <utility>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

constexpr std::size_t kVmCheckBytes = 64;

zota_node* root() {
    return get_node(0);
}

// The adapter a port belongs to: its PCI bus and device. None for a port
// whose location could not be read and that has no identified neighbour.
struct AdapterKey {
    bool known = false;
    std::uint8_t bus = 0, device = 0;
    friend bool operator==(const AdapterKey&, const AdapterKey&) = default;
};

AdapterKey key_of(wire::PciLocation at) {
    return {true, at.bus, at.device};
}

// What an iSCSI port told of itself before any port was placed.
struct PortIdentity {
    bool known = false;
    wire::PciLocation at{};
    std::uint32_t status = 0; // of the read that failed
};

// quiet: a probe of a port already known to fail, which says nothing new.
PortIdentity read_identity(std::uint32_t port, bool quiet = false) {
    std::array<std::uint8_t, wire::kAttrBytes> attrs{};
    PortIdentity id;
    id.status = ioctl_fetch_controller_attribs(port, attrs, 0, 0, wire::kProtocolIscsi);
    if (id.status != 0) {
        if (!quiet)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
                   "%s: iSCSI port %u: PCI location unreadable (status %u); the port keeps its "
                   "place as a port that could not be read\n",
                   __func__, port, id.status);
        return id;
    }
    id.known = true;
    id.at = {le::u8(attrs, wire::kAttrPciBus), le::u8(attrs, wire::kAttrPciDevice),
             le::u8(attrs, wire::kAttrPciFunction)};
    return id;
}

// The identified port an unidentified one is placed beside. The driver
// numbers an adapter's functions one after another, so the port just
// before it in that order is on its adapter (for the first ports, the
// first identified one after them). Its own place in the adapter stays its
// own: it is never left out for a neighbour to take its name.
std::optional<std::size_t> neighbour(const std::vector<PortIdentity>& ids, std::size_t i) {
    for (std::size_t j = i; j-- > 0;)
        if (ids[j].known) return j;
    for (std::size_t j = i + 1; j < ids.size(); ++j)
        if (ids[j].known) return j;
    return std::nullopt;
}

// The location a port node's PCI group holds; false when it holds none
// (a port that could not be read) or it cannot be parsed.
bool location_of(zota_node* port_node, AdapterKey& key) {
    if (zota_unread_reason(port_node) != nullptr) return false;
    zota_node* pci = zota::walk::child(port_node, "PCI");
    char b[kValueBytes], d[kValueBytes];
    if (pci == nullptr || internal_get_property(pci, "BusNumber", b) != 0 ||
        internal_get_property(pci, "DeviceNumber", d) != 0)
        return false;
    char *b_end = nullptr, *d_end = nullptr;
    const unsigned long bus = std::strtoul(b, &b_end, 16);
    const unsigned long device = std::strtoul(d, &d_end, 16);
    if (b_end == b || d_end == d || *b_end != '\0' || *d_end != '\0' || bus > 0xFF || device > 0xFF)
        return false;
    key = {true, static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device)};
    return true;
}

// The adapter already built whose ports sit at key: looked up from the first
// port of each adapter that was read, iSCSI ports first.
zota_node* adapter_at(const AdapterKey& key) {
    if (!key.known) return nullptr;
    for (zota_node* kx : zota::walk::instances(root(), "Korvex"))
        for (const char* kind : {"iSCSIPhysicalHBA", "NICPhysicalHBA"}) {
            bool decided = false;
            for (zota_node* port : zota::walk::instances(kx, kind)) {
                AdapterKey at;
                if (!location_of(port, at)) continue;
                if (at == key) return kx;
                decided = true;
                break;
            }
            if (decided) break;
        }
    return nullptr;
}

void put_instance(std::span<char> out, const zota_node* adapter) {
    if (!out.empty())
        std::snprintf(out.data(), out.size(), "%u", zota::walk::instance_number(adapter));
}

// A new adapter for a port that joins none: it carries the port's function
// and its management service is started through that port.
zota_node* new_adapter(std::uint32_t port, std::uint32_t protocol) {
    zota_node* adapter = initialize_Korvex(root(), nullptr, nullptr, nullptr);
    if (adapter == nullptr) return nullptr;
    set_protocol(zota::walk::instance_number(adapter), protocol);
    std::uint32_t s = ioctl_start_management_service(port, {}, 0, 0, protocol);
    if (s != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: management service start failed with %u\n",
               __func__, s);
    return adapter;
}

void set_location(zota_node* port_node, wire::PciLocation at) {
    if (zota_node* pci = zota::walk::child(port_node, "PCI")) {
        set_prop_val(pci, "BusNumber", "0x%x", at.bus);
        set_prop_val(pci, "DeviceNumber", "0x%x", at.device);
        set_prop_val(pci, "FunctionNumber", "0x%x", at.function);
    }
}

// Whether the NIC functions could not be listed by the last start-up; the
// next refresh then counts them again whatever the count.
bool nic_unlisted = false;

} // namespace

std::uint32_t check_for_iscsi(std::uint32_t port, std::span<char> adapter) {
    const PortIdentity id = read_identity(port);
    if (!id.known) return kAdapterLocationUnknown;
    zota_node* kx = adapter_at(key_of(id.at));
    if (kx == nullptr) return kAdapterNotFound;
    put_instance(adapter, kx);
    return kAdapterFound;
}

std::uint32_t check_for_nicphba(std::uint32_t port, std::span<char> adapter) {
    zota_node* kx = nullptr;
    if (vm_flag == 1) {
        // A guest sees the one adapter its virtual functions live on.
        auto all = zota::walk::instances(root(), "Korvex");
        if (!all.empty()) kx = all.front();
    } else if (port >= 1 && port <= zota_glob.nic_valid_hba) {
        kx = adapter_at(key_of(zota_glob.nic_port_pci[port - 1]));
    }
    if (kx == nullptr) return kAdapterNotFound;
    put_instance(adapter, kx);
    return kAdapterFound;
}

std::uint32_t ZOTA_get_all_iscsi() {
    // Every port's identity first: where a port goes and what it is called
    // must not depend on whether a neighbour could be read.
    std::vector<PortIdentity> ids(zota_glob.valid_hba);
    for (std::uint32_t port = 1; port <= zota_glob.valid_hba; ++port)
        ids[port - 1] = read_identity(port);
    // The adapters made so far by their location (an adapter's first port
    // may be one that could not be read); ports none of which could be
    // identified share one adapter, which says so.
    std::vector<std::pair<AdapterKey, zota_node*>> made;
    for (std::uint32_t port = 1; port <= zota_glob.valid_hba; ++port) {
        const PortIdentity& id = ids[port - 1];
        const std::optional<std::size_t> near = id.known ? port - 1 : neighbour(ids, port - 1);
        const AdapterKey key = near ? key_of(ids[*near].at) : AdapterKey{};
        const std::uint32_t via = near ? static_cast<std::uint32_t>(*near + 1) : port;
        auto known =
            std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == key; });
        zota_node* adapter = known != made.end() ? known->second : nullptr;
        if (adapter == nullptr) {
            adapter = new_adapter(via, wire::kProtocolIscsi);
            if (adapter != nullptr) made.emplace_back(key, adapter);
            if (adapter != nullptr && !key.known)
                zota_mark_unread(adapter, "none of its iSCSI ports could be identified");
        }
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
        if (!id.known) {
            char why[160];
            std::snprintf(why, sizeof why,
                          "iSCSI port %u: its PCI location could not be read (status %u)", port,
                          id.status);
            zota_mark_unread(phba, why);
            zota_host_state_note(ZOTA_HOST_ADAPTER_UNREADABLE, "Korvex%u/iSCSIPhysicalHBA%u: %s",
                                 zota::walk::instance_number(adapter),
                                 zota::walk::instance_number(phba), why);
            continue;
        }
        // The location as it was read, before anything else can fail: the
        // ports after this one are placed by it.
        set_location(phba, id.at);
        if (get_cntr_attribs(port, 0, 0, phba, 1, wire::kProtocolIscsi) != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: get_cntr_attribs failed\n", __func__);
            zota_host_state_note(ZOTA_HOST_ADAPTER_UNREADABLE,
                                 "Korvex%u: the controller attributes of iSCSI port %u could not "
                                 "be read",
                                 zota::walk::instance_number(adapter), port);
        }
        ZOTA_get_driver_details(phba, port, wire::kProtocolIscsi);
    }
    return 0;
}

bool zota_any_port_unidentified() {
    for (zota_node* kx : zota::walk::instances(root(), "Korvex"))
        for (zota_node* port : zota::walk::instances(kx, "iSCSIPhysicalHBA"))
            if (zota_unread_reason(port) != nullptr) return true;
    return false;
}

void zota_note_nic_unlisted(bool unlisted, const char* why) {
    nic_unlisted = unlisted;
    if (!unlisted || why == nullptr) return;
    // The NIC-only adapters would come after every adapter found through its
    // iSCSI ports: their place is at the end.
    zota_node* adapter = initialize_Korvex(root(), nullptr, nullptr, nullptr);
    if (adapter == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: NIC: failed to initialize KX node\n", __func__);
        return;
    }
    zota_mark_unread(adapter, why);
}

bool zota_nic_unlisted() {
    return nic_unlisted;
}

bool zota_unread_ports_readable() {
    for (zota_node* kx : zota::walk::instances(root(), "Korvex"))
        for (zota_node* port : zota::walk::instances(kx, "iSCSIPhysicalHBA")) {
            if (zota_unread_reason(port) == nullptr) continue;
            const std::uint32_t p = get_port_number(port);
            if (p != kZotaNoPort && read_identity(p, true).known) return true;
        }
    return false;
}

std::uint32_t ZOTA_get_all_nic() {
    for (std::uint32_t port = 1; port <= zota_glob.nic_valid_hba; ++port) {
        // The location comes from the driver's own list of NIC functions,
        // which no failed firmware command can shift.
        zota_node* adapter = nullptr;
        if (vm_flag == 1) {
            // A guest sees the one adapter its virtual functions live on.
            auto all = zota::walk::instances(root(), "Korvex");
            if (!all.empty()) adapter = all.front();
        } else {
            adapter = adapter_at(key_of(zota_glob.nic_port_pci[port - 1]));
        }
        if (adapter == nullptr) adapter = new_adapter(port, wire::kProtocolNic);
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
        // The NIC function's attributes carry no bus or device.
        set_location(nic, zota_glob.nic_port_pci[port - 1]);
        if (get_cntr_attribs(port, 0, 0, nic, 1, wire::kProtocolNic) != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: get_cntr_attribs failed\n", __func__);
            zota_host_state_note(ZOTA_HOST_ADAPTER_UNREADABLE,
                                 "Korvex%u: the controller attributes of NIC port %u could not "
                                 "be read",
                                 zota::walk::instance_number(adapter), port);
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
        for (zota_node* port : zota::walk::instances(adapter, kind))
            if (const char* v = zota::walk::cached(port, "PortNumber");
                v && std::strcmp(v, port_text) == 0 && zota_unread_reason(port) == nullptr)
                return port;
    return nullptr;
}

void set_port_bitmap() {
    for (zota_node* adapter : zota::walk::instances(root(), "Korvex")) {
        const std::uint32_t a = zota::walk::instance_number(adapter);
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
        if (s == zota::status::kVfNoPrivilege || s == zota::status::kVfUnsupported) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:ZOTA is running on VM\n", __func__);
            vm_flag = 1;
            return 0;
        }
        return s;
    }
    if (type == kKxTypeTamrin) {
        zota_node* pci = zota::walk::child(nic_node, "PCI");
        const char* id = zota::walk::cached(pci, "DeviceID");
        if (id && ::strcasecmp(id, "0xe228") == 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:ZOTA is running on VM\n", __func__);
            vm_flag = 1;
        }
    }
    return 0;
}
