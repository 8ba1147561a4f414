// Wire format of the NIC, port and DCB side's records: the firmware event
// log, vital product data, configuration erase, link and PHY records, port
// names and states, NC-SI attributes, vNIC records, the extended FAT logging
// records, the profile configuration and the older per-chip SR-IOV records,
// and the DCBX port records.
//
// Shared by the library and the adapter emulator; header-only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zota::wire {

// ---- Event log (ioctl_get_eventlog_entries; clear: 16 zero bytes) ----
inline constexpr std::size_t kEventLogBytes = 65480;
inline constexpr std::size_t kEventLogCount = 4;   // u32 entries the firmware has
inline constexpr std::size_t kEventLogEntries = 8; // entry i at 8 + 64 i
inline constexpr std::size_t kEventEntryBytes = 64;
inline constexpr std::size_t kEventCode = 0;      // u16
inline constexpr std::size_t kEventTimeStamp = 4; // u32
inline constexpr std::size_t kEventSequence = 8;  // u32
inline constexpr std::size_t kEventSeverity = 12; // u16
inline constexpr std::size_t kEventArgs = 16;     // 5 x u32, codes with a template
inline constexpr std::size_t kEventArgCount = 5;
inline constexpr std::size_t kEventText = 16; // text, codes without a template
inline constexpr std::size_t kEventTextBytes = kEventEntryBytes - kEventText;
inline constexpr std::size_t kEventClearBytes = 16;

// ---- Port VPD (ioctl_get_vpd_data): request overwritten by the answer ----
inline constexpr std::size_t kVpdBytes = 1032;
inline constexpr std::size_t kVpdSelector = 0;     // u16 PCI function or KX2 NIC port selector
inline constexpr std::size_t kVpdThroughIscsi = 2; // u8 1 iSCSI, 0 NIC
inline constexpr std::size_t kVpdDataBytes = 1024; // what the segments show

// ---- FRU VPD (ioctl_read_fruvpd_data) ----
inline constexpr std::size_t kFruVpdBytes = 1024;
inline constexpr std::size_t kFruVpdOffset = 0; // u32 offset in the FRU store
inline constexpr std::size_t kFruVpdLength = 4; // u32 bytes asked for

// ---- Configuration erase (ioctl_erase_ROM) ----
inline constexpr std::size_t kEraseBytes = 20;
inline constexpr std::size_t kEraseMarker = 0; // u32, always kEraseMarkerValue
inline constexpr std::size_t kEraseRegion = 4; // u32
inline constexpr std::uint32_t kEraseMarkerValue = 3;
inline constexpr std::uint32_t kRegionIscsi = 6;
inline constexpr std::uint32_t kRegionNic = 14;
inline constexpr std::uint32_t kRegionPortDiscovery = 15;

// ---- Link status (ioctl_get_linkstatus and its variants) ----
inline constexpr std::size_t kLinkStatusBytes = 12;
inline constexpr std::size_t kLinkActivePort = 0; // u8
inline constexpr std::size_t kLinkPortSpeed = 2;  // u8 physical port speed code
inline constexpr std::size_t kLinkSpeed = 6;      // u16 units of 10 Mb/s, 0 not reported

// ---- PHY details (ioctl_get_phy_details, ioctl_get_tamrin_phy_details) ----
inline constexpr std::size_t kPhyBytes = 24;
inline constexpr std::size_t kPhyType = 0;         // u16
inline constexpr std::size_t kPhyInterface = 2;    // u16
inline constexpr std::size_t kPhyMarker = 8;       // u16, kPhyMarkerValid when the speeds hold
inline constexpr std::size_t kPhyAnSpeeds = 12;    // u16 bits
inline constexpr std::size_t kPhyForceSpeeds = 14; // u16 bits
inline constexpr std::uint16_t kPhyMarkerValid = 0xFEEC;

