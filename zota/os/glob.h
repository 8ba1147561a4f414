// Process-wide adapter tables that the driver I/O layer fills and reads.
//
// The back end's start-up fills them through the enumeration functions and
// reads them when it builds the hierarchy; the transport picks handles and
// PCI locations from them. Handles are driver handles (file descriptors or
// emulator connections); kNoHandle marks an empty slot.
#pragma once

#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"

#include <array>
#include <cstdint>

inline constexpr std::size_t kZotaMaxAdapters = 16;
inline constexpr std::size_t kZotaMaxPortsPerAdapter = 4;
inline constexpr std::size_t kZotaIfNameBytes = 256;
inline constexpr std::size_t kZotaIfNameMax = 9; // characters kept of a host interface name
inline constexpr std::uint32_t kZotaAllPorts = 0xFFFFFFFFu;

struct zota_glob_t {
    std::uint32_t nic_valid_hba = 0;
    std::uint32_t valid_hba = 0;
    std::array<std::uint32_t, zota::wire::kMaxPortInstances> port_instances;
    std::array<std::uint32_t, zota::wire::kMaxPortInstances> nic_port_instances;
    std::array<zota::wire::PciLocation, zota::wire::kMaxPortInstances> nic_port_pci{};
    std::array<std::uint8_t, zota::wire::kMaxPortInstances> nic_lhba{}; // nic_valid_lhba per port
    std::array<std::array<std::uint8_t, kZotaMaxPortsPerAdapter>, kZotaMaxAdapters> port_bitmap{};
    std::array<std::uint8_t, kZotaMaxAdapters> protocol_mask{};
    std::array<std::array<char, kZotaIfNameBytes>, zota::wire::kMaxPortInstances> nic_ifname{};

    zota_glob_t() {
        port_instances.fill(zota::wire::kNoHandle);
        nic_port_instances.fill(zota::wire::kNoHandle);
    }
};

struct zota_timer_t {
    long seconds = 0;
    long microseconds = 0;
};

extern zota_glob_t zota_glob;
extern std::array<zota_timer_t, kZotaMaxAdapters> zota_glob_timer;
extern int vm_flag;

// Marks a function (1 iSCSI, 2 NIC, 3 FCoE) present on an adapter.
void set_protocol(std::uint32_t adapter, std::uint32_t protocol);
// The adapter's preferred function: 1 when it has an iSCSI function, else 2
// for NIC, else 3 for FCoE, else 4 (none).
std::uint32_t get_the_protocol(std::uint32_t adapter);
