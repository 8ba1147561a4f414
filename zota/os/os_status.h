// Statuses the driver I/O layer produces itself, besides the mapping of the
// firmware's statuses: the transport and the port enumeration both answer
// with them.
#pragma once

#include "zota/core/status_codes.h"
#include "zota/core/zota.h"

#include <cstdint>

inline constexpr std::uint32_t kZotaStatusFailed = ZOTA_FAILED;
// The NIC ports changed under a command; nothing was sent. The command's
// caller must stop and touch no hierarchy node; the registered handler has
// been told to rebuild. A code of its own: no library or firmware status
// (the library's "Resource Busy", a delete's "still linked") is ever read as
// a change of ports.
inline constexpr std::uint32_t kZotaStatusPortsChanged = ZOTA_PORTS_CHANGED;
inline constexpr std::uint32_t kZotaStatusArmTimeout = zota::status::kArmTimeout;
