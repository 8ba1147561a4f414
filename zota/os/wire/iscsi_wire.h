// Wire format of the iSCSI function's firmware records: what the back end
// reads and writes through the command catalogue, and what the adapter
// emulator answers. Every record is little-endian unless a field says
// otherwise; IPv4 addresses are 4 bytes in network order ("%d.%d.%d.%d" of
// bytes 0..3).
//
// Where the firmware's layout is ours to choose (record sizes reported by the
// size queries, entries that no reader names), the choice is written down
// here, next to the record, so the back end and the emulator agree on it.
//
// The controller attribute record (540 bytes), the MAC query, the domain
// record and the configuration signature are in driver_wire.h, which the
// port facts share; this header includes it.
//
// Shared by the library and the adapter emulator; header-only, no state.
#pragma once

#include "common/le.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zota::wire {

// ---- Common pieces ----
using Ipv4 = std::array<std::uint8_t, 4>;

inline Ipv4 get_ipv4(std::span<const std::uint8_t> b, std::size_t off) {
    return {b[off], b[off + 1], b[off + 2], b[off + 3]};
}
inline void put_ipv4(std::span<std::uint8_t> b, std::size_t off, const Ipv4& a) {
    for (std::size_t i = 0; i < a.size(); ++i)
        b[off + i] = a[i];
}
// A 16-byte address field of the TCP/IP requests: the IPv4 address in the
// first 4 bytes, the rest zero.
inline constexpr std::size_t kAddrFieldBytes = 16;

// Every list that the firmware answers into a host buffer of this size
// (target IDs, session IDs, session statistics, route table).
inline constexpr std::size_t kListBufferBytes = 64000;

// iSCSI names and aliases as the firmware keeps them.
inline constexpr std::size_t kIscsiNameBytes = 224;
inline constexpr std::size_t kIscsiAliasBytes = 32;

// Configuration signature value once the host has changed the configuration.
inline constexpr std::uint32_t kConfigSignChanged = 3;
inline constexpr std::uint32_t kConfigSignErased = 0;

// ---- Additional controller attributes (subsystem 1, opcode 121) ----
inline constexpr std::size_t kAddlAttrBytes = 612;
inline constexpr std::size_t kAddlAttrTemperature = 4; // u8 degrees Celsius, 0 = not reported

// ---- Domain enable request (subsystem 1, opcode 43) and read (44) ----
inline constexpr std::size_t kDomainBytes = 4;

// ---- Initiator name record (subsystem 6, opcodes 6 read and 7 write, 260 bytes) ----
inline constexpr std::size_t kNameRecBytes = 260;
inline constexpr std::size_t kNameRecFlags = 0; // u16; bit 0 cleared by the host on every request
inline constexpr std::uint16_t kNameRecFlagBit0 = 0x0001;
inline constexpr std::size_t kNameRecName = 4;    // 224 bytes
inline constexpr std::size_t kNameRecAlias = 228; // 32 bytes

// ---- Login options block (600 bytes) ----
// Bytes 0..19 are the session part, 20..599 the connection part. Firmware
// records carry the session part alone (20 bytes) and the connection part
// alone (580 bytes): the kConnOpt* offsets below are relative to the
// connection part, i.e. the block offset minus 20. The second segment
// length word holds the send length (what the peer declared it can receive)
// in negotiated connection records and is passed through in blocks we write.
inline constexpr std::size_t kLoginOptsBytes = 600;
inline constexpr std::size_t kSessOptsBytes = 20;
inline constexpr std::size_t kConnOptsBytes = 580;
inline constexpr std::size_t kLoginOptsConnPart = 20; // block offset of the connection part

