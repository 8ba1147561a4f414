#include "zota/core/debug_log.h"

#include "common/log_file.h"
#include "common/settings.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <unistd.h>

std::atomic<std::uint32_t> zota_debug_subsystem{ZOTA_LOG_CORE | ZOTA_LOG_BACKEND};
std::atomic<std::int32_t> zota_debug_level{ZOTA_ERROR};

namespace {

zota::RotatingLog& debug_log() {
    static zota::RotatingLog log;
    return log;
}

// Tag written after the prefix for each level; 0, 6 and anything out of the
// table carry none.
constexpr std::array<const char*, 7> kLevelTags = {
    "", "FATAL:", "CRITICAL:", "ERROR:", "Warning:", "INFO:", "",
};

const char* level_tag(int level) {
    return (level >= 0 && level < static_cast<int>(kLevelTags.size())) ? kLevelTags[level] : "";
}

} // namespace

bool zota_log_open() {
    zota::RotatingLog& log = debug_log();
    if (log.is_open()) return true;
    return log.open(zota::host_path("/tmp/zota2d.log"));
}

void zota_log_close() {
    debug_log().close();
}

bool zota_log_is_open() {
    return debug_log().is_open();
}

namespace {

void write_entry(zota::RotatingLog& log, int level, const char* format, va_list args) {
    std::time_t now = std::time(nullptr);
    char when[32] = {};
    if (::ctime_r(&now, when) == nullptr) when[0] = '\0';
    std::string entry(when);
    if (!entry.empty() && entry.back() == '\n') entry.pop_back();
    entry += ',';
    entry += std::to_string(::getpid());
    entry += ",   ";
    entry += level_tag(level);

    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    if (n > 0) {
        std::size_t at = entry.size();
        entry.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(entry.data() + at, static_cast<std::size_t>(n) + 1, format, again);
        entry.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
    // One entry is one line, whether or not the caller ended it.
    if (entry.back() != '\n') entry += '\n';
    // A single write per entry, straight to the file: nothing is buffered.
    log.write(entry);
}

} // namespace

void pdebug(std::uint32_t mask, int level, const char* format, ...) {
    if ((mask & zota_debug_subsystem.load()) == 0 || level > zota_debug_level.load() ||
        format == nullptr)
        return;
    zota::RotatingLog& log = debug_log();
    if (!log.is_open()) return;
    va_list args;
    va_start(args, format);
    try {
        write_entry(log, level, format, args);
    } catch (const std::bad_alloc&) {
        // The entry is lost; the work it describes goes on. A log line must
        // never be what fails a call, least of all half-way through a change
        // to the tree (it is written from everywhere, under the lock).
    }
    va_end(args);
}
