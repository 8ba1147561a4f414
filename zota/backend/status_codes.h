// The back end's status codes by name. Each is 15 + the index of its message
// in the status catalogue (zota/core/status.cpp), so zota_set_last_status(code,
// nullptr) records the catalogue's text. Codes 1..14 are the library's own
// (zota/core/zota.h).
#pragma once

#include <cstdint>

namespace zota::status {

inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kFailed = 1;
inline constexpr std::uint32_t kNotImplemented = 3;
inline constexpr std::uint32_t kMemoryAllocation = 15;
inline constexpr std::uint32_t kInvalidValue = 16;
inline constexpr std::uint32_t kNoController = 17;
inline constexpr std::uint32_t kInvalidInstance = 19;
inline constexpr std::uint32_t kSessionGone = 27;
inline constexpr std::uint32_t kInvalidIscsiName = 29;
inline constexpr std::uint32_t kArpTableRead = 96;
inline constexpr std::uint32_t kInterfaceIds = 97;
inline constexpr std::uint32_t kInterfaceInfo = 98;
inline constexpr std::uint32_t kRouteTableRead = 99;
inline constexpr std::uint32_t kControllerAttributes = 108;
inline constexpr std::uint32_t kAdditionalAttributes = 191;

} // namespace zota::status