inline constexpr std::size_t kSessOptBits = 0; // u8
inline constexpr std::uint8_t kSessOptInitialR2T = 0x01;
inline constexpr std::uint8_t kSessOptImmediateData = 0x02;
inline constexpr std::uint8_t kSessOptDataPduInOrder = 0x04;
inline constexpr std::uint8_t kSessOptDataSequenceInOrder = 0x08;
inline constexpr std::size_t kSessOptErrorRecoveryLevel = 1;  // u8
inline constexpr std::size_t kSessOptFirstBurstLength = 4;    // u32
inline constexpr std::size_t kSessOptMaxBurstLength = 8;      // u32
inline constexpr std::size_t kSessOptMaxConnections = 12;     // u16
inline constexpr std::size_t kSessOptMaxOutstandingR2T = 14;  // u16
inline constexpr std::size_t kSessOptDefaultTime2Wait = 16;   // u16
inline constexpr std::size_t kSessOptDefaultTime2Retain = 18; // u16

inline constexpr std::size_t kConnOptReserved = 0;               // u8, passed through
inline constexpr std::size_t kConnOptHeaderDigest = 1;           // u8, 1 = CRC32C
inline constexpr std::size_t kConnOptDataDigest = 2;             // u8, 1 = CRC32C
inline constexpr std::size_t kConnOptMaxRecvDataSegment = 4;     // u32
inline constexpr std::size_t kConnOptSecondSegmentLength = 8;    // u32, negotiated send length
inline constexpr std::size_t kConnOptTcpMss = 12;                // u32
inline constexpr std::size_t kConnOptTcpWindowSize = 16;         // u32
inline constexpr std::size_t kConnOptChapInUse = 20;             // u8, 1 = CHAP
inline constexpr std::size_t kConnOptMutualChap = 24;            // u32, 1 = mutual
inline constexpr std::size_t kConnOptInitiatorChapName = 28;     // 256 bytes
inline constexpr std::size_t kConnOptInitiatorSecret = 284;      // 16 bytes, text or binary
inline constexpr std::size_t kConnOptTargetChapName = 300;       // 256 bytes
inline constexpr std::size_t kConnOptTargetSecret = 556;         // 16 bytes
inline constexpr std::size_t kConnOptInitiatorChapNameLen = 572; // u16
inline constexpr std::size_t kConnOptInitiatorSecretLen = 574;   // u16 bytes
inline constexpr std::size_t kConnOptTargetChapNameLen = 576;    // u16
inline constexpr std::size_t kConnOptTargetSecretLen = 578;      // u16 bytes
inline constexpr std::size_t kChapNameBytes = 256;
inline constexpr std::size_t kChapSecretBytes = 16;
inline constexpr std::uint8_t kDigestCrc32c = 1;

// Block offset of a connection-part field.
constexpr std::size_t login_opts_conn(std::size_t conn_field) {
    return kLoginOptsConnPart + conn_field;
}

// ---- Discovery parameters (subsystem 2, opcodes 28 read and 29 write, 888 bytes) ----
inline constexpr std::size_t kDiscBytes = 888;
inline constexpr std::size_t kDiscFlags = 544; // u32
inline constexpr std::uint32_t kDiscIsnsEnabled = 1u << 0;
inline constexpr std::uint32_t kDiscIsnsStatic = 1u << 4;
inline constexpr std::uint32_t kDiscIsnsDhcp = 1u << 6;
inline constexpr std::size_t kDiscInitiatorName = 548; // 224 bytes
inline constexpr std::size_t kDiscIsnsCount = 772;     // u32 number of iSNS servers
inline constexpr std::size_t kDiscIsnsEntries = 776;
inline constexpr std::size_t kDiscIsnsEntryBytes = 28;
// The record ends after four server entries.
inline constexpr std::size_t kDiscIsnsMaxServers =
    (kDiscBytes - kDiscIsnsEntries) / kDiscIsnsEntryBytes;