// ---- Port names: 4 bytes (KX2, Tamrin) or 8 (the others, from byte 4) ----
inline constexpr std::size_t kPortNameBytes = 4;
inline constexpr std::size_t kPortNameWideBytes = 8;
inline constexpr std::size_t kPortNameWideFirst = 4;

// ---- Port state (4 bytes) ----
inline constexpr std::size_t kPortStateBytes = 4;
inline constexpr std::size_t kPortStateValue = 0;      // u32 1 enabled (Korvex)
inline constexpr std::size_t kTamrinPortState = 0;     // u8 bit 0 enabled
inline constexpr std::size_t kTamrinPortStatePort = 2; // u8 bits 0..5 physical port

// ---- Link speed (ioctl_get_link_speed) ----
inline constexpr std::size_t kLinkSpeedBytes = 4;
inline constexpr std::size_t kLinkSpeedPort = 0;      // u8 request
inline constexpr std::size_t kLinkSpeedCode = 0;      // u16 answer
inline constexpr std::size_t kLinkSpeedDacLength = 2; // u16 answer

// ---- NC-SI attributes (ioctl_get_ncsi_attributes / set: one block) ----
inline constexpr std::size_t kNcsiBytes = 72;
inline constexpr std::size_t kNcsiState = 0;     // u8 1 supported and active
inline constexpr std::size_t kNcsiHandshake = 1; // u8 0 success, 1 error
inline constexpr std::size_t kNcsiStatic = 8;
inline constexpr std::size_t kNcsiDynamic = 40;
inline constexpr std::size_t kNcsiBlockBytes = 32;
inline constexpr std::size_t kNcsiPortSwap = 4; // offsets within a block
inline constexpr std::size_t kNcsiPort0Mac = 5;
inline constexpr std::size_t kNcsiWolPort0 = 11;
inline constexpr std::size_t kNcsiPort1Mac = 12;
inline constexpr std::size_t kNcsiWolPort1 = 18;
inline constexpr std::size_t kNcsiVlan = 20; // u16
// In the controller attribute record: five u16 on KX2, text on KX3, which
// ends where the default ETO begins.
inline constexpr std::size_t kAttrNcsiVersion = 80;
inline constexpr std::size_t kAttrNcsiVersionBytes = 12;

// ---- vNIC of a function (ioctl_get_vnic_function_name / _stats) ----
inline constexpr std::size_t kVnicNameBytes = 92;
inline constexpr std::size_t kVnicEnabled = 0; // u8 1 enabled
inline constexpr std::size_t kVnicName = 4;    // text, no end mark when it fills the field
inline constexpr std::size_t kVnicNameTextBytes = 32;
inline constexpr std::size_t kVnicStatsBytes = 24;
inline constexpr std::size_t kVnicOuterVlan = 0;    // u16
inline constexpr std::size_t kVnicMinBandwidth = 2; // u16
inline constexpr std::size_t kVnicMaxBandwidth = 4; // u16

