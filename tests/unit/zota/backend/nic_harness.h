// The NIC side's tests against the emulator: the library opened on a
// fixture, reads, writes and actions through the public interface as a
// client makes them, and the commands the emulator saw.
#pragma once

#include "library_harness.h"
#include "zota/os/glob.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace nic_test {

inline const std::string kNicFixture = "../../tests/unit/zota/backend/fixtures/nic_adapters.json";

class NicSide : public library_test::OpenLibrary {
  protected:
    void open(const std::string& fixture = kNicFixture) { OpenLibrary::open(fixture); }
    void SetUp() override { open(); }
};

} // namespace nic_test