inline constexpr std::size_t kIsnsEntAddrType = 3; // u8, 1 = IPv4
inline constexpr std::size_t kIsnsEntAddress = 4;  // IPv4
inline constexpr std::size_t kIsnsEntPort = 24;    // u16
inline constexpr std::uint8_t kIsnsAddrTypeIpv4 = 1;
inline constexpr std::uint16_t kIsnsDefaultPort = 3205;
constexpr std::size_t isns_entry(std::size_t i) {
    return kDiscIsnsEntries + kDiscIsnsEntryBytes * i;
}
// Where the back end reads the configured server: entry 0.
inline constexpr std::size_t kDiscIsnsAddress = isns_entry(0) + kIsnsEntAddress; // 780
inline constexpr std::size_t kDiscIsnsPort = isns_entry(0) + kIsnsEntPort;       // 800

// ---- Target ID list (subsystem 6, opcode 30; size query 12 bytes) ----
// Request: word 0 the discovered flag, word 1 with bits 1..3 set (passed to
// the firmware unchanged). Answer: word 0 the count, the ID of entry i at
// 4 + 8i (the second word of an entry is reserved).
inline constexpr std::size_t kTgtIdSizeQueryBytes = 12;
inline constexpr std::size_t kTgtIdReqDiscovered = 0;  // u32
inline constexpr std::size_t kTgtIdReqSelect = 4;      // u32
inline constexpr std::uint32_t kTgtIdSelectAll = 0x0E; // bits 1, 2 and 3
inline constexpr std::size_t kTgtIdCount = 0;          // u32
inline constexpr std::size_t kTgtIdEntries = 4;
inline constexpr std::size_t kTgtIdEntryBytes = 8;
constexpr std::size_t target_id_at(std::size_t i) {
    return kTgtIdEntries + kTgtIdEntryBytes * i;
}
constexpr std::size_t target_id_list_bytes(std::size_t n) {
    return kTgtIdEntries + kTgtIdEntryBytes * n;
}
inline constexpr std::size_t kTgtIdMax = (kListBufferBytes - kTgtIdEntries) / kTgtIdEntryBytes;

// ---- Target record (subsystem 6, opcode 32; size query 816 bytes, word 0 the ID) ----
inline constexpr std::size_t kTgtSizeQueryBytes = 816;
inline constexpr std::size_t kTgtId = 0;           // u32
inline constexpr std::size_t kTgtName = 4;         // 224 bytes
inline constexpr std::size_t kTgtAlias = 228;      // 32 bytes
inline constexpr std::size_t kTgtGroupCount = 260; // u32
inline constexpr std::size_t kTgtGroups = 264;
inline constexpr std::size_t kTgtGroupBytes = 552;
inline constexpr std::size_t kTgtPortalBytes = 548;
inline constexpr std::size_t kTgtGrpTag = 0;         // u16, relative to the group
inline constexpr std::size_t kTgtGrpPortalCount = 2; // u16
inline constexpr std::size_t kTgtPortalAddress = 8;  // IPv4, relative to the group, + 548p
inline constexpr std::size_t kTgtPortalPort = 28;    // u16, relative to the group, + 548p
// Portals of a group are 548 bytes apart while groups are 552 bytes apart,
// so a group's third portal would land on the next group's header: the
// firmware reports at most two portals a group. A record is sized to its
// last field: all groups, and a second portal of the last group when it has
// one.
inline constexpr std::size_t kTgtMaxPortalsPerGroup = 2;
// A record must fit a 16-bit framed command buffer.
inline constexpr std::size_t kTgtMaxGroups =
    (kMaxCommandBytes - 16 - kTgtGroups - 28) / kTgtGroupBytes;
constexpr std::size_t target_group(std::size_t g) {
    return kTgtGroups + kTgtGroupBytes * g;
}
constexpr std::size_t target_portal_address(std::size_t g, std::size_t p) {
    return target_group(g) + kTgtPortalAddress + kTgtPortalBytes * p; // 272 + 552g + 548p
}
constexpr std::size_t target_portal_port(std::size_t g, std::size_t p) {
    return target_group(g) + kTgtPortalPort + kTgtPortalBytes * p; // 292 + 552g + 548p
}
constexpr std::size_t target_record_bytes(std::size_t groups, std::size_t last_group_portals) {
    std::size_t end = target_group(groups);
    if (groups > 0 && last_group_portals > 1) {
        std::size_t second = target_portal_port(groups - 1, last_group_portals - 1) + 2;
        end = second > end ? second : end;
    }
    return end < kTgtSizeQueryBytes ? kTgtSizeQueryBytes : end;
}

