// Area maintenance/: firmware update, diagnostics and core dump of an
// adapter, and the host files they read and write. It may call shared/,
// adapter/ and iscsi/, and zota/core, zota/schema and zota/os. This header
// is its vocabulary; flash_update.h, diag.h and coredump.h its entry points.
//
// Named statuses of adapter maintenance: firmware update, diagnostics and
// core dump. Catalogue codes (15 + message index); one meaning per name.
#pragma once

#include "zota/backend/iscsi/iscsi_status.h"

#include <cstdint>

namespace zota::status {

inline constexpr std::uint32_t kPatternOutOfRange = kValueOutOfRange;
inline constexpr std::uint32_t kCannotOpenKfp = 38;
inline constexpr std::uint32_t kInvalidKfp = 39;
inline constexpr std::uint32_t kTransceiverDump = 59; // message carries the dump
inline constexpr std::uint32_t kPciDump = 60;         // message carries the dump
inline constexpr std::uint32_t kLoopbackTestFailed = 61;
inline constexpr std::uint32_t kDmaTestFailed = 62;
inline constexpr std::uint32_t kTransceiverDumpFailed = 63;
inline constexpr std::uint32_t kFatRetrieveFailed = 64;
inline constexpr std::uint32_t kBadFatFileName = 65;
inline constexpr std::uint32_t kLoopbackPortsSame = 66;
inline constexpr std::uint32_t kLoopbackPortsDifferent = 67;
inline constexpr std::uint32_t kNoFatData = 76;
inline constexpr std::uint32_t kBadPattern = 77;
inline constexpr std::uint32_t kBeaconFailed = 118;
inline constexpr std::uint32_t kBeaconReadFailed = 119;
inline constexpr std::uint32_t kPciDumpFailed = 120;
inline constexpr std::uint32_t kBeaconDurationMissing = 133;
inline constexpr std::uint32_t kBeaconUnsupported = 149;
inline constexpr std::uint32_t kKfpIncompatible = 161;
inline constexpr std::uint32_t kFlashFailed = 165;
inline constexpr std::uint32_t kMacLoopbackByteCount = 166;
inline constexpr std::uint32_t kPhyLoopbackUnsupported = 167;
inline constexpr std::uint32_t kNoSourcePort = 169;
inline constexpr std::uint32_t kNoLoopbackMode = 170;
inline constexpr std::uint32_t kLoopbackModeSet = 171;
inline constexpr std::uint32_t kFlashBusy = 172;
inline constexpr std::uint32_t kTransceiverUnsupported = 190;
inline constexpr std::uint32_t kTargetCableMissing = 215;
inline constexpr std::uint32_t kSelfTestFailed = 216;
inline constexpr std::uint32_t kTdrFailed = 217;
inline constexpr std::uint32_t kPortSpeedFailed = 221;
inline constexpr std::uint32_t kForceSpeedInvalid = 222;
inline constexpr std::uint32_t kDacLengthMissing = 223;
inline constexpr std::uint32_t kSpeedMissing = 224;
inline constexpr std::uint32_t kPortSpeedKx2 = 225;
inline constexpr std::uint32_t kNoPhbaForPort = 230;
inline constexpr std::uint32_t kEnterLoopbackFailed = 231;
inline constexpr std::uint32_t kExitLoopbackFailed = 232;
inline constexpr std::uint32_t kGetLoopbackFailed = 233;
inline constexpr std::uint32_t kFlashOnVf = 234;
inline constexpr std::uint32_t kDeadDumpReboot = 238;
inline constexpr std::uint32_t kPortSpeedUnchanged = 239;
inline constexpr std::uint32_t kBeaconAlreadyDisabled = 243;
inline constexpr std::uint32_t kLoopbackTxPath = 247;
inline constexpr std::uint32_t kLoopbackRxPath = 248;
inline constexpr std::uint32_t kLoopbackIntegrity = 249;
inline constexpr std::uint32_t kLoopbackTimeout = 250;
inline constexpr std::uint32_t kDiagOnVf = 255;
inline constexpr std::uint32_t kBadFileName = 256;
inline constexpr std::uint32_t kVnic1GbForce = 259;
inline constexpr std::uint32_t kInvalidObjFile = 262;
inline constexpr std::uint32_t kSegmentProps = 266;
inline constexpr std::uint32_t kSegmentRead = 268;
inline constexpr std::uint32_t kCoreDumpWrite = 269;
inline constexpr std::uint32_t kNoObjectData = 270;

} // namespace zota::status
