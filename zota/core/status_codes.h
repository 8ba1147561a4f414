// Library statuses by name: the library's own codes (0 to 14, the public
// ZOTA_ names) and the catalogue codes (15 + message index) that the core
// and the driver I/O layer hand back. The back end's areas name the rest of
// the catalogue codes they use in their own headers, in this namespace.
// One meaning per name; the values are the catalogue's.
#pragma once

#include "zota/core/zota.h"

#include <cstdint>

namespace zota::status {

// The library's own.
inline constexpr std::uint32_t kOk = ZOTA_SUCCESS;
inline constexpr std::uint32_t kFailed = ZOTA_FAILED;
inline constexpr std::uint32_t kNotImplemented = ZOTA_NOT_IMPLEMENTED;
inline constexpr std::uint32_t kUnknownError = ZOTA_UNKNOWN_ERROR;    // a firmware status not known
inline constexpr std::uint32_t kBadValue = ZOTA_INVALID_VALUE_STATUS; // "Invalid Value"
inline constexpr std::uint32_t kValueOutOfRange = ZOTA_VALUE_OUT_OF_RANGE;
inline constexpr std::uint32_t kBadCharacterCount = ZOTA_INVALID_NUMBER_OF_CHARACTERS;
inline constexpr std::uint32_t kParameterMissing = ZOTA_PARAMETER_MISSING;
inline constexpr std::uint32_t kReadOnlyProperty = ZOTA_READ_ONLY_PROPERTY;

// The catalogue's, as the firmware's answers map onto them.
inline constexpr std::uint32_t kNoMemory = 15;
inline constexpr std::uint32_t kTcpConnectFailure = 22;
inline constexpr std::uint32_t kInitiatorError = 23;
inline constexpr std::uint32_t kAuthenticationFailure = 24;
inline constexpr std::uint32_t kAuthorizationFailure = 25;
inline constexpr std::uint32_t kSessionAlreadyOpen = 26;
inline constexpr std::uint32_t kSessionGone = 27; // "This Session is no longer valid."
inline constexpr std::uint32_t kInsufficientBuffer = 30;
inline constexpr std::uint32_t kDestinationUnreachable = 31;
inline constexpr std::uint32_t kDhcpChangeFailed = 32;
inline constexpr std::uint32_t kSessionClosed = 34;
inline constexpr std::uint32_t kSecretLength = 36;
inline constexpr std::uint32_t kSameSecrets = 37;
inline constexpr std::uint32_t kSessionsPresent = 40; // active sessions block a clear
inline constexpr std::uint32_t kTcpipNotConfigured = 44;
inline constexpr std::uint32_t kLinkDown = 51;
inline constexpr std::uint32_t kFirmwareUpdated = 54; // the success message of an update
inline constexpr std::uint32_t kInternalError = 115;  // "Application internal error occurred. ..."
inline constexpr std::uint32_t kIoPending = 116;      // a logout with I/O still pending
inline constexpr std::uint32_t kFlashCrcMismatch = 135;
inline constexpr std::uint32_t kTargetNotAtAddress = 143;
inline constexpr std::uint32_t kNotSupported = 148; // "This Operation is not supported."
inline constexpr std::uint32_t kPersonalityUnsupported = 150;
inline constexpr std::uint32_t kLoopbackTypeUnsupported = 152;
inline constexpr std::uint32_t kPortInLoopback = 153;
inline constexpr std::uint32_t kLoopbackModeNotSet = 154;
inline constexpr std::uint32_t kLoginServiceUnavailable = 163;
inline constexpr std::uint32_t kTargetCountExceeded = 174;
inline constexpr std::uint32_t kVfNoPrivilege = 194; // the function is a VF in a guest
inline constexpr std::uint32_t kVfUnsupported = 195;
inline constexpr std::uint32_t kLoopbackModuleMissing = 197;
inline constexpr std::uint32_t kInvalidOpcode = 212; // the firmware lacks the command
inline constexpr std::uint32_t kPortSpeedUnsupported = 228;
inline constexpr std::uint32_t kBeaconActive = 235;
inline constexpr std::uint32_t kDigestMismatch = 242;
inline constexpr std::uint32_t kTooManyRoutes = 244;
inline constexpr std::uint32_t kUmcEnabled = 252;
inline constexpr std::uint32_t kImageIncompatible = 261;
inline constexpr std::uint32_t kArmTimeout = 282; // EIO from the iSCSI pass-through

} // namespace zota::status