// ---- Active session ID list (subsystem 6, opcode 29; size query 12 bytes) ----
// Request byte 0: the host always sends bits 6 and 7 set (0xC0), which asks
// for every session of the logical HBA whatever its state; with any other
// value the firmware lists the open sessions only. Answer: word 0 the count,
// word 1 reserved, handle i at 8 + 4i.
inline constexpr std::size_t kSsnIdSizeQueryBytes = 12;
inline constexpr std::size_t kSsnIdReqSelect = 0; // u8
inline constexpr std::uint8_t kSsnIdSelectAll = 0xC0;
inline constexpr std::size_t kSsnIdCount = 0; // u32
inline constexpr std::size_t kSsnIdEntries = 8;
inline constexpr std::size_t kSsnIdEntryBytes = 4;
constexpr std::size_t session_id_at(std::size_t i) {
    return kSsnIdEntries + kSsnIdEntryBytes * i;
}
constexpr std::size_t session_id_list_bytes(std::size_t n) {
    return kSsnIdEntries + kSsnIdEntryBytes * n;
}
inline constexpr std::size_t kSsnIdMax = (kListBufferBytes - kSsnIdEntries) / kSsnIdEntryBytes;

// ---- Session record (subsystem 6, opcode 14; size query 1164 bytes) ----
// The request's word 0 is the session handle. The size query's own buffer
// holds the fixed part and one connection entry.
inline constexpr std::size_t kSsnSizeQueryBytes = 1164;
inline constexpr std::size_t kSsnHandle = 0; // u32
inline constexpr std::size_t kSsnState = 4;  // u32 state bits
inline constexpr std::size_t kSsnIsid = 8;   // 6 bytes
inline constexpr std::size_t kIsidBytes = 6;
inline constexpr std::size_t kSsnIsidQualifier = 12; // ISID bytes 4..5, big-endian
inline constexpr std::size_t kSsnTsih = 14;          // u16
inline constexpr std::size_t kSsnFlags = 16;         // u32
inline constexpr std::uint32_t kSsnFlagNotPersistent = 1u << 0;
inline constexpr std::uint32_t kSsnFlagBoot = 1u << 8;
inline constexpr std::size_t kSsnConnCount = 20;      // u16
inline constexpr std::size_t kSsnTargetName = 24;     // 224 bytes
inline constexpr std::size_t kSsnInitiatorName = 248; // 224 bytes
inline constexpr std::size_t kSsnOptions = 472;       // session part of the login options (20)
inline constexpr std::size_t kSsnConnections = 492;
inline constexpr std::size_t kSsnConnBytes = 672;
constexpr std::size_t session_conn(std::size_t c) {
    return kSsnConnections + kSsnConnBytes * c;
}
constexpr std::size_t session_record_bytes(std::size_t connections) {
    return kSsnConnections + kSsnConnBytes * connections;
}
// The host's session records are read into a 16-bit framed buffer: at most
// this many connection entries fit.
inline constexpr std::size_t kSsnMaxConnections =
    (kMaxCommandBytes - 16 - kSsnConnections) / kSsnConnBytes;

// Session state bits; the state text is the first of these that is set.
inline constexpr std::uint32_t kSsnStateOpen = 1u << 0;
inline constexpr std::uint32_t kSsnStateLoginInProgress = 1u << 1;
inline constexpr std::uint32_t kSsnStateClosed = 1u << 5;
inline constexpr std::uint32_t kSsnStateRecovery = 1u << 6 | 1u << 12; // either bit
inline constexpr std::uint32_t kSsnStateLoginFailed = 1u << 8;
inline constexpr std::uint32_t kSsnStateLogoutFailed = 1u << 11;
inline constexpr std::uint32_t kSsnStateDeleted = 1u << 13;