// ---- Extended FAT logging of the ARM firmware ----
// Capabilities (ioctl_get_extfat_capabilites; the set writes the same
// record back): the logging limits, then one record per module with its
// settings in each logging mode.
inline constexpr std::size_t kExtFatMaxEntries = 0;   // u8
inline constexpr std::size_t kExtFatEntrySize = 1;    // u8 bytes per log entry
inline constexpr std::size_t kExtFatLoggingType = 2;  // u8 0 synchronous, 1 asynchronous
inline constexpr std::size_t kExtFatMaxFunctions = 3; // u8
inline constexpr std::size_t kExtFatMaxPorts = 4;     // u8
inline constexpr std::size_t kExtFatModes = 5;        // u8 bit 0 UART, bit 1 RAM
inline constexpr std::size_t kExtFatModuleCount = 6;  // u8
inline constexpr std::size_t kExtFatSetFlags = 7;     // u8 in a set: kExtFatRestoreDefaults
inline constexpr std::uint8_t kExtFatRestoreDefaults = 1u << 0;
inline constexpr std::size_t kExtFatModules = 8;
inline constexpr std::size_t kExtFatModuleRoom = 64;
inline constexpr std::size_t kExtFatModuleBytes = 40;
inline constexpr std::size_t kExtFatModuleId = 0;       // u8
inline constexpr std::size_t kExtFatModuleSettings = 8; // one block per mode, UART first
inline constexpr std::size_t kExtFatSettingsBytes = 16;
inline constexpr std::size_t kExtFatPortMask = 0;     // u8
inline constexpr std::size_t kExtFatTraceLevel = 1;   // u8
inline constexpr std::size_t kExtFatFunctionMask = 8; // u64
inline constexpr std::size_t kExtFatBytes = kExtFatModules + kExtFatModuleRoom * kExtFatModuleBytes;
// String table (ioctl_read_extfat_string_table): each module's name.
inline constexpr std::size_t kExtFatStringCount = 0; // u32
inline constexpr std::size_t kExtFatStrings = 4;
inline constexpr std::size_t kExtFatStringBytes = 36;
inline constexpr std::size_t kExtFatStringId = 0;   // u32 module id
inline constexpr std::size_t kExtFatStringText = 4; // text, no end mark when it fills the field
inline constexpr std::size_t kExtFatStringTextBytes = 32;
inline constexpr std::size_t kExtFatStringTableBytes =
    kExtFatStrings + kExtFatModuleRoom * kExtFatStringBytes;
// Snapshot: configure (8 bytes) chooses where the log is taken from; the
// retrieve answers the entries taken.
inline constexpr std::size_t kExtFatSnapshotConfigBytes = 8;
inline constexpr std::size_t kExtFatSnapshotMode = 0;  // u32 0 RAM, 1 DDR, 2 FLASH
inline constexpr std::size_t kExtFatLogCount = 0;      // u32 entries
inline constexpr std::size_t kExtFatLogEntryBytes = 4; // u32 bytes per entry
inline constexpr std::size_t kExtFatLog = 8;
inline constexpr std::size_t kExtFatLogBytes = kExtFatLog + 255 * 255;

// ---- Profile configuration (NIC function) ----
inline constexpr std::size_t kProfileBytes = 64000;
inline constexpr std::size_t kProfileCount = 0;       // u32 descriptors
inline constexpr std::size_t kProfileDescriptors = 4; // one after the other
inline constexpr std::size_t kDescType = 0;           // u8
inline constexpr std::size_t kDescLength = 1;         // u8 bytes to the next descriptor
inline constexpr std::uint8_t kDescNicFunction = 80;
inline constexpr std::uint8_t kDescNicFunctionBytes = 88;
inline constexpr std::size_t kDescFlags = 3;    // u8, bits 6 and 7 cleared on a set
inline constexpr std::size_t kDescFunction = 6; // u16, low 10 bits
inline constexpr std::size_t kDescSriov = 12;   // u8 0 disabled, 1 enabled
inline constexpr std::size_t kDescNicTail = 13; // u8 255 on a set
inline constexpr std::uint16_t kDescFunctionMask = 0x3FF;
inline constexpr std::size_t kProfileSetCount = 4; // u32 1 in a set request
inline constexpr std::size_t kProfileSetFirst = 8;

// ---- KX3 configuration (ioctl_get_kx_conf_V1 / set) ----
inline constexpr std::size_t kKxConfBytes = 1092;
inline constexpr std::size_t kKxConfCount = 0; // u32 records
inline constexpr std::size_t kKxConfRecords = 4;
inline constexpr std::size_t kKxConfRecordBytes = 68;
inline constexpr std::size_t kKxConfKind = 0;     // u8 0 PCI function
inline constexpr std::size_t kKxConfFunction = 4; // u8
inline constexpr std::size_t kKxConfSub0 = 5;     // u8, 0 for the function's own record
inline constexpr std::size_t kKxConfSub1 = 6;     // u8, likewise
inline constexpr std::size_t kKxConfSriov = 12;   // u8 0, 1, 255 not applicable

