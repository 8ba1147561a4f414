/*
 * Maps an adapter to a controller family by looking up its PCI device ID, taken as hexadecimal
 * text, in a table of inclusive ID ranges. get_kx_type takes the DeviceID cached in the PCI group
 * of the adapter's first iSCSI port, or else its first NIC port, and passes it to
 * kx_type_of_device_id.
 */
#include "zota/backend/adapter/controller_family.h"

#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/status.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Both first and last belong to the range.
struct IdRange {
    std::uint16_t first, last;
    std::uint32_t family;
};

// The device IDs of each family: single IDs are ranges of one.
constexpr IdRange kFamilies[] = {
    {0x0700, 0x0707, kKxTypeKx2},    {0x0708, 0x070b, kKxTypeKx2},    {0x0710, 0x0717, kKxTypeKx3},
    {0x0720, 0x0720, kKxTypeKx3},    {0x0722, 0x0722, kKxTypeKx3},    {0x0724, 0x0724, kKxTypeKx3},
    {0xe220, 0xe220, kKxTypeTamrin}, {0xe228, 0xe228, kKxTypeTamrin},
};

} // namespace

std::uint32_t kx_type_of_device_id(const char* device_id) {
    if (device_id == nullptr || *device_id == '\0') return kKxTypeUnknown;
    char* end = nullptr;
    errno = 0;
    unsigned long id = std::strtoul(device_id, &end, 16);
    // strtoul would accept a sign or skip leading spaces, so those first characters are refused.
    // E.g. "0x0721" parses, but it falls between the ranges and reads as kKxTypeOther. "0x10000"
    // is too wide for 16 bits and reads as unknown.
    if (end == device_id || *end != '\0' || errno != 0 || id > 0xFFFF || *device_id == '-' ||
        *device_id == '+' || *device_id == ' ')
        return kKxTypeUnknown;
    for (const IdRange& r : kFamilies)
        if (id >= r.first && id <= r.last) return r.family;
    return kKxTypeOther;
}

std::uint32_t get_kx_type(zota_node* adapter) {
    auto ports = zota::walk::instances(adapter, "iSCSIPhysicalHBA");
    if (ports.empty()) ports = zota::walk::instances(adapter, "NICPhysicalHBA");
    zota_node* pci = ports.empty() ? nullptr : zota::walk::child(ports.front(), "PCI");
    std::uint32_t type =
        pci ? kx_type_of_device_id(zota::walk::cached(pci, "DeviceID")) : kKxTypeUnknown;
    if (type == kKxTypeUnknown) zota_set_last_status(zota::status::kControllerType, nullptr);
    return type;
}