// Connection entry, relative to its start.
inline constexpr std::size_t kConnId = 0;    // u32
inline constexpr std::size_t kConnState = 4; // u32
inline constexpr std::uint32_t kConnStateLoggedIn = 1u << 0;
inline constexpr std::uint32_t kConnStateRedirected = 1u << 2;
inline constexpr std::size_t kConnSourcePort = 8;       // u16
inline constexpr std::size_t kConnDestPort = 10;        // u16
inline constexpr std::size_t kConnRedirectPort = 12;    // u16
inline constexpr std::size_t kConnIscsiCid = 14;        // u16
inline constexpr std::size_t kConnSourceAddress = 24;   // IPv4
inline constexpr std::size_t kConnDestAddress = 48;     // IPv4
inline constexpr std::size_t kConnRedirectAddress = 72; // IPv4
inline constexpr std::size_t kConnOptions = 92; // connection part of the login options (580)
static_assert(kConnOptions + kConnOptsBytes == kSsnConnBytes);

// The ISID qualifier: big-endian in ISID bytes 4 and 5.
inline std::uint16_t get_isid_qualifier(std::span<const std::uint8_t> rec) {
    return static_cast<std::uint16_t>(rec[kSsnIsidQualifier] << 8 | rec[kSsnIsidQualifier + 1]);
}
inline void put_isid_qualifier(std::span<std::uint8_t> rec, std::uint16_t q) {
    rec[kSsnIsidQualifier] = static_cast<std::uint8_t>(q >> 8);
    rec[kSsnIsidQualifier + 1] = static_cast<std::uint8_t>(q);
}

// ---- Session configuration (subsystem 6, opcode 16 read, size query 276 bytes; 17 write) ----
// Read: request word 0 the session handle. The record is 276 bytes.
inline constexpr std::size_t kSsnCfgBytes = 276;
inline constexpr std::size_t kSsnCfgHandle = 0;  // u32
inline constexpr std::size_t kSsnCfgEto = 4;     // u32 extended timeout, seconds
inline constexpr std::size_t kSsnCfgWord8 = 8;   // u32, passed through
inline constexpr std::size_t kSsnCfgWord12 = 12; // u32, passed through
inline constexpr std::size_t kSsnCfgBlob = 240;  // 32 bytes, passed through
inline constexpr std::size_t kSsnCfgBlobBytes = 32;
inline constexpr std::size_t kSsnCfgLunNameA = 256; // u32, first number of a LUN's name
inline constexpr std::size_t kSsnCfgLunNameB = 268; // u32, second number of a LUN's name
inline constexpr std::size_t kSsnCfgWord272 = 272;  // u32, passed through
// Write (280 bytes).
inline constexpr std::size_t kSsnCfgSetBytes = 280;
inline constexpr std::size_t kSsnCfgSetHandle = 0;    // u32
inline constexpr std::size_t kSsnCfgSetOne = 4;       // u32 1
inline constexpr std::size_t kSsnCfgSetEto = 8;       // u32
inline constexpr std::size_t kSsnCfgSetWord8 = 12;    // u32 from record offset 8
inline constexpr std::size_t kSsnCfgSetWord12 = 16;   // u32 from record offset 12
inline constexpr std::size_t kSsnCfgSetBlob = 244;    // 32 bytes from record offset 240
inline constexpr std::size_t kSsnCfgSetWord272 = 276; // u32 from record offset 272

// ---- SCSI pass-through (subsystem 6, opcode 59; length = data length + 293) ----
inline constexpr std::size_t kScsiSession = 0; // u32; the host sends the low 16 bits of the handle
inline constexpr std::size_t kScsiLun = 4;     // 8 bytes
inline constexpr std::size_t kScsiDirection = 12; // u8: 1 read, 2 write, 0 none
inline constexpr std::size_t kScsiStatus = 15;    // u8, non-zero: check condition
inline constexpr std::size_t kScsiCdb = 16;       // 16 bytes
inline constexpr std::size_t kScsiCdbBytes = 16;
inline constexpr std::size_t kScsiDataLength = 34; // u16
inline constexpr std::size_t kScsiData = 292;
inline constexpr std::size_t kScsiOverhead = 293;
inline constexpr std::uint8_t kScsiDirRead = 1;
inline constexpr std::uint8_t kScsiDirWrite = 2;
inline constexpr std::uint8_t kScsiCheckCondition = 2;

