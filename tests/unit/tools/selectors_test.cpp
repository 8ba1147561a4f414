// Stable names in zotactl: an adapter by its serial number, a target by its
// iSCSI name and portal, a session by its ISID below its target, in place of
// the positional names that move when another object comes or goes.
#include "tests/unit/tools/zotactl_harness.h"

#include <nlohmann/json.hpp>

namespace {

using zotactl_test::Host;
using Json = nlohmann::json;

class Selectors : public Host {};

const std::string kDisk1 = "iqn.2010-01.com.storage:disk1";
const std::string kTarget0 = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target0";
const std::string kCopy = "Korvex0/iSCSIPhysicalHBA1/LogicalHBA0/Target1";

// A second disk1, on the other port: "target=<disk1>" then matches two
// targets, and only its portal tells them apart.
TEST_F(Selectors, MatchNoneOneOrTwo) {
    ASSERT_EQ(zotactl({"do", "Korvex0/iSCSIPhysicalHBA1/LogicalHBA0/AddTarget",
                       "TargetName=" + kDisk1, "IPAddress=10.10.9.9"})
                  .exit,
              0);
    struct Case {
        std::string path;
        int exit;
        std::string out;                 // stdout, exactly
        std::vector<std::string> listed; // within stderr
    } cases[] = {
        // one
        {"adapter=KX3A00012345/SerialNumber", 0, "KX3A00012345\n", {}},
        {"target=iqn.2010-01.com.storage:disk2/TargetISCSIName",
         0,
         "iqn.2010-01.com.storage:disk2\n",
         {}},
        {"target=" + kDisk1 + "@10.10.2.20:3260/ETO", 0, "30\n", {}}, // its second portal
        {"target=" + kDisk1 + "@10.10.9.9/TargetPortal0/TargetIPAddress", 0, "10.10.9.9\n", {}},
        {"Korvex0/target=" + kDisk1 + "@10.10.1.20:3260/session=400001370001/SessionTSIH",
         0,
         "12\n",
         {}},
        // two
        {"target=" + kDisk1 + "/ETO", 1, "", {"matches 2 targets", kTarget0, kCopy}},
        // none: what there is, listed
        {"target=" + kDisk1 + "@10.10.1.20:3261/ETO", 1, "", {"no target matches", kTarget0}},
        {"adapter=NOSUCH/SerialNumber", 1, "", {"no adapter matches", "adapter=TMR000067890"}},
        {"target=" + kDisk1 + "@10.10.1.20:3260/session=7/SessionTSIH",
         1,
         "",
         {"no session matches", "session=400001370001"}},
        {"disk=1/ETO", 1, "", {"unknown selector"}},
    };
    for (const Case& c : cases) {
        auto r = zotactl({"get", c.path});
        EXPECT_EQ(r.exit, c.exit) << c.path << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.path;
        for (const std::string& want : c.listed)
            EXPECT_NE(r.err.find(want), std::string::npos) << c.path << ": " << r.err;
    }
}

TEST_F(Selectors, TreeAndGetShowTheStableNamesBesideThePositionalOnes) {
    auto tree = zotactl({"tree", "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0", "--depth", "1"});
    ASSERT_EQ(tree.exit, 0) << tree.err;
    EXPECT_NE(tree.out.find("  Target0/  [target=" + kDisk1 + "@10.10.1.20:3260]\n"),
              std::string::npos)
        << tree.out;
    EXPECT_NE(tree.out.find("    Session0/  [session=400001370001]\n"), std::string::npos)
        << tree.out;

    auto json = zotactl({"--json", "tree", "ROOT", "--depth", "0"});
    ASSERT_EQ(json.exit, 0) << json.err;
    EXPECT_EQ(Json::parse(json.out)["groups"][0]["selector"], "adapter=KX3A00012345");

    // Positional paths keep working, and get shows where the stable path leads.
    auto get =
        zotactl({"--json", "get", kTarget0 + "/Session0/SessionTSIH", "Korvex0/SerialNumber"});
    ASSERT_EQ(get.exit, 0) << get.err;
    Json rows = Json::parse(get.out);
    EXPECT_EQ(rows[0]["stable_path"],
              "target=" + kDisk1 + "@10.10.1.20:3260/session=400001370001/SessionTSIH");
    EXPECT_EQ(rows[0]["value"], "12");
    EXPECT_EQ(rows[1]["stable_path"], "adapter=KX3A00012345/SerialNumber");
    auto text = zotactl({"get", kTarget0 + "/ETO", "Korvex0/SerialNumber"});
    EXPECT_NE(text.out.find(kTarget0 + "/ETO (target=" + kDisk1 + "@10.10.1.20:3260/ETO)  30\n"),
              std::string::npos)
        << text.out;
}

} // namespace
