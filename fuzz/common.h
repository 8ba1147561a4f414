// Helpers the fuzz programs share: a private host root, so that nothing a
// run writes (logs, host files) lands outside a throw-away directory.
#pragma once

#include "common/settings.h"

#include <cstdio>
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace fuzzing {

// A fresh directory under the temporary directory, removed with the program.
class HostRoot {
  public:
    HostRoot() {
        std::string tmpl = std::filesystem::temp_directory_path() / "ravade-fuzz-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = tmpl;
        std::filesystem::create_directories(path_ + "/tmp");
        std::filesystem::create_directories(path_ + "/var/run");
    }
    ~HostRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    HostRoot(const HostRoot&) = delete;
    HostRoot& operator=(const HostRoot&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Creates the host root on first use and points the settings at it.
inline const std::string& private_host_root() {
    static const HostRoot root;
    static const bool pointed = [] {
        ::setenv("ZOTA_HOST_ROOT", root.path().c_str(), 1);
        zota::reload_settings();
        return true;
    }();
    (void)pointed;
    return root.path();
}

} // namespace fuzzing