// SCSI commands the host sends.
inline constexpr std::uint8_t kScsiOpReportLuns = 0xA0;
inline constexpr std::uint8_t kScsiOpInquiry = 0x12;
inline constexpr std::uint8_t kScsiOpReadCapacity10 = 0x25;
inline constexpr std::uint8_t kScsiOpServiceIn16 = 0x9E; // READ CAPACITY (16) with action 0x10
// REPORT LUNS: allocation length big-endian in CDB bytes 6..9; the reply's
// list length (bytes of entries) big-endian at 0, 4 reserved bytes, then one
// 8-byte entry a LUN.
inline constexpr std::size_t kReportLunsAllocLength = 6;
inline constexpr std::size_t kReportLunsListLength = 0;
inline constexpr std::size_t kReportLunsEntries = 8;
inline constexpr std::size_t kReportLunsEntryBytes = 8;
// Where the host stops: LUN nodes a target.
inline constexpr std::size_t kMaxLunsPerTarget = 255;

inline std::uint32_t get_be32(std::span<const std::uint8_t> b, std::size_t off) {
    return std::uint32_t{b[off]} << 24 | std::uint32_t{b[off + 1]} << 16 |
           std::uint32_t{b[off + 2]} << 8 | std::uint32_t{b[off + 3]};
}
inline void put_be32(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v) {
    b[off] = static_cast<std::uint8_t>(v >> 24);
    b[off + 1] = static_cast<std::uint8_t>(v >> 16);
    b[off + 2] = static_cast<std::uint8_t>(v >> 8);
    b[off + 3] = static_cast<std::uint8_t>(v);
}

// ---- Interface IDs (subsystem 2, opcode 24, 132-byte answer) ----
inline constexpr std::size_t kIfIdBytes = 132;
inline constexpr std::size_t kIfIdCount = 0; // u32
inline constexpr std::size_t kIfIdEntries = 4;
inline constexpr std::size_t kIfIdMax = (kIfIdBytes - kIfIdEntries) / 4; // 32
constexpr std::size_t interface_id_at(std::size_t i) {
    return kIfIdEntries + 4 * i;
}

// ---- Interface information (subsystem 2, opcode 25, 1296 bytes) ----
// Request: word 0 the interface ID, word 1 = 1.
inline constexpr std::size_t kIfInfoBytes = 1296;
inline constexpr std::size_t kIfInfoId = 0;      // u32
inline constexpr std::size_t kIfInfoSelect = 4;  // u32 1 in the request
inline constexpr std::size_t kIfInfoVlanTag = 4; // u32 in the answer
inline constexpr std::uint32_t kVlanNone = 65535;
inline constexpr std::uint32_t kVlanIdMask = 0x0FFF;
inline constexpr unsigned kVlanPriorityShift = 13;
inline constexpr std::size_t kIfInfoAddressCount = 8; // u32
inline constexpr std::size_t kIfInfoDhcp = 12;        // u32, non-zero = DHCP
inline constexpr std::size_t kIfInfoAddress = 20;     // IPv4
inline constexpr std::size_t kIfInfoMask = 36;        // IPv4

// ---- Default gateway (subsystem 2, opcode 22 read 24 bytes; 23 write 28 bytes) ----
// Write: u32 operation at 0 (1 add, 2 delete), u8 1 at 7, the address field at 8.
// The read answers the same layout: the address field at 8 (all zero when
// none is set).
inline constexpr std::size_t kGwGetBytes = 24;
inline constexpr std::size_t kGwSetBytes = 28;
inline constexpr std::size_t kGwOperation = 0;
inline constexpr std::size_t kGwFamily = 7;
inline constexpr std::size_t kGwAddress = 8;

