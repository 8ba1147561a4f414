// SetPortSpeed through the library against the adapter emulator: the
// action reads the port's configured speed, mode, cable length and interface
// through the port's own handlers, sends one command to that port's function
// only, and what the firmware keeps is what the port reports afterwards.
#include "maint_harness.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/core/lock.h"
#include "zota/core/property.h"

#include <nlohmann/json.hpp>

namespace {

namespace st = zota::status;

class PortSpeed : public maint_test::Library {
  protected:
    // The port speed commands the emulator saw since the last clear.
    std::vector<std::string> sent() const { return log_of(1, 57); }
    // What the firmware keeps for a physical port: "code/cable", or "-"
    // when it keeps nothing of its own for the port.
    std::string kept(std::size_t adapter, int port) const {
        std::string dump = emu.ctl_output("dump");
        if (dump.size() < 3) return "<no dump>";
        nlohmann::json doc = nlohmann::json::parse(dump.substr(3));
        nlohmann::json::json_pointer at("/adapters/" + std::to_string(adapter) + "/nic_side/ports");
        if (!doc.contains(at)) return "-";
        for (const auto& p : doc[at])
            if (p.value("port", -1) == port)
                return std::to_string(p.value("configured_speed", 0)) + "/" +
                       std::to_string(p.value("dac_length", 0));
        return "-";
    }
};

const char* const kKx3Port0 = "Korvex0/PortDiscoveryAndConfiguration0";
const char* const kKx3Port1 = "Korvex0/PortDiscoveryAndConfiguration1";
const char* const kTamrinPort0 = "Korvex1/PortDiscoveryAndConfiguration0";

TEST_F(PortSpeed, EachSpeedReachesItsPortAndIsWhatThePortReportsAfter) {
    // Port 0 of the KX3 has a 10GBASE-T PHY that can negotiate 100 Mb/s;
    // its other ports are SFP+.
    open("two_adapters.json",
         {"set /adapters/0/nic_side {\"ports\":[{\"port\":0,\"interface_type\":6,"
          "\"an_speeds\":14}]}"});
    struct Case {
        const char* port;
        std::vector<const char*> params; // Speed, Mode, DACCableLength
        const char* command;             // the one command sent
        std::size_t adapter;
        int physical;
        const char* kept; // speed code / cable length
        const char* configured;
        const char* mode;
    } cases[] = {
        {kKx3Port1, {"10Gb", "Force", "5"}, "1 57 0 nic 1 1 0", 0, 1, "1/5", "10Gb", "Force"},
        {kKx3Port1,
         {"10Gb/1Gb", "Auto-Negotiate", nullptr},
         "1 57 0 nic 1 1 0",
         0,
         1,
         "6/0",
         "10Gb/1Gb",
         "Auto-Negotiate"},
        {kKx3Port1,
         {"1Gb", "Default", nullptr},
         "1 57 0 nic 1 1 0",
         0,
         1,
         "0/0",
         "All Supported Speeds",
         "Default"},
        // Port 0 carries iSCSI and NIC: the port map names its NIC function.
        // Not SFP+: the cable length given is not sent.
        {kKx3Port0,
         {"10Gb/1Gb/100Mb", "auto-negotiate", "3"},
         "1 57 0 nic 0 0 0",
         0,
         0,
         "7/0",
         "10Gb/1Gb/100Mb",
         "Auto-Negotiate"},
        {kKx3Port0, {"10Gb", "Force", nullptr}, "1 57 0 nic 0 0 0", 0, 0, "1/0", "10Gb", "Force"},
        {kTamrinPort0,
         {"1Gb", "Auto-Negotiate", nullptr},
         "1 57 1 nic 0 0 0",
         1,
         0,
         "4/0",
         "1Gb",
         "Auto-Negotiate"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.port) + " " + c.params[1] + " " + c.params[0];
        clear_log();
        auto r = run(c.port, "SetPortSpeed", c.params);
        ASSERT_EQ(r.status, 0u) << what << ": " << r.message;
        EXPECT_EQ(sent(), std::vector<std::string>{c.command}) << what;
        EXPECT_EQ(kept(c.adapter, c.physical), c.kept) << what;
        EXPECT_EQ(read(c.port, "ConfiguredSpeed"), c.configured) << what;
        EXPECT_EQ(read(c.port, "Mode"), c.mode) << what;
    }
    EXPECT_EQ(read(kKx3Port1, "DACCableLength"), "0");
    EXPECT_EQ(kept(1, 1), "-"); // the Tamrin's other port was never touched
}

TEST_F(PortSpeed, RefusalsSendNothingAndChangeNothing) {
    open("two_adapters.json");
    ASSERT_EQ(run(kKx3Port1, "SetPortSpeed", {"10Gb", "Force", "5"}).status, 0u);
    struct Case {
        const char* what;
        std::vector<const char*> params;
        std::uint32_t status, code;
    } cases[] = {
        {"the same settings again", {"10Gb", "Force", "5"}, 0, st::kPortSpeedUnchanged},
        {"force on SFP+ without a cable length",
         {"1Gb", "Force", nullptr},
         1,
         st::kDacLengthMissing},
        {"force without a speed", {nullptr, "Force", "5"}, 1, st::kSpeedMissing},
        {"negotiate without a speed", {nullptr, "Auto-Negotiate", nullptr}, 1, st::kSpeedMissing},
        {"force of several speeds", {"10Gb/1Gb", "Force", "5"}, 1, st::kForceSpeedInvalid},
        // The PHY forces 1 and 10 Gb/s only: the firmware refuses.
        {"force of a speed the PHY lacks", {"100Mb", "Force", "5"}, 1, st::kPortSpeedUnsupported},
    };
    for (const Case& c : cases) {
        clear_log();
        auto r = run(kKx3Port1, "SetPortSpeed", c.params);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
        if (c.code != st::kPortSpeedUnsupported) {
            EXPECT_TRUE(sent().empty()) << c.what;
        }
        EXPECT_EQ(kept(0, 1), "1/5") << c.what;
    }

    // With vNIC on, 1 Gb/s cannot be forced, and neither can several speeds.
    // The firmware is asked, not the tree: the tree still says "False".
    ctl(R"(set /adapters/0/nic_side/vnic [{"function":1,"enabled":true}])");
    clear_log();
    EXPECT_EQ(run(kKx3Port1, "SetPortSpeed", {"1Gb", "Force", "5"}).code, st::kVnic1GbForce);
    EXPECT_EQ(run(kKx3Port1, "SetPortSpeed", {"10Gb/1Gb", "Force", "5"}).code,
              st::kForceSpeedInvalid);
    // When the firmware cannot say, the state last read holds, and the
    // refusal is what the action reports.
    ctl("force 1 120 1 0");
    EXPECT_EQ(run(kKx3Port1, "SetPortSpeed", {"1Gb", "Force", "5"}).code, st::kVnic1GbForce);
    ctl("unforce 1 120");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(kept(0, 1), "1/5");

    // Default is already configured once it is.
    ASSERT_EQ(run(kKx3Port1, "SetPortSpeed", {nullptr, "Default", nullptr}).status, 0u);
    clear_log();
    auto again = run(kKx3Port1, "SetPortSpeed", {"10Gb", "Default", nullptr});
    EXPECT_EQ(again.status, 0u);
    EXPECT_EQ(again.code, st::kPortSpeedUnchanged);
    EXPECT_TRUE(sent().empty());

    // A firmware failure other than the PHY's refusal.
    ASSERT_EQ(emu.ctl("force 1 57 1 0"), 0);
    EXPECT_EQ(run(kKx3Port1, "SetPortSpeed", {"10Gb", "Force", "2"}).code, st::kPortSpeedFailed);
    EXPECT_EQ(kept(0, 1), "0/0");
}

TEST_F(PortSpeed, Kx2ControllersRefuseIt) {
    open("kx2_single_port.json");
    clear_log();
    auto r = run("Korvex0/PortDiscoveryAndConfiguration0", "SetPortSpeed", {"10Gb", "Force", "1"});
    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.code, st::kPortSpeedKx2);
    EXPECT_TRUE(sent().empty());
}

} // namespace
