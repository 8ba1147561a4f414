// The controller family of an adapter, from its PCI device ID.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

inline constexpr std::uint32_t kKxTypeUnknown = 1; // no readable device ID
inline constexpr std::uint32_t kKxTypeKx2 = 2;
inline constexpr std::uint32_t kKxTypeKx3 = 3;
inline constexpr std::uint32_t kKxTypeTamrin = 4;
inline constexpr std::uint32_t kKxTypeOther = 6;

// The family of the device ID (hexadecimal text, "0x" optional); 1 when the
// text is not hexadecimal to its end.
std::uint32_t kx_type_of_device_id(const char* device_id);
// The family of an adapter node, from the PCI DeviceID of its first
// iSCSIPhysicalHBA (or else its first NICPhysicalHBA). 1, with status 162
// recorded, when there is no such port, PCI group or readable ID.
std::uint32_t get_kx_type(zota_node* adapter);