// ---- IP entry (subsystem 2, opcode 21, 56 bytes) ----
inline constexpr std::size_t kIpEntryBytes = 56;
inline constexpr std::size_t kIpEntryOne = 0;       // u32 1
inline constexpr std::size_t kIpEntryOperation = 4; // u32 1 add, 2 delete
inline constexpr std::size_t kIpEntryIfId = 8;      // u32
inline constexpr std::size_t kIpEntryKind = 12;     // u8 0x28
inline constexpr std::size_t kIpEntryAddress = 16;  // address field
inline constexpr std::size_t kIpEntryMask = 32;     // address field
inline constexpr std::size_t kIpEntryState = 52;    // u32 in the reply; 47 duplicate address
inline constexpr std::uint32_t kIpStateDuplicate = 47;

// ---- Operations of the TCP/IP table requests ----
inline constexpr std::uint32_t kOpAdd = 1;
inline constexpr std::uint32_t kOpDelete = 2;

// ---- Route table (subsystem 2, opcode 10 read into 64000 bytes; 11 write 72 bytes) ----
inline constexpr std::size_t kRouteCount = 0; // u32
inline constexpr std::size_t kRouteEntryBytes = 64;
constexpr std::size_t route_destination(std::size_t i) {
    return 12 + kRouteEntryBytes * i;
}
constexpr std::size_t route_mask(std::size_t i) {
    return 28 + kRouteEntryBytes * i;
}
constexpr std::size_t route_gateway(std::size_t i) {
    return 52 + kRouteEntryBytes * i;
}
// The table answer is sized to its last entry.
constexpr std::size_t route_table_bytes(std::size_t n) {
    return 8 + kRouteEntryBytes * n;
}
inline constexpr std::size_t kRouteSetBytes = 72;
inline constexpr std::size_t kRouteSetOperation = 0; // u32
inline constexpr std::size_t kRouteSetDestination = 12;
inline constexpr std::size_t kRouteSetMask = 28;
inline constexpr std::size_t kRouteSetGateway = 52;
// Static routes for all ports of an adapter; one more is refused.
inline constexpr std::size_t kMaxStaticRoutes = 16;

// ---- ARP table (subsystem 2, opcode 8 read 2568 bytes; 9 write 48 bytes) ----
inline constexpr std::size_t kArpBytes = 2568;
inline constexpr std::size_t kArpCount = 0; // u32, at most 64
inline constexpr std::size_t kArpMaxEntries = 64;
inline constexpr std::size_t kArpEntryBytes = 40;
constexpr std::size_t arp_address(std::size_t i) {
    return 12 + kArpEntryBytes * i;
}
constexpr std::size_t arp_mac(std::size_t i) {
    return 34 + kArpEntryBytes * i;
}
inline constexpr std::size_t kArpSetBytes = 48;
inline constexpr std::size_t kArpSetOperation = 0; // u32
inline constexpr std::size_t kArpSetAddress = 12;  // address field
inline constexpr std::size_t kArpSetMac = 34;      // 6 bytes

// ---- Ping (subsystem 2, opcode 6, 24 bytes) ----
inline constexpr std::size_t kPingBytes = 24;
inline constexpr std::size_t kPingAddress = 4; // address field

// ---- Node parameters (subsystem 2, opcode 30, 760 bytes) ----
inline constexpr std::size_t kNodeBytes = 760;
inline constexpr std::size_t kNodeCount = 0;            // u32
inline constexpr std::size_t kNodeRoles = 12;           // u16
inline constexpr std::size_t kNodePortalCount = 14;     // u16
inline constexpr std::size_t kNodePortRowStatus = 724;  // u32
inline constexpr std::size_t kNodePortalRole = 728;     // u8
inline constexpr std::size_t kNodePortalProtocol = 729; // u8
inline constexpr std::size_t kNodePortalTag = 732;      // u32

