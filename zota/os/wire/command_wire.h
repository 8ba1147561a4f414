// Wire format of one adapter command: the 16-byte command buffer header and
// the envelope that carries it through the NIC function driver.
//
// Shared by the library's transport and the adapter emulator, so both sides
// agree byte for byte. Header-only and free of library state on purpose.
#pragma once

#include "common/le.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace zota::wire {

// ---- Command buffer header (request side, filled by the host) ----
inline constexpr std::size_t kHeaderBytes = 16;
inline constexpr std::size_t kHdrPageCode = 0;      // u8 opcode
inline constexpr std::size_t kHdrSubsystem = 1;     // u8
inline constexpr std::size_t kHdrPortNumber = 2;    // u8 physical port
inline constexpr std::size_t kHdrDomain = 3;        // u8
inline constexpr std::size_t kHdrTimeout = 4;       // u32
inline constexpr std::size_t kHdrRequestLength = 8; // u32 payload bytes, header excluded
inline constexpr std::size_t kHdrVersion = 12;      // u8, 0 or 1; 13..15 reserved zero

// ---- Response header (written by the firmware into the same buffer) ----
inline constexpr std::size_t kRspStatus = 4;           // u8
inline constexpr std::size_t kRspAdditionalStatus = 5; // u8
inline constexpr std::size_t kRspActualLength = 12;    // u32 bytes the firmware has or needs

// ---- Response status bytes ----
// What the firmware says in the response header: the status, and for some
// statuses an additional status that tells the cause. Named by what they
// mean to the host; the library maps each onto its own statuses.
inline constexpr std::uint8_t kFwOk = 0;
inline constexpr std::uint8_t kFwFailed = 1; // 1 and 2 read alike: the
inline constexpr std::uint8_t kFwError = 2;  // additional status says why
inline constexpr std::uint8_t kFwBadParameter = 3;
inline constexpr std::uint8_t kFwBufferTooSmall = 4; // a size query's normal answer
inline constexpr std::uint8_t kFwNotPermitted = 5;   // the function may not send it
inline constexpr std::uint8_t kFwTargetLimit = 20;
inline constexpr std::uint8_t kFwNotThere = 31; // the session or entry is gone
inline constexpr std::uint8_t kFwFlashUpdated = 44;
inline constexpr std::uint8_t kFwStackNotReady = 46; // TCP/IP not configured
inline constexpr std::uint8_t kFwIoPending = 49;
inline constexpr std::uint8_t kFwUnsupported = 66;

// Additional statuses of kFwFailed and kFwError.
inline constexpr std::uint8_t kAddlNone = 0;
inline constexpr std::uint8_t kAddlSessionsActive = 16;
inline constexpr std::uint8_t kAddlSessionOpen = 17;
inline constexpr std::uint8_t kAddlSessionClosed = 18;
inline constexpr std::uint8_t kAddlHostUnreachable = 19;
inline constexpr std::uint8_t kAddlTcpConnectFailed = 21;
inline constexpr std::uint8_t kAddlTooManyRoutes = 22;
inline constexpr std::uint8_t kAddlLinkDown = 23; // expected while a cable is out: not logged
inline constexpr std::uint8_t kAddlDhcpChange = 24;
inline constexpr std::uint8_t kAddlInvalidOpcode = 30;
inline constexpr std::uint8_t kAddlInitiatorError = 43;
inline constexpr std::uint8_t kAddlAuthentication = 44;
inline constexpr std::uint8_t kAddlAuthorization = 45;
inline constexpr std::uint8_t kAddlTargetNotAtAddress = 46;
inline constexpr std::uint8_t kAddlLoginService = 56;
inline constexpr std::uint8_t kAddlSameSecrets = 58;
inline constexpr std::uint8_t kAddlSecretLength = 59;
inline constexpr std::uint8_t kAddlPortSpeed = 75;
inline constexpr std::uint8_t kAddlCrcMismatch = 77;
inline constexpr std::uint8_t kAddlPersonality = 79;      // the change is not supported,
inline constexpr std::uint8_t kAddlPersonalityOther = 81; // for either of two causes
inline constexpr std::uint8_t kAddlLoopbackType = 83;
inline constexpr std::uint8_t kAddlInLoopback = 84;
inline constexpr std::uint8_t kAddlLoopbackNotSet = 85;
inline constexpr std::uint8_t kAddlModuleMissing = 99;
inline constexpr std::uint8_t kAddlDigestMismatch = 100;
inline constexpr std::uint8_t kAddlUmcEnabled = 104;
inline constexpr std::uint8_t kAddlImageIncompatible = 162;
// Additional statuses of kFwNotPermitted and kFwUnsupported.
inline constexpr std::uint8_t kAddlNoPrivilege = 96;
inline constexpr std::uint8_t kAddlBeaconActive = 103;

