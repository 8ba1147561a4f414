/*
 * Reads facts about the running host: its name via gethostname, its ESX kind and version from
 * banner and release files under the host root, the local time with its offset from UTC, and
 * elapsed milliseconds per adapter instance. ZOTA_start_clock and ZOTA_stop_clock share one slot
 * of zota_glob_timer per instance, so a stop measures from the last start on that slot. The file
 * helpers open, close and delete files by host path through zota::host_path.
 */
#include "zota/os/host_facts.h"

#include "common/settings.h"
#include "zota/core/debug_log.h"
#include "zota/os/glob.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/time.h>
#include <unistd.h>

std::uint32_t ZOTA_get_system_name(std::span<char> out) {
    // An empty span has no byte to hold a terminator, so it is refused before gethostname is given
    // a zero length.
    if (out.empty()) return 1;
    // A failed lookup leaves an empty name instead of whatever gethostname left in the buffer.
    if (::gethostname(out.data(), out.size()) != 0) out[0] = '\0';
    // gethostname need not terminate a name it had to cut short; forcing the last byte keeps the
    // result a C string of at most size-1 characters.
    out[out.size() - 1] = '\0';
    return 0;
}

std::uint32_t ZOTA_get_esx_version() {
    // Any line mentioning ESXi is enough; failing that, the banner file merely existing also
    // counts as ESXi.
    std::ifstream issue(zota::host_path("/etc/issue.net"));
    std::string line;
    while (std::getline(issue, line))
        if (line.find("ESXi") != std::string::npos) return 2;
    if (::access(zota::host_path("/etc/banner").c_str(), F_OK) == 0) return 2;
    return 3;
}

std::uint32_t ZOTA_get_os_info(std::uint32_t* major, std::uint32_t* minor, std::span<char> name) {
    std::ifstream in(zota::host_path("/etc/banner"));
    // The release file is read only when the banner cannot be opened; with neither, nothing is
    // written and 1 is returned.
    if (!in) in.open(zota::host_path("/etc/vmware-release"));
    if (!in) return 1;
    if (!name.empty()) {
        // The name is fixed, written before any version is looked for, and cut by snprintf to fit
        // the span.
        std::snprintf(name.data(), name.size(), "%s", "VMWare ESX Server");
    }
    static constexpr struct {
        const char* text;
        std::uint32_t major, minor;
    } kVersions[] = {{"5.0", 5, 0}, {"5.1", 5, 1}, {"4.0", 4, 0}, {"4.1", 4, 1}};
    std::string line;
    while (std::getline(in, line)) {
        for (const auto& v : kVersions) {
            if (line.find(v.text) != std::string::npos) {
                if (major) *major = v.major;
                if (minor) *minor = v.minor;
                return 0;
            }
        }
    }
    // With no matching line the call still succeeds, and major and minor keep whatever the caller
    // put there.
    return 0;
}

std::uint32_t ZOTA_get_system_time(std::uint32_t* month, std::uint32_t* year, std::uint32_t* hour,
                                   std::uint32_t* day, std::uint32_t* second, std::uint32_t* minute,
                                   void*, std::int32_t* utc_bias) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
    ::localtime_r(&now, &local);
    ::gmtime_r(&now, &utc);
    if (month) *month = static_cast<std::uint32_t>(local.tm_mon + 1);
    if (year) *year = static_cast<std::uint32_t>(local.tm_year + 1900);
    if (hour) *hour = static_cast<std::uint32_t>(local.tm_hour);
    if (day) *day = static_cast<std::uint32_t>(local.tm_mday);
    if (second) *second = static_cast<std::uint32_t>(local.tm_sec);
    if (minute) *minute = static_cast<std::uint32_t>(local.tm_min);
    // Both broken-down times read back as if local: their difference is the
    // offset from UTC, daylight saving included by the C library.
    std::tm l = local;
    std::tm u = utc;
    // Giving the UTC copy local's daylight-saving flag stops mktime from moving one of the two by
    // an hour. Example: local 17:30 against UTC 12:00 gives +330 minutes, positive east of UTC.
    u.tm_isdst = local.tm_isdst;
    auto bias = static_cast<std::int32_t>(std::difftime(std::mktime(&l), std::mktime(&u)) / 60);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:utc_bias = %d\n", __func__, bias);
    if (utc_bias) *utc_bias = bias;
    return 0;
}

std::uint32_t ZOTA_start_clock(const std::uint32_t* adapter_instance) {
    // The instance indexes zota_glob_timer directly, so values at or above kZotaMaxAdapters are
    // refused.
    if (!adapter_instance || *adapter_instance >= kZotaMaxAdapters) return 1;
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    zota_glob_timer[*adapter_instance] = {tv.tv_sec, tv.tv_usec};
    return 0;
}

std::uint32_t ZOTA_stop_clock(const std::uint32_t* adapter_instance, std::uint32_t* milliseconds) {
    if (!adapter_instance || *adapter_instance >= kZotaMaxAdapters) return 1;
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    const zota_timer_t& start = zota_glob_timer[*adapter_instance];
    // Example: a start at 10 s 900000 µs and a stop at 12 s 100000 µs give 2000 + (-800000 / 1000)
    // = 1200 ms. A negative microsecond part is absorbed by the sum.
    long ms = (tv.tv_sec - start.seconds) * 1000 + (tv.tv_usec - start.microseconds) / 1000;
    if (milliseconds) *milliseconds = static_cast<std::uint32_t>(ms);
    return 0;
}

std::FILE* ZOTA_file_open(const char* host_file, const char* mode) {
    if (!host_file || !mode) return nullptr;
    return std::fopen(zota::host_path(host_file).c_str(), mode);
}

void ZOTA_file_close(std::FILE* stream) {
    if (stream) std::fclose(stream);
}

int ZOTA_delete_file(const char* host_file) {
    if (!host_file) return -1;
    std::string path = zota::host_path(host_file);
    // The file must be readable before it is unlinked; otherwise the -1 from access is returned,
    // with errno giving the reason.
    if (int r = ::access(path.c_str(), R_OK); r != 0) return r;
    return ::unlink(path.c_str());
}