// ---- Initiator instance statistics (subsystem 6, opcode 46, 264 bytes) ----
inline constexpr std::size_t kInitStatsBytes = 264;
inline constexpr std::size_t kInitSessionCount = 8;         // u32
inline constexpr std::size_t kInitSessionFailures = 12;     // u32
inline constexpr std::size_t kInitLastFailureType = 16;     // u32 0..3
inline constexpr std::size_t kInitLastRemoteName = 20;      // 224 bytes
inline constexpr std::size_t kInitDigestErrors = 244;       // u32
inline constexpr std::size_t kInitConnectionTimeouts = 248; // u32
inline constexpr std::size_t kInitFormatErrors = 252;       // u32

// ---- Login statistics (subsystem 6, opcode 47, 520 bytes) ----
inline constexpr std::size_t kLoginStatsBytes = 520;
inline constexpr std::size_t kLoginFailures = 224;        // u32
inline constexpr std::size_t kLoginLastFailureTime = 228; // u32
inline constexpr std::size_t kLoginLastFailureType = 232; // u32 0..6
inline constexpr std::size_t kLoginLastTargetName = 236;  // 224 bytes
inline constexpr std::size_t kLoginLastTargetAddr = 468;  // IPv4
inline constexpr std::size_t kLoginAcceptRsps = 488;      // u32
inline constexpr std::size_t kLoginOtherFailRsps = 492;   // u32
inline constexpr std::size_t kLoginRedirectRsps = 496;    // u32
inline constexpr std::size_t kLoginAuthFailRsps = 500;    // u32
inline constexpr std::size_t kLoginAuthFails = 504;       // u32
inline constexpr std::size_t kLoginNegoFails = 508;       // u32
inline constexpr std::size_t kLogoutNormals = 512;        // u32
inline constexpr std::size_t kLogoutOthers = 516;         // u32

// ---- Session statistics (subsystem 6, opcode 48; size query 1284 bytes) ----
// Batched request: word 0 the marker, word 1 the number of handles, handle j
// at 8 + 4j. Without the marker the request names one session, its handle at
// offset 8 (where a row carries it). The answer holds one row per listed
// session that the firmware has, from offset 0, rows 1276 bytes apart; a
// listed handle the firmware does not know gets no row. The host budgets
// 1284 bytes of its 64000-byte buffer per handle, i.e. 49 a request.
inline constexpr std::size_t kSsnStatsSizeQueryBytes = 1284;
inline constexpr std::size_t kSsnStatsReqMarker = 0; // u32
inline constexpr std::uint32_t kSsnStatsBatchMarker = 0xA1B2C3D4;
inline constexpr std::size_t kSsnStatsReqCount = 4; // u32
inline constexpr std::size_t kSsnStatsReqHandles = 8;
constexpr std::size_t session_stats_request_handle(std::size_t j) {
    return kSsnStatsReqHandles + 4 * j;
}
inline constexpr std::size_t kSsnStatsRowBytes = 1276;
inline constexpr std::size_t kSsnStatsBudgetPerHandle = 1284;
inline constexpr std::size_t kSsnStatsMaxBatch = kListBufferBytes / kSsnStatsBudgetPerHandle; // 49
constexpr std::size_t session_stats_row(std::size_t j) {
    return kSsnStatsRowBytes * j;
}
// Within a row:
inline constexpr std::size_t kSsnStatHandle = 8;         // u32
inline constexpr std::size_t kSsnStatDirection = 12;     // u32
inline constexpr std::size_t kSsnStatTargetAlias = 48;   // 32 bytes
inline constexpr std::size_t kSsnStatCmdPdus = 80;       // u32
inline constexpr std::size_t kSsnStatRspPdus = 84;       // u32
inline constexpr std::size_t kSsnStatTxOctets = 88;      // u64
inline constexpr std::size_t kSsnStatRxOctets = 96;      // u64
inline constexpr std::size_t kSsnStatDigestErrors = 104; // u32
inline constexpr std::size_t kSsnStatCxnTimeouts = 108;  // u32

} // namespace zota::wire
