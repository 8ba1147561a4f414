// Wire format of the requests that change the iSCSI function's TCP/IP stack
// and that iscsi_wire.h does not already carry: DHCP, DHCP release, VLAN and
// the constant bytes of the IP entry and ping requests. Little-endian.
//
// Shared by the library and the adapter emulator; header-only, no state.
#pragma once

#include "zota/os/wire/iscsi_wire.h"

#include <cstddef>
#include <cstdint>

namespace zota::wire {

// ---- IP entry (opcode 21): the constant bytes around the address ----
inline constexpr std::uint8_t kIpEntryKindValue = 0x28; // u8 at kIpEntryKind
inline constexpr std::size_t kIpEntryFamily = 14;       // u8 1: IPv4

// ---- Default gateway (opcode 23): u8 1 at kGwFamily, IPv4 ----
inline constexpr std::uint8_t kFamilyIpv4 = 1;

// ---- DHCP (subsystem 2, opcode 17, 16 bytes) ----
// The interface, then three words the firmware expects as they stand: the
// address source (5, DHCP) and two 1s (request the address and the gateway).
inline constexpr std::size_t kDhcpBytes = 16;
inline constexpr std::size_t kDhcpIfId = 0;    // u32
inline constexpr std::size_t kDhcpSource = 4;  // u32 5
inline constexpr std::size_t kDhcpWord8 = 8;   // u32 1
inline constexpr std::size_t kDhcpWord12 = 12; // u32 1
inline constexpr std::uint32_t kDhcpSourceValue = 5;

// ---- DHCP release (subsystem 2, opcode 18, 8 bytes) ----
inline constexpr std::size_t kDhcpReleaseBytes = 8; // interface ID, then the source

// ---- VLAN (subsystem 2, opcode 14, 8 bytes) ----
// The tag word: bits 0..11 the VLAN ID, bits 13..15 the priority; kVlanNone
// turns tagging off.
inline constexpr std::size_t kVlanSetBytes = 8;
inline constexpr std::size_t kVlanSetIfId = 0; // u32
inline constexpr std::size_t kVlanSetTag = 4;  // u16
inline constexpr std::uint32_t kVlanIdMax = 4094;
inline constexpr std::uint32_t kVlanPriorityMax = 7;

// ---- Ping (opcode 6): word 0 is 0, the address field at kPingAddress ----

} // namespace zota::wire
