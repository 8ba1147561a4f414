// The erase of an iSCSI port's configuration, alone and as the first step
// of the adapter's erase, against the emulator: afterwards the firmware, the
// hierarchy and the host files agree; a refused erase sends no change.
#include "library_harness.h"
#include "zota/backend/iscsi/iscsi_erase.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

const std::string kFixture = "../../tests/unit/zota/backend/fixtures/erase_port.json";
const std::string kPort0 = "Korvex0/iSCSIPhysicalHBA0";
const std::string kPort1 = "Korvex0/iSCSIPhysicalHBA1";
const std::string kLhba0 = kPort0 + "/LogicalHBA0";
const std::string kOptions0 = kLhba0 + "/InitiatorLoginOptions";
const std::string kTcpip0 = kPort0 + "/Network/TCPIPConfiguration";
const char* const kDisk1 = "iqn.2001-04.com.example:disk1";

// Commands that change something in the adapter, "SUB OP": the erase, a
// route, the gateway, discovery parameters, a persistent entry, the
// configuration signature, a logout.
const std::vector<std::string> kChanges = {"1 7 ",  "2 11 ", "2 23 ", "2 29 ",
                                           "6 27 ", "6 28 ", "1 79 ", "6 24 "};

class Erase : public library_test::OpenLibrary {
  protected:
    void SetUp() override { open(kFixture); }

    std::string file(const char* name) const {
        std::ifstream in(emu.root + "/scratch/Zantrix/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    nlohmann::json dump() const {
        const std::string out = emu.ctl_output("dump");
        EXPECT_EQ(out.rfind("ok ", 0), 0u);
        return nlohmann::json::parse(out.substr(3));
    }
    nlohmann::json function(int n) const { return dump()["adapters"][0]["iscsi_functions"][n]; }
    // The changing commands seen since the last log clear.
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        for (const std::string& l : log())
            for (const std::string& c : kChanges)
                if (l.rfind(c, 0) == 0) out.push_back(l);
        return out;
    }
    std::uint32_t target_number(const char* name) {
        for (std::uint32_t n : instances(kLhba0, "Target"))
            if (read(kLhba0 + "/Target" + std::to_string(n), "TargetISCSIName") == name) return n;
        ADD_FAILURE() << name;
        return 0;
    }
    // Adds a session the tree has not seen to port 0's firmware.
    void firmware_only_session(int function = 0, const char* target = kDisk1,
                               const char* portal = "10.3.3.20") {
        ctl("add /adapters/0/iscsi_functions/" + std::to_string(function) +
            "/logical_hbas/0/sessions/- {\"handle\": 4097, \"state\": \"open\", "
            "\"isid_qualifier\": 9, \"tsih\": 7, \"persistent\": false, \"target\": \"" +
            target +
            "\", \"connections\": [{\"id\": 1, \"cid\": 0, \"source\": \"10.3.3.10\", "
            "\"source_port\": 49200, \"destination\": \"" +
            portal + "\", \"destination_port\": 3260}]}");
    }
};

