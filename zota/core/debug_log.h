// The library's debug log ("/tmp/zota2d.log" under the host root).
#pragma once

#include <atomic>
#include <cstdint>

// Subsystem bits: which part of the library wrote an entry.
inline constexpr std::uint32_t ZOTA_LOG_CORE = 0x1;
inline constexpr std::uint32_t ZOTA_LOG_BACKEND = 0x2;

// Levels.
inline constexpr int ZOTA_FATAL = 1;
inline constexpr int ZOTA_CRITICAL = 2;
inline constexpr int ZOTA_ERROR = 3;
inline constexpr int ZOTA_WARNING = 4;
inline constexpr int ZOTA_INFO = 5;
inline constexpr int ZOTA_TRACE = 6;

// Read by every thread that logs and written through ZOTADebugLevel while
// other threads may be logging.
extern std::atomic<std::uint32_t> zota_debug_subsystem; // initially 3
extern std::atomic<std::int32_t> zota_debug_level;      // initially 3

// Writes one entry when the mask meets zota_debug_subsystem, the level is at
// most zota_debug_level and the log is open. Never throws: an entry that
// cannot be put together for want of memory is dropped.
void pdebug(std::uint32_t mask, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Opens the log ("/tmp/zota2d.log" under the host root) if it is not open.
// The file is created 0640, never through a symbolic link, and rotated to
// "zota2d.log.1" once it passes its size cap. Returns whether it is open.
bool zota_log_open();
void zota_log_close();
bool zota_log_is_open();