// ---- Tamrin common profile ----
inline constexpr std::size_t kCommonProfileSelect = 1; // u8 bits 0..1 = 2 to read
inline constexpr std::uint8_t kCommonProfileSelectRead = 2;
inline constexpr std::uint32_t kCommonProfileMaxCount = 512;
inline constexpr std::size_t kCommonDescBytes = 72;
inline constexpr std::uint8_t kCommonDescPciFunction = 64;
inline constexpr std::size_t kCommonDescFunction = 6; // u16 low 10 bits
inline constexpr std::size_t kCommonDescSriov = 12;
inline constexpr std::size_t kCommonDescState = 13; // 1 active
inline constexpr std::size_t kCommonDescKind = 14;  // 1 physical function
inline constexpr std::size_t kCommonDescVfs = 16;   // u16 on a set
inline constexpr std::size_t kCommonDescTail = 20;
inline constexpr std::size_t kCommonSetBytes = 2888;

// ---- DCBX configuration of a port (ioctl_get_dcbx_cfg_params) ----
// The port variables, then each feature's administrator, peer and
// operational settings, then the application TLVs of all three in turn.
inline constexpr std::size_t kDcbxBytes = 312;
inline constexpr std::size_t kDcbxState = 0;       // u8 1 enabled
inline constexpr std::size_t kDcbxMode = 1;        // u8 0 CEE, 1 CIN
inline constexpr std::size_t kDcbxOperVersion = 2; // u8
inline constexpr std::size_t kDcbxMaxVersion = 3;  // u8
inline constexpr std::size_t kDcbxCounters = 4;    // 7 x u32: sequence, ack, peer sequence,
                                                   // peer ack, PFC, PG and App feature sequence
inline constexpr std::size_t kDcbxCounterCount = 7;
// Settings flags of every feature block.
inline constexpr std::uint8_t kDcbxAdvertise = 1u << 0;
inline constexpr std::uint8_t kDcbxEnabled = 1u << 1;
inline constexpr std::uint8_t kDcbxWilling = 1u << 2;
inline constexpr std::uint8_t kDcbxError = 1u << 3;
inline constexpr std::uint8_t kDcbxOperational = 1u << 4;
inline constexpr std::uint8_t kDcbxSynced = 1u << 5;
// PFC: flags and priority bitmap for administrator, peer, operational.
inline constexpr std::size_t kDcbxPfc = 32; // 3 x (u8 flags, u8 bitmap)
// Priority groups: flags, groups supported, 8 bandwidths, 8 membership
// bitmaps, for administrator, peer, operational.
inline constexpr std::size_t kDcbxPg = 40;
inline constexpr std::size_t kDcbxPgBytes = 18;
inline constexpr std::size_t kDcbxPgNum = 1;
inline constexpr std::size_t kDcbxPgBandwidth = 2;
inline constexpr std::size_t kDcbxPgMembers = 10;
inline constexpr std::size_t kDcbxPgCount = 8;
// Application TLVs: three flags, three counts, then the entries.
inline constexpr std::size_t kDcbxAppFlags = 96;  // 3 x u8
inline constexpr std::size_t kDcbxAppCounts = 99; // 3 x u8
inline constexpr std::size_t kDcbxApps = 104;
inline constexpr std::size_t kDcbxAppBytes = 12;
inline constexpr std::size_t kDcbxAppSelector = 0; // u8
inline constexpr std::size_t kDcbxAppBitmap = 1;   // u8
inline constexpr std::size_t kDcbxAppProtocol = 4; // u32
inline constexpr std::size_t kDcbxAppOui = 8;      // u32, low 24 bits
inline constexpr std::size_t kDcbxAppRoom = (kDcbxBytes - kDcbxApps) / kDcbxAppBytes;

} // namespace zota::wire
