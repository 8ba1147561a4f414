// Named statuses of the iSCSI back end: the library's own codes and the
// catalogue codes (15 + message index) that the target, session, LUN and
// statistics paths record. One meaning per name.
#pragma once

#include "zota/core/status_codes.h"

#include <cstdint>

namespace zota::status {

// Each value is 15 plus the message's catalogue index, so 16, for instance, is message 1.
inline constexpr std::uint32_t kInvalidValue = 16;
inline constexpr std::uint32_t kNoController = 17;
inline constexpr std::uint32_t kTargetNotFound = 18;
inline constexpr std::uint32_t kInvalidInstance = 19;
inline constexpr std::uint32_t kDuplicateTarget = 20;
inline constexpr std::uint32_t kSendTargetPortalExists = 21;
inline constexpr std::uint32_t kPortalMissing = 28; // "Portal not found."
// get_all_targets logs and skips a target refused with this or kMaxTargets, then restores the last
// status it found, so a load that otherwise succeeds does not report it.
inline constexpr std::uint32_t kInvalidIscsiName = 29;
inline constexpr std::uint32_t kSessionLoggedIn = 33; // a target cannot be deleted
// get_all_luns returns this, after deleting the target's LUN nodes, when the target has no Session
// instance.
inline constexpr std::uint32_t kNoSession = 41;
inline constexpr std::uint32_t kBootSessionBlocksIp = 43;
inline constexpr std::uint32_t kIscsiNotEnabled = 45;
inline constexpr std::uint32_t kLogicalHba0AlwaysEnabled = 46;
inline constexpr std::uint32_t kEtoNotSet = 57;
inline constexpr std::uint32_t kIsidTaken = 70;
inline constexpr std::uint32_t kSomePortalsFailed = 78;
inline constexpr std::uint32_t kGetDiscoveryParams = 79;
// Recorded when writing the discovery parameters back fails with any status but destination
// unreachable. An unreachable destination instead keeps the discovered-target listing from being
// requested.
inline constexpr std::uint32_t kSetDiscoveryParams = 80;
inline constexpr std::uint32_t kGetTargetIds = 81;
// get_all_targets stops the whole load with this when a target's record cannot be parsed.
inline constexpr std::uint32_t kGetTarget = 82;
inline constexpr std::uint32_t kGetSessionIds = 83;
inline constexpr std::uint32_t kGetSession = 84;
inline constexpr std::uint32_t kGetSessionConfig = 85;
inline constexpr std::uint32_t kSetSessionConfig = 86;
// get_all_luns records and returns this when a session's LUN report failed. That session keeps its
// standing LUN nodes, and the other sessions still load.
inline constexpr std::uint32_t kLunInfo = 89;
inline constexpr std::uint32_t kNodeAttributes = 90;
inline constexpr std::uint32_t kSessionAttributes = 91;
inline constexpr std::uint32_t kInitiatorStatistics = 94;
inline constexpr std::uint32_t kLoginStatistics = 95;
inline constexpr std::uint32_t kArpTableRead = 96;
inline constexpr std::uint32_t kInterfaceIds = 97;
inline constexpr std::uint32_t kInterfaceInfo = 98;
inline constexpr std::uint32_t kRouteTableRead = 99;
inline constexpr std::uint32_t kControllerAttributes = 108;
inline constexpr std::uint32_t kGetInitiatorName = 109;
inline constexpr std::uint32_t kSetInitiatorName = 110;
inline constexpr std::uint32_t kMaxSessions = 117;
inline constexpr std::uint32_t kActiveBootSession = 125;
inline constexpr std::uint32_t kDeletePersistence = 126;
inline constexpr std::uint32_t kOneWayIgnoresInitiator = 136;
inline constexpr std::uint32_t kMutualNeedsInitiator = 137;
inline constexpr std::uint32_t kMaxTargets = 155;
inline constexpr std::uint32_t kNoActiveSessions = 173;
inline constexpr std::uint32_t kDigestLevelNeedsDigest = 192;
inline constexpr std::uint32_t kDigestNeededByLevel = 193;
inline constexpr std::uint32_t kPortalExists = 213;
inline constexpr std::uint32_t kSendTargetsFailed = 130;
inline constexpr std::uint32_t kLoginFailed = 236;
inline constexpr std::uint32_t kBootTargetNotSet = 257;
inline constexpr std::uint32_t kControllerType = 162;
inline constexpr std::uint32_t kAdditionalAttributes = 191;

} // namespace zota::status
