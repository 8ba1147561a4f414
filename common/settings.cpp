/*
 * Reads the environment once, on first use, into a cached Settings record guarded by a mutex, and
 * answers every accessor from that cache. The host root is stored without trailing slashes, so "/"
 * becomes "" and host_path can prefix it onto absolute paths. reload_settings rereads the
 * environment into the same cached object, but only once something has already read it.
 */
#include "common/settings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace zota {
namespace {

struct Settings {
    std::string root;
    DriverKind driver = DriverKind::Device;
    std::string driver_text;
    std::string emulator_socket;
    bool foreground = false;
};

std::mutex settings_mutex;
std::optional<Settings> current;

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string(fallback);
}

Settings read_settings() {
    Settings s;
    s.root = env_or("ZOTA_HOST_ROOT", "/");
    while (!s.root.empty() && s.root.back() == '/')
        s.root.pop_back();
    s.driver_text = env_or("ZOTA_DRIVER", "");
    // An unset or empty ZOTA_DRIVER counts as "device"; any other unrecognised text gives Unknown,
    // while driver_text keeps the raw value.
    const std::string kind = s.driver_text.empty() ? "device" : s.driver_text;
    s.driver = kind == "emulator" ? DriverKind::Emulator
               : kind == "device" ? DriverKind::Device
                                  : DriverKind::Unknown;
    s.emulator_socket = env_or("ZOTA_EMULATOR_SOCKET", "");
    // Built from the trimmed root: root "" gives "/var/run/kxemu.sock", root "/srv/h" gives
    // "/srv/h/var/run/kxemu.sock".
    if (s.emulator_socket.empty()) s.emulator_socket = s.root + "/var/run/kxemu.sock";
    // Only the exact text "1" turns it on; "true" or "yes" leave it off.
    s.foreground = env_or("ZOTA_FOREGROUND", "0") == "1";
    return s;
}

// The reference is used after the lock is released; reload_settings assigns into this same object
// rather than replacing it.
const Settings& settings() {
    std::lock_guard lock(settings_mutex);
    if (!current) current = read_settings();
    return *current;
}

} // namespace

const std::string& host_root() {
    return settings().root;
}

// Root "/srv/h" maps "/tmp/x.log" to "/srv/h/tmp/x.log"; a relative or empty argument gets a "/"
// inserted, so "tmp" gives "/srv/h/tmp".
std::string host_path(std::string_view absolute) {
    std::string p = host_root();
    if (absolute.empty() || absolute.front() != '/') p += '/';
    p += absolute;
    return p;
}

DriverKind driver_kind() {
    return settings().driver;
}
std::string driver_setting() {
    return settings().driver_text;
}
std::string emulator_socket_path() {
    return settings().emulator_socket;
}
bool foreground() {
    return settings().foreground;
}

void reload_settings() {
    std::lock_guard lock(settings_mutex);
    // Before the first read there is nothing cached, and the next settings() call reads the
    // environment anyway.
    if (current) *current = read_settings();
}

} // namespace zota
