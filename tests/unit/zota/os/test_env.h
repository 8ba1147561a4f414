// A private host root for one test process, with the library log open in it.
#pragma once

#include "common/settings.h"
#include "zota/core/debug_log.h"
#include "zota/core/status.h"
#include "zota/os/glob.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>

// Gives each test a fresh directory under /tmp as the host root and removes it when the test ends.
// Settings, log, last status and the global port tables are reset, so nothing from an earlier test
// carries over.
class HostRoot {
  public:
    HostRoot() {
        char tmpl[] = "/tmp/zota-os-test-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root_ + "/tmp");
        std::filesystem::create_directories(root_ + "/etc/vmware");
        std::filesystem::create_directories(root_ + "/var/run");
        ::setenv("ZOTA_HOST_ROOT", root_.c_str(), 1);
        // Settings are reloaded after exporting the variable so the library sees the new root; the
        // log is then closed and reopened so that it is written inside that root.
        zota::reload_settings();
        zota_log_close();
        zota_log_open();
        zota_clear_last_status();
        zota_glob = zota_glob_t{};
    }
    ~HostRoot() {
        zota_log_close();
        std::filesystem::remove_all(root_);
    }
    const std::string& path() const { return root_; }
    void write(const std::string& host_file, const std::string& text) const {
        std::ofstream(root_ + host_file) << text;
    }
    // Reads the whole library log that the reopened log writes under the root's tmp directory.
    std::string log() const {
        std::ifstream in(root_ + "/tmp/zota2d.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::string root_;
};

// Returns the last status code and discards its message.
inline std::uint32_t last_status_code() {
    std::uint32_t code = 0;
    char text[kLastStatusBytes];
    zota_get_last_status(&code, text);
    return code;
}