// The host never frames more than a 16-bit total length.
inline constexpr std::size_t kMaxCommandBytes = 65535;

struct CommandHeader {
    std::uint8_t opcode = 0;
    std::uint8_t subsystem = 0;
    std::uint8_t port_number = 0;
    std::uint8_t domain = 0;
    std::uint32_t timeout = 0;
    std::uint32_t request_length = 0;
    std::uint8_t version = 0;
};

inline void put_header(std::span<std::uint8_t> b, const CommandHeader& h) {
    le::put_u8(b, kHdrPageCode, h.opcode);
    le::put_u8(b, kHdrSubsystem, h.subsystem);
    le::put_u8(b, kHdrPortNumber, h.port_number);
    le::put_u8(b, kHdrDomain, h.domain);
    le::put_u32(b, kHdrTimeout, h.timeout);
    le::put_u32(b, kHdrRequestLength, h.request_length);
    le::put_u8(b, kHdrVersion, h.version);
    le::put_u8(b, 13, 0);
    le::put_u16(b, 14, 0);
}

inline CommandHeader get_header(std::span<const std::uint8_t> b) {
    CommandHeader h;
    h.opcode = le::u8(b, kHdrPageCode);
    h.subsystem = le::u8(b, kHdrSubsystem);
    h.port_number = le::u8(b, kHdrPortNumber);
    h.domain = le::u8(b, kHdrDomain);
    h.timeout = le::u32(b, kHdrTimeout);
    h.request_length = le::u32(b, kHdrRequestLength);
    h.version = le::u8(b, kHdrVersion);
    return h;
}

struct ResponseHeader {
    std::uint8_t status = 0;
    std::uint8_t additional_status = 0;
    std::uint32_t actual_length = 0;
};

inline ResponseHeader get_response(std::span<const std::uint8_t> b) {
    return {le::u8(b, kRspStatus), le::u8(b, kRspAdditionalStatus), le::u32(b, kRspActualLength)};
}

inline void put_response(std::span<std::uint8_t> b, const ResponseHeader& r) {
    le::put_u8(b, kRspStatus, r.status);
    le::put_u8(b, kRspAdditionalStatus, r.additional_status);
    le::put_u32(b, kRspActualLength, r.actual_length);
}

// ---- Timeout table ----
inline constexpr std::uint32_t kProtocolIscsi = 1;
inline constexpr std::uint32_t kProtocolNic = 2;
inline constexpr std::uint32_t kProtocolFcoe = 3;
inline constexpr std::uint32_t kProtocolNone = 4;

// Opcode 18 is the loopback/DHCP-release family, which must come back fast;
// everything else gets the function's general allowance.
constexpr std::uint32_t command_timeout(std::uint8_t opcode, std::uint8_t subsystem,
                                        std::uint32_t protocol) {
    if (opcode == 18) return subsystem == 2 ? 20 : 4;
    return protocol == kProtocolNic ? 30 : 120;
}

// ---- NIC envelope ----
inline constexpr std::string_view kNicSignature = "PELORASTRIDER CORP"; // no terminator
inline constexpr std::size_t kEnvSignature = 0;
inline constexpr std::size_t kEnvSignatureBytes = 18;
inline constexpr std::size_t kEnvBus = 18;
inline constexpr std::size_t kEnvDevice = 19;
inline constexpr std::size_t kEnvFunction = 20;
inline constexpr std::size_t kEnvCommand = 21; // command header and payload from here
inline constexpr std::size_t kEnvelopeOverhead = kEnvCommand + kHeaderBytes; // 37

struct PciLocation {
    std::uint8_t bus = 0;
    std::uint8_t device = 0;
    std::uint8_t function = 0;
    friend bool operator==(const PciLocation&, const PciLocation&) = default;
};

// Writes signature and location; the caller copies the command in at kEnvCommand.
inline void put_envelope_prefix(std::span<std::uint8_t> env, PciLocation at) {
    std::memcpy(env.data() + kEnvSignature, kNicSignature.data(), kEnvSignatureBytes);
    le::put_u8(env, kEnvBus, at.bus);
    le::put_u8(env, kEnvDevice, at.device);
    le::put_u8(env, kEnvFunction, at.function);
}

inline bool envelope_signature_ok(std::span<const std::uint8_t> env) {
    return env.size() >= kEnvelopeOverhead &&
           std::memcmp(env.data(), kNicSignature.data(), kEnvSignatureBytes) == 0;
}

inline PciLocation get_envelope_location(std::span<const std::uint8_t> env) {
    return {le::u8(env, kEnvBus), le::u8(env, kEnvDevice), le::u8(env, kEnvFunction)};
}

} // namespace zota::wire
