// Wire format of the initiator's login, logout, persistent target and boot
// target commands (subsystem 6): the 1420-byte login request that also
// carries a persistent target, the login reply written back into it, the
// persistent target delete request, the logout request and the boot target
// request.
//
// The constant fields of the login request (24 at 224, 1 at 227, the flags,
// the two 0xFFFF words) are passed to the firmware unchanged; their names say
// where they go, not what the firmware makes of them.
//
// Shared by the library and the adapter emulator; header-only.
#pragma once

#include "zota/os/wire/iscsi_wire.h"

#include <cstddef>
#include <cstdint>

namespace zota::wire {

// ---- Login request and persistent target request (opcodes 23 and 27) ----
inline constexpr std::size_t kLoginReqBytes = 1420;
inline constexpr std::size_t kLoginTargetName = 0;   // 224 bytes
inline constexpr std::size_t kLoginConstWord = 224;  // u16, always kLoginConstWordValue
inline constexpr std::size_t kLoginConstByte = 227;  // u8, always 1
inline constexpr std::size_t kLoginAddress = 228;    // IPv4
inline constexpr std::size_t kLoginPort = 248;       // u16
inline constexpr std::size_t kLoginFlags = 508;      // u32
inline constexpr std::size_t kLoginEto = 520;        // u32 seconds; kLoginNoEto when none
inline constexpr std::size_t kLoginQualifier = 524;  // u16 ISID qualifier
inline constexpr std::size_t kLoginOptions = 528;    // the 600-byte login options block
inline constexpr std::size_t kLoginInitiator = 1128; // 224 bytes
inline constexpr std::size_t kLoginAlias = 1352;     // 32 bytes
inline constexpr std::size_t kLoginTailWordA = 1398; // u16, always 0xFFFF
inline constexpr std::size_t kLoginTailWordB = 1400; // u16, always 0xFFFF
inline constexpr std::uint16_t kLoginConstWordValue = 24;
inline constexpr std::uint8_t kLoginConstByteValue = 1;
inline constexpr std::uint16_t kLoginTailValue = 0xFFFF;
inline constexpr std::uint32_t kLoginNoEto = 0xFFFFFFFF;
// A login sends bits 0 and 6; a persistent target bit 6, and bit 8 for the
// boot target.
inline constexpr std::uint32_t kLoginFlagLogin = 1u << 0;
inline constexpr std::uint32_t kLoginFlagPersist = 1u << 6;
inline constexpr std::uint32_t kLoginFlagBoot = 1u << 8;
inline constexpr std::uint32_t kLoginFlagsLogin = kLoginFlagLogin | kLoginFlagPersist; // 0x41
static_assert(kLoginOptions + kLoginOptsBytes == kLoginInitiator);
static_assert(kLoginAlias + kIscsiAliasBytes <= kLoginTailWordA);

// Reply, written over the request.
inline constexpr std::size_t kLoginRepHandle = 0;            // u32 session handle
inline constexpr std::size_t kLoginRepStatus = 4;            // u32
inline constexpr std::size_t kLoginRepConnId = 8;            // u32 connection ID
inline constexpr std::size_t kLoginRepSessOpts = 16;         // session part (20 bytes)
inline constexpr std::size_t kLoginRepConnOpts = 36;         // connection part (580 bytes)
inline constexpr std::uint32_t kLoginRepNotOpened = 1u << 8; // the session did not open
static_assert(kLoginRepSessOpts + kSessOptsBytes == kLoginRepConnOpts);
static_assert(kLoginRepConnOpts + kConnOptsBytes <= kLoginReqBytes);

// ---- Persistent target delete request (opcode 28, 480 bytes) ----
inline constexpr std::size_t kPdelBytes = 480;
inline constexpr std::size_t kPdelTargetName = 0;  // 224 bytes
inline constexpr std::size_t kPdelConstByte = 224; // u8, always 24
inline constexpr std::size_t kPdelZeroByte = 225;  // u8, 0
inline constexpr std::size_t kPdelOneByte = 227;   // u8, always 1
inline constexpr std::size_t kPdelAddress = 228;   // IPv4
inline constexpr std::size_t kPdelPort = 248;      // u16
inline constexpr std::size_t kPdelQualifier = 252; // u32, qualifier | kPdelQualifierValid
inline constexpr std::size_t kPdelInitiator = 256; // 224 bytes
inline constexpr std::uint8_t kPdelConstValue = 24;
inline constexpr std::uint32_t kPdelQualifierValid = 1u << 31;
static_assert(kPdelInitiator + kIscsiNameBytes == kPdelBytes);

// ---- Logout request (opcode 24, 4 bytes) ----
inline constexpr std::size_t kLogoutBytes = 4;
inline constexpr std::size_t kLogoutHandle = 0; // u32

// ---- Boot target request (opcode 53, 528 bytes) ----
inline constexpr std::size_t kBootReqBytes = 528;
inline constexpr std::size_t kBootReqHandle = 0; // u32 session handle
inline constexpr std::size_t kBootReqFlags = 4;  // u32 the session's flags, bit 8 the boot flag

} // namespace zota::wire
