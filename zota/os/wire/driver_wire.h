// Driver contract: device nodes, request numbers, and the records of the
// driver requests that are not firmware commands, plus the few payload
// fields of firmware commands that both the library and the emulator read.
//
// Shared by the library and the adapter emulator; header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zota::wire {

// ---- Device nodes (host paths, before the host root is applied) ----
inline constexpr std::string_view kIscsiNodePrefix = "/vmfs/devices/char/vmkdriver/kx2iscsi_";
inline constexpr std::string_view kNicNode = "/vmfs/devices/char/vmkdriver/kx_esx_nic";
inline constexpr std::size_t kMaxPortInstances = 128;
inline constexpr std::uint32_t kNoHandle = 0xFFFFFFFFu;

inline std::string iscsi_node(unsigned index) {
    return std::string(kIscsiNodePrefix) + std::to_string(index);
}

// ---- Request numbers ----
inline constexpr unsigned long kReqIscsiPassThrough = 0x4580; // command buffer
inline constexpr unsigned long kReqIscsiAdapterName = 1;      // host adapter name
inline constexpr unsigned long kReqNicMtu = 4;                // port request buffer
inline constexpr unsigned long kReqNicPassThrough = 5;        // NIC envelope
inline constexpr unsigned long kReqNicChipInfo = 6;           // chip information record
inline constexpr unsigned long kReqNicVirtFunctions = 7;      // port request buffer
inline constexpr unsigned long kReqNicPciConfig = 8;          // Tamrin PCI configuration read

// ---- Host adapter name (iSCSI request 1) ----
inline constexpr std::size_t kAdapterNameBytes = 64; // NUL-terminated text

// ---- Chip information record (NIC request 6) ----
inline constexpr std::size_t kChipInfoBytes = 89;
inline constexpr std::size_t kChipDeviceCount = 0;
inline constexpr std::size_t kChipDeviceStride = 11;
inline constexpr std::size_t kChipMaxDevices = 8;
inline constexpr std::size_t kChipMaxFunctions = 8;
constexpr std::size_t chip_bus(std::size_t i) {
    return 1 + kChipDeviceStride * i;
}
constexpr std::size_t chip_device(std::size_t i) {
    return 2 + kChipDeviceStride * i;
}
constexpr std::size_t chip_function_count(std::size_t i) {
    return 3 + kChipDeviceStride * i;
}
constexpr std::size_t chip_function(std::size_t i, std::size_t j) {
    return 4 + kChipDeviceStride * i + j;
}

// ---- Port request buffer (NIC requests 4 and 7) ----
inline constexpr std::size_t kPortRequestBytes = 980;
inline constexpr std::size_t kPortReqBus = 0;
inline constexpr std::size_t kPortReqDevice = 1;
inline constexpr std::size_t kPortReqFunction = 2;
inline constexpr std::size_t kPortReqAnswer = 4;
inline constexpr std::size_t kPortAnswerBytes = 976;
// Within the answer of request 4:
inline constexpr std::size_t kMtuAnsLinkDownReason = 5; // u8
inline constexpr std::size_t kMtuAnsMtu = 8;            // u16
// Within the answer of request 7:
inline constexpr std::size_t kVfAnsNumberVfs = 12; // u8

// ---- Tamrin PCI configuration request (NIC request 8), packed ----
inline constexpr std::size_t kPciConfReqBytes = 19;
inline constexpr std::size_t kPciConfBus = 0;
inline constexpr std::size_t kPciConfDevice = 1;
inline constexpr std::size_t kPciConfFunction = 2;
inline constexpr std::size_t kPciConfOffset = 3;     // u32
inline constexpr std::size_t kPciConfDataLength = 7; // u32
inline constexpr std::size_t kPciConfDataAddr = 11;  // u64 address of the caller's buffer
inline constexpr std::uint32_t kPciConfSpaceBytes = 4096;
inline constexpr std::uint32_t kTamrinLinkRegister = 164; // 0xA4

