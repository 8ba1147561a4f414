// A throw-away host root for tests that touch host paths ("/tmp/zota2d.log").
#pragma once

#include "common/settings.h"

#include <filesystem>
#include <stdlib.h>
#include <string>

// Each instance points ZOTA_HOST_ROOT at a fresh temporary directory for as long as it lives.
// Copying is deleted, so only one destructor clears the variable and removes the tree.
struct TempHostRoot {
    std::filesystem::path path;
    TempHostRoot() {
        char tmpl[] = "/tmp/ravade-core-XXXXXX";
        path = ::mkdtemp(tmpl);
        // The tmp subdirectory is made up front so that host paths under tmp/, such as the log,
        // have a parent directory.
        std::filesystem::create_directories(path / "tmp");
        ::setenv("ZOTA_HOST_ROOT", path.c_str(), 1);
        // Settings are re-read after the environment changes so that later host paths resolve
        // under the new root. The destructor repeats this after unsetting the variable.
        zota::reload_settings();
    }
    ~TempHostRoot() {
        ::unsetenv("ZOTA_HOST_ROOT");
        zota::reload_settings();
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempHostRoot(const TempHostRoot&) = delete;
    TempHostRoot& operator=(const TempHostRoot&) = delete;
};
