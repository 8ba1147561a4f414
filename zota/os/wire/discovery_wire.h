// Wire format of SendTargets discovery: the discovery login, the SendTargets
// request and the firmware's reply, and the SCSI answers the host reads
// through the pass-through (INQUIRY, the unit serial number page, READ
// CAPACITY). Little-endian unless a field says otherwise.
//
// Shared by the library and the adapter emulator; header-only, no state.
#pragma once

#include "zota/os/wire/iscsi_wire.h"
#include "zota/os/wire/login_wire.h"

#include <cstddef>
#include <cstdint>

namespace zota::wire {

// ---- Discovery login (subsystem 6, opcode 23, the login request layout) ----
// A discovery session logs in to the portal under the well-known name
// "iSCSI" with the login bit and bit 4 set; the firmware opens no normal
// session for it and keeps no persistence.
inline constexpr const char* kDiscoveryTargetName = "iSCSI";
inline constexpr std::uint32_t kLoginFlagDiscovery = 1u << 4;
inline constexpr std::uint32_t kLoginFlagsDiscovery = kLoginFlagLogin | kLoginFlagDiscovery; // 0x11
// Reply state word (kLoginRepStatus): bit 0, the session is open.
inline constexpr std::uint32_t kLoginRepOpen = 1u << 0;

// ---- SendTargets (subsystem 6, opcode 33; size query 264 bytes) ----
// Request: u32 discovery session handle, u32 1, the text key.
inline constexpr std::size_t kStReqBytes = 264;
inline constexpr std::size_t kStReqHandle = 0;
inline constexpr std::size_t kStReqOne = 4;
inline constexpr std::uint32_t kStReqOneValue = 1;
inline constexpr std::size_t kStReqKey = 8;
inline constexpr std::size_t kStReqKeyBytes = kStReqBytes - kStReqKey; // 256
// Reply: u32 target count, then the entries. An entry: u32 number of
// addresses, the target name, then 32-byte address entries; an entry takes
// the room of at least one address.
inline constexpr std::size_t kStReplyBytes = kListBufferBytes; // 64000
inline constexpr std::size_t kStCount = 0;
inline constexpr std::size_t kStEntries = 4;
inline constexpr std::size_t kStEntAddrCount = 0; // u32, relative to the entry
inline constexpr std::size_t kStEntName = 4;      // 224 bytes
inline constexpr std::size_t kStEntAddrs = 228;
inline constexpr std::size_t kStAddrBytes = 32;
inline constexpr std::size_t kStAddrIpv4 = 4;  // relative to the address entry
inline constexpr std::size_t kStAddrPort = 24; // u16
inline constexpr std::size_t kStAddrTag = 28;  // u32 portal group tag
constexpr std::size_t sendtargets_entry_bytes(std::size_t addresses) {
    return kStEntAddrs + kStAddrBytes * (addresses == 0 ? 1 : addresses);
}
constexpr std::size_t sendtargets_address(std::size_t a) {
    return kStEntAddrs + kStAddrBytes * a;
}

// ---- Standard INQUIRY data (36 bytes asked for) ----
inline constexpr std::size_t kInquiryBytes = 36;
inline constexpr std::size_t kInquiryAllocLength = 4; // CDB byte
inline constexpr std::size_t kInquiryPeripheral = 0;  // low 5 bits: device type
inline constexpr std::uint8_t kInquiryTypeMask = 0x1F;
inline constexpr std::size_t kInquiryVendor = 8; // 8 bytes
inline constexpr std::size_t kInquiryVendorBytes = 8;
inline constexpr std::size_t kInquiryProduct = 16; // 16 bytes
inline constexpr std::size_t kInquiryProductBytes = 16;
// The unit serial number page (EVPD page 0x80): length in byte 3, text from 4.
inline constexpr std::uint8_t kInquiryEvpd = 0x01;
inline constexpr std::uint8_t kPageUnitSerial = 0x80;
inline constexpr std::size_t kInquiryEvpdFlag = 1; // CDB byte
inline constexpr std::size_t kInquiryPageCode = 2; // CDB byte
inline constexpr std::size_t kSerialPageBytes = 255;
inline constexpr std::size_t kSerialPageLength = 3;
inline constexpr std::size_t kSerialPageText = 4;

// ---- READ CAPACITY (10): 8 bytes; (16): 12 bytes asked for ----
inline constexpr std::size_t kReadCap10Bytes = 8;
inline constexpr std::size_t kReadCap10LastBlock = 0; // big-endian u32
inline constexpr std::size_t kReadCap10BlockLength = 4;
inline constexpr std::uint32_t kReadCap10Overflow = 0xFFFFFFFF; // ask READ CAPACITY (16)
inline constexpr std::size_t kReadCap16Bytes = 12;
inline constexpr std::size_t kReadCap16LastBlock = 0; // big-endian u64
inline constexpr std::size_t kReadCap16BlockLength = 8;
inline constexpr std::uint8_t kServiceActionReadCapacity16 = 0x10;
inline constexpr std::size_t kReadCap16ServiceAction = 1; // CDB byte
inline constexpr std::size_t kReadCap16AllocLength = 13;  // CDB byte

} // namespace zota::wire