// ---- Payload fields of firmware commands that the host reads ----
// Controller attributes (subsystem 1, opcode 32, 540 bytes).
inline constexpr std::size_t kAttrBytes = 540;
inline constexpr std::size_t kAttrManufacturer = 32;
inline constexpr std::size_t kAttrSupportedModes = 64; // u32
inline constexpr std::size_t kAttrDefaultEto = 92;     // u32
inline constexpr std::size_t kAttrModel = 96;
inline constexpr std::size_t kAttrDescription = 128;
inline constexpr std::size_t kAttrDescriptionBytes = 64;
inline constexpr std::size_t kAttrSerial = 192;
inline constexpr std::size_t kAttrActiveFirmware = 256;
inline constexpr std::size_t kAttrBiosVersion = 288;
inline constexpr std::size_t kAttrBootCodeVersion = 320;
inline constexpr std::size_t kAttrDriverVersion = 352;
inline constexpr std::size_t kAttrFlashFirmware = 384;
inline constexpr std::size_t kAttrTextBytes = 32;
inline constexpr std::size_t kAttrFeatureFlags = 416;    // u32; bit 8 PHY loopback
inline constexpr std::size_t kAttrMaxCdbLength = 420;    // u16
inline constexpr std::size_t kAttrLdto = 440;            // u16
inline constexpr std::size_t kAttrIscsiVersions = 442;   // u8 min low nibble, max high
inline constexpr std::size_t kAttrFirmwareStatus = 445;  // u8
inline constexpr std::size_t kAttrLogicalHbaCount = 446; // u8
inline constexpr std::size_t kAttrPhysicalPort = 447;    // u8
inline constexpr std::size_t kAttrVendorId = 500;        // u16
inline constexpr std::size_t kAttrDeviceId = 502;        // u16
inline constexpr std::size_t kAttrSubsysVendorId = 504;  // u16
inline constexpr std::size_t kAttrSubsysDeviceId = 506;  // u16
inline constexpr std::size_t kAttrPciBus = 508;
inline constexpr std::size_t kAttrPciDevice = 509;
inline constexpr std::size_t kAttrPciFunction = 510;

// MAC query (subsystem 1, opcode 1, 8 or 72 bytes): bytes 0 and 1 select
// which address; the answer's address is at 2..7.
inline constexpr std::size_t kMacQuerySelect0 = 0;
inline constexpr std::size_t kMacQuerySelect1 = 1;
inline constexpr std::size_t kMacQueryAddress = 2;

// Domain record (subsystem 1, opcodes 43 and 44, 4 bytes): the read answers a
// u32 bit set of enabled domains; the write carries the enable flag in byte 1
// for the domain named in the command header.
inline constexpr std::size_t kDomainBits = 0;
inline constexpr std::size_t kDomainEnableFlag = 1;

// Configuration signature (subsystem 1, opcodes 78 and 79, 132 bytes).
inline constexpr std::size_t kConfigSignBytes = 132;
inline constexpr std::size_t kConfigSignValue = 0; // u32

// PCI configuration read (subsystem 1, opcode 72, 264 bytes).
inline constexpr std::size_t kPciReadBytes = 264;
inline constexpr std::size_t kPciReadOffset = 0; // u32
inline constexpr std::size_t kPciReadLength = 4; // u32
inline constexpr std::size_t kPciReadData = 8;   // up to 256 bytes
inline constexpr std::size_t kPciReadMaxData = 256;
inline constexpr std::uint32_t kPcieLinkRegister = 208; // 0xD0

// Firmware configuration (subsystem 1, opcode 58, 124 bytes).
inline constexpr std::size_t kFwConfigBytes = 124;
inline constexpr std::size_t kFwConfigAsicRevision = 4; // u32
inline constexpr std::size_t kFwConfigFlags = 120;      // u32; bit 6: no virtual functions

} // namespace zota::wire