TEST_F(Erase, PortWithTargetsSessionsAndSavedLinesAgreesEverywhereAfterwards) {
    // A target logged in and out again (its persistent entry and session
    // line stay until the erase), a static target added, CHAP set.
    const std::string disk1 = kLhba0 + "/Target" + std::to_string(target_number(kDisk1));
    ASSERT_EQ(act(disk1, "Login"), 0u) << last_code();
    ASSERT_EQ(act(kLhba0, "AddTarget", {"iqn.2001-04.com.example:added", "10.3.3.40"}), 0u);
    ASSERT_EQ(act(kOptions0 + "/Authentication", "ConfigureCHAP",
                  {"One-Way CHAP", "", "", "array1", "secret123456"}),
              0u)
        << last_code();
    ASSERT_NE(function(0)["logical_hbas"][0]["persistent_targets"].size(), 0u);
    ASSERT_NE(file("savetgt.txt").find("iSCSIPhysicalHBA0"), std::string::npos);
    ASSERT_NE(file("savetgt.txt").find("iSCSIPhysicalHBA1"), std::string::npos);
    ASSERT_EQ(instances(kTcpip0 + "/RouteTable", "RouteTableEntry").size(), 3u);
    ASSERT_EQ(instances(kPort0 + "/iSNS", "iSNSServer").size(), 1u);
    ASSERT_EQ(act(disk1, "Logout"), 0u) << last_code();

    clear_log();
    ASSERT_EQ(act(kPort0, "EraseConfiguration"), 0u) << last_code();
    EXPECT_EQ(last_code(), 183u);

    // The hierarchy.
    EXPECT_TRUE(instances(kLhba0, "Target").empty());
    EXPECT_TRUE(instances(kTcpip0 + "/RouteTable", "RouteTableEntry").empty());
    EXPECT_TRUE(instances(kPort0 + "/iSNS", "iSNSServer").empty());
    EXPECT_EQ(read(kTcpip0, "DefaultGateway"), "0.0.0.0");
    EXPECT_EQ(read(kOptions0 + "/Authentication", "AuthenticationMethod"), "None");
    EXPECT_EQ(read(kLhba0 + "/InitiatoriSCSIName", "InitiatoriSCSIName"),
              "iqn.1995-05.com.korvex:erase-port0");
    EXPECT_EQ(instances(kPort1 + "/LogicalHBA0", "Target").size(), 1u);

    // The firmware: one erase of port 0's iSCSI region, no route, no
    // gateway, no persistent entry, iSNS off, the signature 0.
    EXPECT_EQ(log_of(1, 7), (std::vector<std::string>{"1 7 0 iscsi 2 0 0"}));
    const nlohmann::json f = function(0);
    EXPECT_TRUE(f["tcpip"].value("routes", nlohmann::json::array()).empty()) << f["tcpip"];
    EXPECT_EQ(f["tcpip"].value("gateway", "0.0.0.0"), "0.0.0.0");
    EXPECT_TRUE(f["logical_hbas"][0]["persistent_targets"].empty());
    EXPECT_FALSE(f["logical_hbas"][0]["discovery"].value("isns_enabled", false));
    EXPECT_EQ(f["config_signature"], 0);
    EXPECT_NE(dump()["adapters"][0]["nic_side"]["erased"].dump().find("\"region\":6"),
              std::string::npos);

    // The host files: nothing of port 0 is saved but its default options;
    // port 1 keeps its lines.
    const std::string saved = file("savetgt.txt");
    EXPECT_EQ(saved.find("iSCSIPhysicalHBA0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("iSCSIPhysicalHBA1,LogicalHBA0,iqn.2001-04.com.example:disk9"),
              std::string::npos);
    EXPECT_NE(file("intr_logopts.txt")
                  .find("Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,Yes,Yes,None,None,None,,,,,"
                        "Prohibited,Prohibited,Prohibited"),
              std::string::npos)
        << file("intr_logopts.txt");

    // What the adapter keeps is gone too: after a power cycle the added
    // target, which only its persistent entry made known, is not back.
    ZOTA_exit();
    ASSERT_TRUE(emu.restart());
    ASSERT_EQ(ZOTA_init(), 0u);
    for (std::uint32_t n : instances(kLhba0, "Target"))
        EXPECT_NE(read(kLhba0 + "/Target" + std::to_string(n), "TargetISCSIName"),
                  "iqn.2001-04.com.example:added");
    EXPECT_TRUE(function(0)["logical_hbas"][0]
                    .value("persistent_targets", nlohmann::json::array())
                    .empty());
}

TEST_F(Erase, SendTargetsPortalsGoWithTheirSavedLines) {
    const std::string discovery = kLhba0 + "/Discovery";
    ASSERT_EQ(act(discovery, "AddSendTargetPortal", {"10.3.3.50", "3260"}), 0u) << last_code();
    ASSERT_EQ(act(discovery, "AddSendTargetPortal", {"10.3.3.51", "3260"}), 0u) << last_code();
    ASSERT_EQ(act(kPort1 + "/LogicalHBA0/Discovery", "AddSendTargetPortal", {"10.4.4.50", "3260"}),
              0u);
    ASSERT_EQ(instances(discovery, "SendTargetPortal").size(), 2u);

    ASSERT_EQ(act(kPort0, "EraseConfiguration"), 0u) << last_code();
    EXPECT_TRUE(instances(discovery, "SendTargetPortal").empty());
    const std::string portals = file("savestp.txt");
    EXPECT_EQ(portals.find("iSCSIPhysicalHBA0"), std::string::npos) << portals;
    EXPECT_NE(portals.find("iSCSIPhysicalHBA1,LogicalHBA0,10.4.4.50,3260"), std::string::npos);
}

TEST_F(Erase, DigestLevelsPreferredComeBackAsDefaults) {
    ASSERT_EQ(write(kOptions0, "HeaderDigest", "CRC32C"), 0u);
    ASSERT_EQ(write(kOptions0, "HeaderParam", "Preferred"), 0u);
    ASSERT_EQ(write(kOptions0, "DataDigest", "CRC32C"), 0u);
    ASSERT_EQ(write(kOptions0, "DataParam", "Preferred"), 0u);
    ASSERT_EQ(act(kPort0, "EraseConfiguration", {"0"}), 0u) << last_code();
    for (auto [property, value] : {std::pair{"HeaderParam", "Prohibited"},
                                   {"DataParam", "Prohibited"},
                                   {"HeaderDigest", "None"},
                                   {"DataDigest", "None"},
                                   {"InitialR2T", "Yes"},
                                   {"ImmediateData", "Yes"}})
        EXPECT_EQ(read(kOptions0, property), value) << property;
}

TEST_F(Erase, AnOpenSessionRefusesBeforeAnythingChanges) {
    const std::string before = file("savetgt.txt");
    struct Case {
        const char* how;
        std::function<void()> open;
    };
    const std::string disk1 = kLhba0 + "/Target" + std::to_string(target_number(kDisk1));
    for (const Case& c : {Case{"in the tree", [&] { ASSERT_EQ(act(disk1, "Login"), 0u); }},
                          Case{"only in the firmware", [&] { firmware_only_session(); }}}) {
        c.open();
        clear_log();
        EXPECT_EQ(act(kPort0, "EraseConfiguration"), 1u) << c.how;
        EXPECT_EQ(last_code(), 40u) << c.how;
        EXPECT_EQ(act("Korvex0", "EraseAllConfiguration"), 1u) << c.how;
        EXPECT_EQ(last_code(), 40u) << c.how;
        EXPECT_TRUE(changes().empty()) << c.how << ": " << changes().front();
        EXPECT_EQ(instances(kTcpip0 + "/RouteTable", "RouteTableEntry").size(), 3u);
        EXPECT_EQ(function(0)["tcpip"]["routes"].size(), 3u);
        EXPECT_FALSE(instances(kLhba0, "Target").empty());
        // The session the tree had not seen is shown now.
        EXPECT_FALSE(instances(disk1, "Session").empty()) << c.how;
        ASSERT_EQ(act(disk1, "Logout"), 0u) << c.how << " " << last_code();
    }
    EXPECT_EQ(file("savetgt.txt"), before);

    // A session node whose session the firmware has ended does not hold the
    // erase back.
    ASSERT_EQ(act(disk1, "Login"), 0u);
    ctl("drop /adapters/0/iscsi_functions/0/logical_hbas/0/sessions/0");
    ASSERT_FALSE(instances(disk1, "Session").empty());
    EXPECT_EQ(act(kPort0, "EraseConfiguration"), 0u) << last_code();
    EXPECT_TRUE(instances(kLhba0, "Target").empty());
}

// An erase that a failing command stops part-way says how far it got and
// that running it again completes it; run again, it does.
TEST_F(Erase, AnEraseStoppedPartWaySaysSoAndCompletesWhenRunAgain) {
    ctl("force 2 28 1 0"); // the discovery parameters, read after routes, region and gateway
    EXPECT_NE(act(kPort0, "EraseConfiguration"), 0u);
    std::uint32_t code = 0;
    char message[ZOTA_MESSAGE_BYTES] = {};
    ZOTA_get_last_status(&code, message);
    const std::string said = message;
    EXPECT_EQ(code, 79u) << said;
    EXPECT_NE(said.find("The erase stopped after step 3 of "), std::string::npos) << said;
    EXPECT_NE(said.find("; run it again to complete."), std::string::npos) << said;
    EXPECT_NE(said.rfind("The erase", 0), 0u) << "the step's own reason comes first: " << said;
    EXPECT_TRUE(instances(kTcpip0 + "/RouteTable", "RouteTableEntry").empty());
    EXPECT_FALSE(instances(kLhba0, "Target").empty()) << "the later steps were not made";
    ctl("unforce 2 28");

    EXPECT_EQ(act(kPort0, "EraseConfiguration"), 0u) << last_code();
    EXPECT_EQ(last_code(), 183u);
    EXPECT_TRUE(instances(kLhba0, "Target").empty());
}

TEST_F(Erase, RefusalsAndFailuresAreReportedAsSuch) {
    // No logical HBA of that number: refused by the catalogue's range, and
    // by the handler itself (19) for a caller inside the library.
    clear_log();
    EXPECT_NE(act(kPort0, "EraseConfiguration", {"3"}), 0u);
    {
        zota_lock_guard lock(zota_library_mutex());
        zota_params three{};
        std::snprintf(three[0], kParamBytes, "3");
        EXPECT_EQ(
            do_EraseConfiguration(internal_get_node_path(("ROOT/" + kPort0).c_str(), NODE_GROUP),
                                  nullptr, three),
            19u);
    }
    EXPECT_TRUE(changes().empty());

    // A virtual function: refused, nothing sent.
    vm_flag = 1;
    EXPECT_EQ(act(kPort0, "EraseConfiguration"), 1u);
    EXPECT_EQ(last_code(), 255u);
    EXPECT_TRUE(changes().empty());
    vm_flag = 0;

    // The firmware answers every route deletion but keeps the routes: the
    // erase ends with a failure instead of deleting for ever, and the
    // region is not erased.
    ctl("force 2 11 0 0");
    EXPECT_EQ(act(kPort0, "EraseConfiguration"), 1u);
    EXPECT_EQ(last_code(), 128u);
    EXPECT_TRUE(log_of(1, 7).empty());
    EXPECT_EQ(instances(kTcpip0 + "/RouteTable", "RouteTableEntry").size(), 3u);
    ctl("unforce 2 11");

    // The region erase fails: the failure is the answer, not 183.
    ctl("force 1 7 1 0");
    EXPECT_NE(act(kPort0, "EraseConfiguration"), 0u);
    EXPECT_NE(last_code(), 183u);
    ctl("unforce 1 7");

    // The saved lines cannot be rewritten (something else holds the
    // temporary file's name): a failure, and the lines stay.
    const std::string saved = file("savetgt.txt");
    ASSERT_NE(saved.find("iSCSIPhysicalHBA0"), std::string::npos);
    std::filesystem::create_directory(emu.root + "/scratch/Zantrix/temp_tgt.txt");
    EXPECT_NE(act(kPort0, "EraseConfiguration"), 0u);
    EXPECT_NE(last_code(), 183u);
    EXPECT_EQ(file("savetgt.txt"), saved);
}

TEST_F(Erase, ARouteTheFirmwareListsTwiceStaysTwoEntriesAndErasesCleanly) {
    // The firmware lists one route twice, and deletes both copies at once.
    ZOTA_exit();
    ctl("add /adapters/0/iscsi_functions/0/tcpip/routes/- {\"destination\": \"10.20.0.0\", "
        "\"mask\": \"255.255.0.0\", \"gateway\": \"10.3.3.254\"}");
    ASSERT_EQ(ZOTA_init(), 0u);
    const std::string table = kTcpip0 + "/RouteTable";
    const std::vector<std::uint32_t> loaded = instances(table, "RouteTableEntry");
    ASSERT_EQ(loaded.size(), 4u);
    for (int reload = 0; reload < 4; ++reload) {
        ASSERT_EQ(act(table, "RefreshRouteTableEntry"), 0u) << last_code();
        EXPECT_EQ(instances(table, "RouteTableEntry"), loaded) << "reload " << reload;
    }

    // Deleting the first copy takes the second node's route with it: the
    // erase goes on past the entry that is already gone.
    ASSERT_EQ(act(kPort0, "EraseConfiguration"), 0u) << last_code();
    EXPECT_EQ(last_code(), 183u);
    EXPECT_TRUE(instances(table, "RouteTableEntry").empty());
    EXPECT_TRUE(function(0)["tcpip"].value("routes", nlohmann::json::array()).empty());
}

TEST_F(Erase, AdapterEraseRunsEachIscsiPortsEraseFirst) {
    clear_log();
    ASSERT_EQ(act("Korvex0", "EraseAllConfiguration"), 0u) << last_code();
    // Both iSCSI regions first, then both ports' regions and both NIC
    // functions'.
    const std::vector<std::string> erased = log_of(1, 7);
    ASSERT_EQ(erased.size(), 6u);
    EXPECT_EQ(erased[0], "1 7 0 iscsi 2 0 0");
    EXPECT_EQ(erased[1], "1 7 0 iscsi 3 1 0");
    EXPECT_EQ(erased[4], "1 7 0 nic 0 0 0");
    EXPECT_EQ(erased[5], "1 7 0 nic 1 1 0");
    EXPECT_TRUE(instances(kLhba0, "Target").empty());
    EXPECT_TRUE(instances(kPort1 + "/LogicalHBA0", "Target").empty());
    EXPECT_EQ(file("savetgt.txt").find("iSCSIPhysicalHBA"), std::string::npos);

    // A session only the second port's firmware has refuses the whole
    // adapter erase before its first region.
    ZOTA_exit();
    ASSERT_TRUE(emu.restart());
    ASSERT_EQ(ZOTA_init(), 0u);
    firmware_only_session(1, "iqn.2001-04.com.example:disk9", "10.4.4.20");
    clear_log();
    EXPECT_EQ(act("Korvex0", "EraseAllConfiguration"), 1u);
    EXPECT_EQ(last_code(), 40u);
    EXPECT_TRUE(changes().empty()) << changes().front();
}

} // namespace
