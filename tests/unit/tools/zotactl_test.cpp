#include "tests/unit/tools/zotactl_harness.h"

#include <nlohmann/json.hpp>

namespace {

using zotactl_test::Host;
using Json = nlohmann::json;

class Zotactl : public Host {};

TEST_F(Zotactl, TreeShowsPropertiesWithAccessAndTypeAndParsesBackAsJson) {
    auto text = zotactl({"tree", "--values"});
    ASSERT_EQ(text.exit, 0) << text.err;
    EXPECT_EQ(text.out.rfind("ROOT/\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("  ZOTADebugLevel        rw  list        3\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  ZOTAServiceVersion    ro  string"), std::string::npos) << text.out;

    auto json = zotactl({"--json", "tree", "--values"});
    ASSERT_EQ(json.exit, 0) << json.err;
    Json doc = Json::parse(json.out); // exactly one document
    EXPECT_EQ(doc["name"], "ROOT");
    const Json* level = nullptr;
    for (const Json& p : doc["properties"])
        if (p["name"] == "ZOTADebugLevel") level = &p;
    ASSERT_NE(level, nullptr) << json.out;
    EXPECT_EQ((*level)["access"], "rw");
    EXPECT_EQ((*level)["type"], "list");
    EXPECT_EQ((*level)["value"], "3");
}

struct Case {
    std::vector<std::string> args;
    int exit;
    const char* out; // expected on stdout exactly, or null
    const char* err; // expected within stderr, or null
};

TEST_F(Zotactl, GetSetRefreshAndTheirRefusals) {
    const Case cases[] = {
        {{"get", "ZOTADebugLevel"}, 0, "3\n", nullptr},
        {{"get", "/root/zotadebuglevel"}, 0, "3\n", nullptr}, // case ignored, ROOT optional
        {{"get", "ZOTADebugLevel", "ZOTAHierarchyVersion"},
         0,
         "ZOTADebugLevel        3\nZOTAHierarchyVersion  4.6\n",
         nullptr},
        {{"set", "ZOTADebugLevel", "6"}, 0, "", nullptr},
        {{"set", "ZOTADebugLevel", "7"},
         1,
         "",
         "zotactl: ZOTADebugLevel: Invalid value. (status 6)\n"},
        {{"set", "ZOTAServiceVersion", "1.2.3.4"},
         1,
         "",
         "zotactl: ZOTAServiceVersion: Read only property (status 10)\n"},
        {{"get", "Korvex9/Nothing"},
         1,
         "",
         "zotactl: Korvex9/Nothing: no \"Korvex9\" in ROOT (status 1)\n"},
        {{"get", "ZOTADebugLevel/Deeper"},
         1,
         "",
         "ZOTADebugLevel is a property, not a group (status 1)"},
        {{"get", "ROOT"}, 1, "", "zotactl: ROOT: is a group, not a property (status 1)\n"},
        {{"refresh", "ZOTADebugLevel"}, 1, "", "is a property, not a group"},
        {{"refresh", "ROOT"}, 0, "", nullptr},
        {{"do", "ZOTADebugLevel"}, 1, "", "is a property, not an action"},
        {{"describe", "zotadebuglevel"},
         0,
         "ZOTADebugLevel (property, rw, list)\n"
         "  Debug level of the ZOTA log zota2d.log: 0 (nothing) to 6 (everything).\n",
         nullptr},
        {{"get", "ZOTADebugLevel", "--depth", "2"}, 2, "", "--depth and --values belong to tree"},
        {{"set", "ZOTADebugLevel"}, 2, "", "set takes PATH VALUE"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        auto r = zotactl(c.args);
        EXPECT_EQ(r.exit, c.exit) << shown << r.err;
        if (c.out) {
            EXPECT_EQ(r.out, c.out) << shown;
        }
        if (c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << r.err;
        } else {
            EXPECT_EQ(r.err, "") << shown;
        }
    }
}

// Scripts get one document even when some paths fail: the values that could
// be read and an error entry for each that could not; the exit status still
// says something failed.
TEST_F(Zotactl, JsonKeepsValuesAndErrorsInOneDocument) {
    auto r = zotactl({"--json", "get", "ZOTADebugLevel", "Nope"});
    EXPECT_EQ(r.exit, 1);
    Json doc = Json::parse(r.out);
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0], Json({{"path", "ZOTADebugLevel"}, {"value", "3"}}));
    EXPECT_EQ(doc[1]["status"], 1);
    EXPECT_EQ(doc[1]["error"], "no \"Nope\" in ROOT");

    auto refused = zotactl({"--json", "set", "ZOTAServiceVersion", "1"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_EQ(
        Json::parse(refused.out)["error"],
        Json({{"path", "ZOTAServiceVersion"}, {"message", "Read only property"}, {"status", 10}}));
}

// Names, required parameters and values are judged by the action's own
// parameter information before the library is called, naming the parameter
// and what it takes.
TEST_F(Zotactl, ActionParametersAreCheckedBeforeTheCall) {
    const std::string chap = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/InitiatorLoginOptions/"
                             "Authentication/ConfigureCHAP";
    const Case cases[] = {
        {{"do", "korvex0/UpgradeFlashROM"},
         2,
         "",
         "zotactl: Korvex0/UpgradeFlashROM: KFPFileName: Parameter missing; it takes a string of 3 "
         "to 255 characters (status 9)\n"},
        {{"do", "Korvex0/UpgradeFlashROM", "Frob=1"},
         2,
         "",
         "Frob: no such parameter; the action takes KFPFileName"},
        {{"do", "Korvex0/UpgradeFlashROM", "KFPFileName"}, 2, "", "is not Name=Value"},
        {{"do", "Korvex0/UpgradeFlashROM", "kfpfilename=a", "KFPFileName=b"},
         2,
         "",
         "KFPFileName: given twice"},
        {{"do", "Korvex0/ChannelManagement/ConfigureChannelManagement", "ChannelState=Maybe"},
         2,
         "",
         "ChannelState: Invalid value; it takes one of Enabled,Disabled (status 6)"},
        {{"do", chap, "AuthenticationMethod=One-Way CHAP", "TargetCHAPName=t",
          "TargetSecret=hunter2hunter2"},
         2,
         "",
         "TargetSecret: a secret is never taken from the command line"},
        {{"do", "Korvex0/Nothing"}, 1, "", "no \"Nothing\" in Korvex0 (status 1)"},
    };
    for (const Case& c : cases) {
        auto r = zotactl(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args[1] << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[1] << "\n" << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// A secret given as "-" is read from standard input: it is never on the
// command line that every user can read in /proc, nor in any log or output.
TEST_F(Zotactl, SecretsComeFromStandardInputAndNeverShow) {
    const std::string chap = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/InitiatorLoginOptions/"
                             "Authentication/ConfigureCHAP";
    const std::vector<std::string> args = {"do", chap, "AuthenticationMethod=One-Way CHAP",
                                           "TargetCHAPName=target", "TargetSecret=-"};
    auto feed = [](const std::string& secret, std::string* cmdline) {
        return [secret, cmdline](pid_t pid, int in) {
            // zotactl is up and waiting for the secret: look at its command
            // line as any user of the host could.
            for (int i = 0; i < 500 && cmdline->find("TargetSecret=-") == std::string::npos; ++i) {
                *cmdline = zotactl_test::slurp("/proc/" + std::to_string(pid) + "/cmdline");
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::string line = secret + "\n";
            EXPECT_EQ(::write(in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            ::close(in);
        };
    };
    std::string cmdline;
    auto short_one = zotactl(args, feed("tooshort", &cmdline));
    EXPECT_EQ(short_one.exit, 2);
    EXPECT_NE(short_one.err.find("TargetSecret: Number of characters should be from 12 to 34"),
              std::string::npos)
        << short_one.err;

    const std::string secret = "s3cr3t-0f-the-test";
    cmdline.clear();
    auto r = zotactl(args, feed(secret, &cmdline));
    EXPECT_NE(r.exit, 2) << "the secret was read and accepted as a value: " << r.err;
    EXPECT_NE(cmdline.find("TargetSecret=-"), std::string::npos);
    EXPECT_EQ(cmdline.find(secret), std::string::npos);
    EXPECT_EQ(r.out.find(secret), std::string::npos);
    EXPECT_EQ(r.err.find(secret), std::string::npos);
    for (const auto& f : std::filesystem::recursive_directory_iterator(root))
        if (f.is_regular_file()) {
            EXPECT_EQ(zotactl_test::slurp(f.path()).find(secret), std::string::npos) << f.path();
        }

    // Nothing on standard input is refused, not sent empty.
    auto none = zotactl(args, [](pid_t, int in) { ::close(in); });
    EXPECT_EQ(none.exit, 2);
    EXPECT_NE(none.err.find("TargetSecret: no secret on standard input"), std::string::npos);
}

TEST_F(Zotactl, CompletesPathsWithoutRegardToCase) {
    auto r = zotactl({"complete", "zotaD"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "ZOTADebugLevel\n");
    EXPECT_EQ(zotactl({"complete", "ROOT/zota"}).out,
              "ROOT/ZOTAServiceVersion\nROOT/ZOTAHierarchyVersion\nROOT/ZOTADebugLevel\n");
    EXPECT_EQ(zotactl({"complete", "korvex0/iscsiphysicalhba0/Log"}).out,
              "korvex0/iscsiphysicalhba0/LogicalHBA0/\n");
    EXPECT_EQ(zotactl({"complete", "kfp", "Korvex0/UpgradeFlashROM"}).out, "KFPFileName=\n");
}

} // namespace
