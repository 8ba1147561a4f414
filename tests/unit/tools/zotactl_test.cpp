/*
 * Runs zotactl end to end through the Host harness: each test spawns zotactl as a separate process
 * against the kxemu emulator started for that test, then checks exit status, stdout and stderr,
 * often parsing --json output with nlohmann::json. The first group of tests covers the
 * command-line surface (tree, get, set, do, describe, complete, sessions, secrets, error shapes).
 * The Monitor group also changes the emulator's state between runs with the kxemu control tool
 * over the test's socket, then reads how status, stats, metrics and get report it. Each test gets
 * a fresh host root and emulator from Host::SetUp, so state set in one test never reaches another.
 */
#include "tests/unit/tools/zotactl_harness.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using zotactl_test::Host;
using Json = nlohmann::json;

// Adds nothing to Host; it only gives the command-line tests their own suite name.
class Zotactl : public Host {};

// Checks the text tree's column layout and that the JSON form of the same tree is one parseable
// document with name, access, type and value per property.
TEST_F(Zotactl, TreeShowsPropertiesWithAccessAndTypeAndParsesBackAsJson) {
    auto text = zotactl({"tree", "--values"});
    ASSERT_EQ(text.exit, 0) << text.err;
    // rfind with position 0 only matches at the start, so this asserts the output begins with
    // "ROOT/".
    EXPECT_EQ(text.out.rfind("ROOT/\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("  ZOTADebugLevel        rw  list        3\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  ZOTAServiceVersion    ro  string"), std::string::npos) << text.out;

    auto json = zotactl({"--json", "tree", "--values"});
    ASSERT_EQ(json.exit, 0) << json.err;
    // Json::parse throws on trailing content, so a second document or stray text after the first
    // would fail the test here.
    Json doc = Json::parse(json.out); // exactly one document
    EXPECT_EQ(doc["name"], "ROOT");
    // Points into doc, which outlives the loop; null after the loop means no ZOTADebugLevel
    // property was listed at the root.
    const Json* level = nullptr;
    for (const Json& p : doc["properties"])
        if (p["name"] == "ZOTADebugLevel") level = &p;
    ASSERT_NE(level, nullptr) << json.out;
    EXPECT_EQ((*level)["access"], "rw");
    EXPECT_EQ((*level)["type"], "list");
    EXPECT_EQ((*level)["value"], "3");
}

// Shared by the table tests below; a null out skips the stdout check, and a null err means stderr
// must be empty. EveryErrorHasOneJsonShape declares its own local Case that hides this one.
struct Case {
    std::vector<std::string> args;
    int exit;
    const char* out; // expected on stdout exactly, or null
    const char* err; // expected within stderr, or null
};

TEST_F(Zotactl, GetSetRefreshAndTheirRefusals) {
    // Cases run in this order against the same emulator, so every get of ZOTADebugLevel before the
    // set to 6 sees the fixture's 3; a case placed after that set would read 6. Exit 2 marks
    // refused input (bad value, bad usage), exit 1 a path or access failure.
    const Case cases[] = {
        {{"get", "ZOTADebugLevel"}, 0, "3\n", nullptr},
        {{"get", "/root/zotadebuglevel"}, 0, "3\n", nullptr}, // case ignored, ROOT optional
        {{"get", "ZOTADebugLevel", "ZOTAHierarchyVersion"},
         0,
         "ZOTADebugLevel        3\nZOTAHierarchyVersion  4.6\n",
         nullptr},
        {{"set", "ZOTADebugLevel", "6"}, 0, "", nullptr},
        {{"set", "ZOTADebugLevel", "7"},
         2,
         "",
         "zotactl: ZOTADebugLevel: Invalid value; it takes one of 0,1,2,3,4,5,6 (status 6)\n"},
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
        // Joins the arguments with trailing spaces only to label a failing case in the assertion
        // message.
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
            // A case that expects no error text also requires stderr to be completely empty, so
            // warnings on success fail the test.
            EXPECT_EQ(r.err, "") << shown;
        }
    }
}

// Scripts get one document even when some paths fail: the values that could
// be read and an error entry for each that could not; the exit status still
// says something failed.
TEST_F(Zotactl, JsonKeepsValuesAndErrorsInOneDocument) {
    // One good path and one missing path: the run still exits 1, yet stdout holds an array with an
    // entry for each path, in the order given.
    auto r = zotactl({"--json", "get", "ZOTADebugLevel", "Nope"});
    EXPECT_EQ(r.exit, 1);
    Json doc = Json::parse(r.out);
    ASSERT_EQ(doc.size(), 2u);
    // The successful entry has exactly path and value; any extra key would make this equality
    // fail.
    EXPECT_EQ(doc[0], Json({{"path", "ZOTADebugLevel"}, {"value", "3"}}));
    EXPECT_EQ(doc[1]["path"], "Nope");
    EXPECT_EQ(
        doc[1]["error"],
        Json({{"path", "Nope"}, {"message", "no \"Nope\" in ROOT"}, {"status", 1}, {"exit", 1}}));

    // A single-path set prints an object, not an array, so the error is read straight from its
    // "error" key.
    auto refused = zotactl({"--json", "set", "ZOTAServiceVersion", "1"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_EQ(Json::parse(refused.out)["error"], Json({{"path", "ZOTAServiceVersion"},
                                                       {"message", "Read only property"},
                                                       {"status", 10},
                                                       {"exit", 1}}));
}

// Every command tells every error in one JSON shape, usage errors too: a
// path only when the error is about one, the library's status, and the
// process's exit status.
TEST_F(Zotactl, EveryErrorHasOneJsonShape) {
    // Used twice in a case: as an argument and, through c_str(), as the expected path; the string
    // lives for the whole test, so the pointer stays valid.
    const std::string channel = "Korvex0/ChannelManagement/ConfigureChannelManagement";
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* path; // nullptr: not about a path
        // The library's status number expected in the error; usage errors that never reach the
        // library expect 1.
        std::uint32_t status;
    };
    const Case cases[] = {
        {{"get", "Nope"}, 1, "Nope", 1},
        {{"set", "ZOTAServiceVersion", "1"}, 1, "ZOTAServiceVersion", 10},
        {{"set", "ZOTADebugLevel", "7"}, 2, "ZOTADebugLevel", 6},
        {{"do", channel, "ChannelState=Maybe"}, 2, channel.c_str(), 6},
        {{"do", "Korvex0/Nothing"}, 1, "Korvex0/Nothing", 1},
        {{"refresh", "ZOTADebugLevel"}, 1, "ZOTADebugLevel", 1},
        {{"describe", "Nope"}, 1, "Nope", 1},
        {{"tree", "Nope"}, 1, "Nope", 1},
        {{"frobnicate"}, 2, nullptr, 1},
        {{"get"}, 2, nullptr, 1},
        {{"set", "ZOTADebugLevel"}, 2, nullptr, 1},
        {{"tree", "--depth", "x"}, 2, nullptr, 1},
        {{"sessions", "extra"}, 2, nullptr, 1},
        {{"status", "extra"}, 2, nullptr, 1},
        {{"stats", "--output", "f"}, 2, nullptr, 1},
        {{"metrics"}, 2, nullptr, 1}, // the Prometheus text only
        {{"completion", "fish"}, 2, nullptr, 1},
        {{"--bogus", "get", "x"}, 2, nullptr, 1},
    };
    for (const Case& c : cases) {
        // Every case is run with --json in front, so args[1] below is the command itself.
        std::vector<std::string> args{"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = zotactl(args);
        SCOPED_TRACE(args[1] + " " + (args.size() > 2 ? args[2] : ""));
        EXPECT_EQ(r.exit, c.exit) << r.err;
        // Parsing with exceptions off turns unparseable output into a discarded value, which the
        // next assertion reports with the raw output.
        Json doc = Json::parse(r.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << r.out;
        // Commands given several paths print an array whose last entry carries the error; others
        // print one object.
        Json error = doc.is_array() ? doc.back()["error"] : doc["error"];
        ASSERT_TRUE(error.is_object()) << r.out;
        std::vector<std::string> keys;
        for (auto it = error.begin(); it != error.end(); ++it)
            keys.push_back(it.key());
        // nlohmann::json objects iterate keys in sorted order, so this list must stay sorted; with
        // a path the insert at position 2 gives exit, message, path, status.
        std::vector<std::string> want{"exit", "message", "status"}; // sorted, as keys() are
        if (c.path) want.insert(want.begin() + 2, "path");
        EXPECT_EQ(keys, want) << r.out;
        if (c.path) {
            EXPECT_EQ(error["path"], c.path);
        }
        EXPECT_TRUE(error["message"].is_string() && !error["message"].get<std::string>().empty());
        EXPECT_EQ(error["status"], c.status);
        EXPECT_EQ(error["exit"], c.exit);
        // The same error on standard error, with the path only when it has one.
        EXPECT_EQ(r.err.rfind(c.path ? "zotactl: " + std::string(c.path) + ": " : "zotactl: ", 0),
                  0u)
            << r.err;
    }
    // A failure about no path names none, in text as in JSON.
    auto unwritable = zotactl({"metrics", "--output", root + "/no/such/dir/metrics.prom"});
    // The output file sits under a directory that does not exist, so writing fails with exit 1;
    // the absence of "ROOT" shows no tree path was put into the message.
    EXPECT_EQ(unwritable.exit, 1);
    EXPECT_EQ(unwritable.err.rfind("zotactl: ", 0), 0u) << unwritable.err;
    EXPECT_EQ(unwritable.err.find("ROOT"), std::string::npos) << unwritable.err;
}

// sessions: every session of the host in one table, each row what the
// session's own group holds; the same rows as JSON.
TEST_F(Zotactl, SessionsListsEverySessionOfTheHost) {
    // Each row must hold path, isid, state, instance, adapter and portal for the checks below.
    auto json = zotactl({"--json", "sessions"});
    ASSERT_EQ(json.exit, 0) << json.err;
    Json rows = Json::parse(json.out);
    // The session count comes from status, independently of the sessions command, so a missing or
    // duplicated row is caught.
    auto status = Json::parse(zotactl({"--json", "status"}).out);
    std::size_t sessions = 0;
    // Adds each instance's session count over every port of every adapter; the fixture must have
    // at least one session or the comparison below proves nothing.
    for (const Json& a : status["adapters"])
        for (const Json& p : a["ports"])
            for (const Json& i : p["instances"])
                sessions += i["sessions"].get<std::size_t>();
    ASSERT_GT(sessions, 0u);
    ASSERT_EQ(rows.size(), sessions) << json.out;
    for (const Json& row : rows) {
        const std::string path = row["path"];
        SCOPED_TRACE(path);
        // Each row is checked against what get reads from the same path, so rows must reflect the
        // session's own group rather than a separate source.
        EXPECT_EQ(zotactl({"get", path + "/ISID"}).out, row["isid"].get<std::string>() + "\n");
        EXPECT_EQ(zotactl({"get", path + "/SessionStatus"}).out,
                  row["state"].get<std::string>() + "\n");
        // The session path must start with its instance path followed by "/Target", and with its
        // adapter name, so the row's columns agree with its path.
        EXPECT_EQ(path.rfind(row["instance"].get<std::string>() + "/Target", 0), 0u);
        EXPECT_EQ(path.rfind(row["adapter"].get<std::string>() + "/", 0), 0u);
    }
    auto text = zotactl({"sessions"});
    EXPECT_EQ(text.exit, 0);
    EXPECT_EQ(text.out.rfind("ADAPTER", 0), 0u) << text.out;
    // One line per session plus the header line that starts with ADAPTER.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')),
              sessions + 1)
        << text.out;
    EXPECT_NE(text.out.find(rows[0]["isid"].get<std::string>()), std::string::npos);
    EXPECT_NE(text.out.find(rows[0]["portal"].get<std::string>()), std::string::npos);
}

// On a terminal a successful action says what it did; --quiet keeps it
// silent, and a script reading the output never sees it.
TEST_F(Zotactl, ASuccessfulActionSaysWhatItDidOnATerminal) {
    const std::string dump = "Korvex0/PortDiscoveryAndConfiguration1/DumpTransceiverData";
    // Runs zotactl under the script utility so its stdout is a pseudo-terminal; script writes the
    // session to out and its own typescript to /dev/null.
    auto on_terminal = [&](const std::string& options) {
        std::string out = root + "/tty.out";
        // -q keeps script's start and end banners out of the captured output, -e passes the
        // command's exit status on, and -c gives the command line as one string, so options must
        // start with a space.
        pid_t pid = spawn({"/usr/bin/script", "-qec",
                           std::string(ZOTACTL_PATH) + options + " do " + dump + " WireAddress=A2",
                           "/dev/null"},
                          out, "/dev/null");
        int st = 0;
        ::waitpid(pid, &st, 0);
        return zotactl_test::slurp(out);
    };
    const std::string said = "DumpTransceiverData on Korvex0/PortDiscoveryAndConfiguration1: done";
    // on_terminal is run a second time only to show its output when the check fails.
    EXPECT_NE(on_terminal("").find(said), std::string::npos) << on_terminal("");
    EXPECT_EQ(on_terminal(" --quiet").find(said), std::string::npos);
    // Through the harness stdout is a file, not a terminal, so the confirmation must not appear
    // there.
    EXPECT_EQ(zotactl({"do", dump, "WireAddress=A2"}).out.find(said), std::string::npos);
}

TEST_F(Zotactl, VersionNeedsNoLibrary) {
    ::setenv("ZOTA_DRIVER", "nothing", 1);
    auto r = zotactl({"--version"});
    EXPECT_EQ(r.exit, 0);
    // RAVADE_VERSION_TEXT is a string literal macro from the build, joined to the surrounding
    // literals at compile time.
    EXPECT_EQ(r.out, "zotactl " RAVADE_VERSION_TEXT "\n");
}

// An action that answers with text (a dump, "reboot to activate") shows it.
TEST_F(Zotactl, AnActionsAnswerIsShown) {
    const std::string dump = "Korvex0/PortDiscoveryAndConfiguration1/DumpTransceiverData";
    auto r = zotactl({"do", dump, "WireAddress=A2"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 9), "a2010000 ");                 // page A2, port 1, word 0
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2); // two lines of 16 words

    // The second dump asks for page A0 and uses --json, where the action's answer is an object
    // holding the status and the text.
    auto json = zotactl({"--json", "do", dump, "WireAddress=A0"});
    EXPECT_EQ(json.exit, 0) << json.err;
    Json doc = Json::parse(json.out);
    EXPECT_EQ(doc["message"]["status"], 59);
    EXPECT_EQ(doc["message"]["text"].get<std::string>().substr(0, 9), "a0010000 ");
}

// Names, required parameters and values are judged by the action's own
// parameter information before the library is called, naming the parameter
// and what it takes.
TEST_F(Zotactl, ActionParametersAreCheckedBeforeTheCall) {
    // A CHAP configuration action that takes a secret, used for the command-line secret refusal
    // below.
    const std::string chap = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/InitiatorLoginOptions/"
                             "Authentication/ConfigureCHAP";
    // All refusals here exit 2 with empty stdout, except the unknown action, which is a path
    // failure and exits 1; the first case also shows the action name's case being corrected in the
    // message.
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
        // Every case here has a non-null err, so find is never called with a null pointer.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[1] << "\n" << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// A secret given as "-" is read from standard input: it is never on the
// command line that every user can read in /proc, nor in any log or output.
TEST_F(Zotactl, SecretsComeFromStandardInputAndNeverShow) {
    const std::string chap = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/InitiatorLoginOptions/"
                             "Authentication/ConfigureCHAP";
    // "TargetSecret=-" asks zotactl to read the secret from standard input instead of the
    // argument.
    const std::vector<std::string> args = {"do", chap, "AuthenticationMethod=One-Way CHAP",
                                           "TargetCHAPName=target", "TargetSecret=-"};
    // Builds a during callback for the harness: it polls the child's /proc cmdline every 10 ms, at
    // most 500 times (about 5 seconds), then writes the secret with a newline and closes the write
    // end so zotactl sees end of input.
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
    // "tooshort" has 8 characters, under the 12 the action accepts, so zotactl's own check refuses
    // it with exit 2.
    auto short_one = zotactl(args, feed("tooshort", &cmdline));
    EXPECT_EQ(short_one.exit, 2);
    EXPECT_NE(short_one.err.find("TargetSecret: Number of characters should be from 12 to 34"),
              std::string::npos)
        << short_one.err;

    // 18 characters, within 12 to 34, so it passes zotactl's length check and reaches the library.
    const std::string secret = "s3cr3t-0f-the-test";
    // Cleared so the polling loop reads the second run's command line rather than stopping on the
    // first run's.
    cmdline.clear();
    auto r = zotactl(args, feed(secret, &cmdline));
    // Whatever the library then says of it, zotactl's own checks let it by.
    EXPECT_EQ(r.err.find("it takes"), std::string::npos)
        << "the secret was not read or not accepted as a value: " << r.err;
    EXPECT_EQ(r.err.find("no secret"), std::string::npos) << r.err;
    // The argument shown to every user is still the placeholder, and the secret text itself
    // appears nowhere in it.
    EXPECT_NE(cmdline.find("TargetSecret=-"), std::string::npos);
    EXPECT_EQ(cmdline.find(secret), std::string::npos);
    EXPECT_EQ(r.out.find(secret), std::string::npos);
    EXPECT_EQ(r.err.find(secret), std::string::npos);
    // Scans every regular file under the host root, which includes the harness's own stdout and
    // stderr captures and anything the library wrote there.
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
    // Matching ignores case, but each completion is printed with the tree's own spelling.
    auto r = zotactl({"complete", "zotaD"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "ZOTADebugLevel\n");
    EXPECT_EQ(zotactl({"complete", "ROOT/zota"}).out,
              "ROOT/ZOTAServiceVersion\nROOT/ZOTAHierarchyVersion\nROOT/ZOTADebugLevel\n");
    // The part the user already typed keeps its case; only the completed segment takes the tree's
    // spelling and a trailing slash for a group.
    EXPECT_EQ(zotactl({"complete", "korvex0/iscsiphysicalhba0/Log"}).out,
              "korvex0/iscsiphysicalhba0/LogicalHBA0/\n");
    // With an action path as second argument, the word is completed against that action's
    // parameter names and ends in "=".
    EXPECT_EQ(zotactl({"complete", "kfp", "Korvex0/UpgradeFlashROM"}).out, "KFPFileName=\n");
}

} // namespace

namespace {

// A location in the emulator's state for adapter 0's first iSCSI function and its first logical
// HBA; tests append session locations to it.
const std::string kL0 = "/adapters/0/iscsi_functions/0/logical_hbas/0";

// Adds ways to change the running emulator's state from a test, through the kxemu control tool on
// this test's socket.
class Monitor : public Host {
  protected:
    // A control command to this test's emulator.
    void control(const std::string& command, const std::string& pointer,
                 const std::string& value = "") {
        // An empty value is left out of the arguments, so this helper cannot send an empty string
        // as a value.
        std::vector<std::string> args{KXEMU_CTL_PATH, "--socket", socket, command, pointer};
        if (!value.empty()) args.push_back(value);
        // Both helpers reuse the same capture files, each run truncating them, so only the last
        // command's error text is kept.
        std::string out = root + "/ctl.out", err = root + "/ctl.err";
        pid_t pid = spawn(args, out, err);
        int st = 0;
        ::waitpid(pid, &st, 0);
        // A failing ASSERT inside this void helper returns only from the helper; the calling test
        // carries on with its next line.
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zotactl_test::slurp(err);
    }

    // Passes any argument list after the socket, for control commands that are not a command and
    // pointer with one value.
    void kxemu_ctl(std::vector<std::string> args) {
        args.insert(args.begin(), {KXEMU_CTL_PATH, "--socket", socket});
        std::string out = root + "/ctl.out", err = root + "/ctl.err";
        pid_t pid = spawn(args, out, err);
        int st = 0;
        ::waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zotactl_test::slurp(err);
    }
};

// status: 0 for the healthy two-adapter host; 3, naming the fault, for a
// degraded adapter and for a failed session.
TEST_F(Monitor, StatusExitCodesFollowTheHostsHealth) {
    // The fixture's healthy state already has a session that is not logged in; status still counts
    // that as OK.
    auto healthy = zotactl({"status"});
    EXPECT_EQ(healthy.exit, 0) << healthy.out << healthy.err;
    EXPECT_NE(healthy.out.find("KX3-2P10G"), std::string::npos) << healthy.out;
    EXPECT_NE(healthy.out.find("3 sessions, 1 not logged in"), std::string::npos) << healthy.out;
    EXPECT_NE(healthy.out.find("health: OK"), std::string::npos) << healthy.out;

    // Only this one change is made, so exactly one problem is expected, naming the degraded
    // firmware.
    control("set", "/adapters/0/firmware_status", "1");
    auto degraded = zotactl({"--json", "status"});
    EXPECT_EQ(degraded.exit, 3) << degraded.out << degraded.err;
    Json doc = Json::parse(degraded.out);
    EXPECT_FALSE(doc["healthy"].get<bool>());
    ASSERT_EQ(doc["problems"].size(), 1u) << degraded.out;
    EXPECT_NE(doc["problems"][0].get<std::string>().find("firmware status Degraded"),
              std::string::npos);

    // The firmware status is put back first, so the failed session below is the only fault and its
    // ISID must be in the text output.
    control("set", "/adapters/0/firmware_status", "0");
    control("set", kL0 + "/sessions/1/state", "\"login-failed\"");
    auto failed = zotactl({"status"});
    EXPECT_EQ(failed.exit, 3) << failed.out << failed.err;
    EXPECT_NE(failed.out.find("health: PROBLEM"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("400001370002"), std::string::npos) << failed.out;
}

// A saved line whose value is outside its list is shown where the options
// are read and as a problem of the host's health, until the options are
// set again (a whole set: DeleteCHAP here).
TEST_F(Monitor, SavedOptionsThatWereNotAppliedAreShown) {
    // The saved options file is written into the host root before zotactl first runs, so the
    // library finds the out-of-list value when it reads the options.
    std::filesystem::create_directories(root + "/scratch/Zantrix");
    std::ofstream(root + "/scratch/Zantrix/intr_logopts.txt")
        << "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,Yes,Yes,None,None,Bogus,,,,,Prohibited,"
           "Prohibited,Prohibited\n";
    const std::string options = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/InitiatorLoginOptions";
    const std::string why = "intr_logopts.txt: LogicalHBA0: AuthenticationMethod \"Bogus\" is "
                            "not one of None,Mutual CHAP,One-Way CHAP";

    // The fault is exposed as a readable property of the options group, with the file name,
    // instance and offending value in its text.
    auto get = zotactl({"get", options + "/SavedOptionsFault"});
    EXPECT_EQ(get.exit, 0) << get.err;
    EXPECT_NE(get.out.find(why), std::string::npos) << get.out;
    auto text = zotactl({"status"});
    EXPECT_EQ(text.exit, 3) << text.out << text.err;
    EXPECT_NE(text.out.find("saved login options not applied: " + why), std::string::npos)
        << text.out;
    auto json = zotactl({"--json", "status"});
    Json doc = Json::parse(json.out);
    ASSERT_EQ(doc["problems"].size(), 1u) << json.out;
    // In the problems list the fault is prefixed by the options group's path; in the adapter
    // section it is split into group and why.
    EXPECT_EQ(doc["problems"][0], options + ": saved login options not applied: " + why);
    const Json& flagged =
        doc["adapters"][0]["ports"][0]["instances"][0]["saved_options_not_applied"];
    ASSERT_EQ(flagged.size(), 1u) << json.out;
    EXPECT_EQ(flagged[0]["group"], options);
    EXPECT_EQ(flagged[0]["why"], why);

    // Running a whole set of the options is what clears the fault; after it both the property and
    // status must no longer mention it.
    auto set = zotactl({"do", options + "/Authentication/DeleteCHAP"});
    EXPECT_EQ(set.exit, 0) << set.out << set.err;
    auto after = zotactl({"get", options + "/SavedOptionsFault"});
    EXPECT_EQ(after.exit, 0) << after.err;
    EXPECT_EQ(after.out.find("Bogus"), std::string::npos) << after.out;
    auto healthy = zotactl({"status"});
    EXPECT_EQ(healthy.exit, 0) << healthy.out << healthy.err;
    EXPECT_EQ(healthy.out.find("not applied"), std::string::npos) << healthy.out;
}

// status tells a host without adapters (healthy) from one whose driver
// cannot be reached or whose adapter cannot be read (unhealthy, with the
// reason on the screen and in JSON).
TEST_F(Monitor, StatusSaysWhyItSeesNoAdapter) {
    // Each case changes the host, then status in text and JSON must agree on exit code, host state
    // and reason.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int exit;
        const char* state;
        const char* reason; // a part of it
    };
    // A socket path under the host root that nothing listens on.
    const std::string missing = root + "/var/run/nothing.sock";
    const Case cases[] = {
        {"healthy", [] {}, 0, "adapters", ""},
        {"unreadable adapter",
         [&] {
             // Makes the emulator fail reads of one adapter's controller attributes, so status
             // reports the adapter as unreadable.
             kxemu_ctl({"force", "1", "32", "1", "0"}); // controller attributes
         },
         3, "adapter unreadable", "iSCSI port 1: its PCI location could not be read"},
        {"NIC device closed",
         [&] {
             kxemu_ctl({"nic-device", "closed"});
         },
         3, "adapter unreadable", "the NIC functions could not be listed"},
        {"no adapters",
         [&] {
             // Replaces the emulator with one whose fixture has no adapters; the new emulator
             // stays for the later cases.
             stop_emulator();
             start_emulator("no_adapter.json");
         },
         0, "no adapters", ""},
        {"missing emulator socket", [&] { ::setenv("ZOTA_EMULATOR_SOCKET", missing.c_str(), 1); },
         3, "driver unreachable", "cannot connect to the adapter emulator at"},
        {"misspelt driver setting", [] { ::setenv("ZOTA_DRIVER", "emulater", 1); }, 3,
         "driver unreachable", "ZOTA_DRIVER is \"emulater\""},
        {"no device nodes", [] { ::setenv("ZOTA_DRIVER", "device", 1); }, 3, "driver unreachable",
         "cannot open the driver's device node"},
    };
    // Cases run in order and environment changes are never undone, so each later case also runs
    // with the settings of those before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto text = zotactl({"status"});
        EXPECT_EQ(text.exit, c.exit) << text.out << text.err;
        auto json = zotactl({"--json", "status"});
        EXPECT_EQ(json.exit, c.exit) << json.out << json.err;
        Json doc = Json::parse(json.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << json.out;
        EXPECT_EQ(doc["host"]["state"], c.state);
        EXPECT_EQ(doc["healthy"], c.exit == 0);
        // For healthy cases the expected part is empty, which any reason contains; the text check
        // then uses the full reason from JSON.
        const std::string reason = doc["host"]["reason"];
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        if (c.exit != 0) {
            EXPECT_NE(text.out.find("health: PROBLEM " + std::string(c.state) + ": " + reason),
                      std::string::npos)
                << text.out;
        } else {
            EXPECT_NE(text.out.find("health: OK"), std::string::npos) << text.out;
        }
        // An unreadable adapter is still listed, with a not_read reason on the adapter or on one
        // of its ports; the last one found is checked.
        if (std::string(c.state) == "adapter unreadable") {
            // The group kept in its place says it was not read, not "unknown".
            std::string why;
            for (const Json& a : doc["adapters"]) {
                if (a.contains("not_read")) why = a["not_read"];
                for (const Json& p : a.value("ports", Json::array()))
                    if (p.contains("not_read")) why = p["not_read"];
            }
            EXPECT_NE(why.find("could not be read"), std::string::npos) << json.out;
            EXPECT_NE(text.out.find("not read: " + why), std::string::npos) << text.out;
        }
        if (std::string(c.state) == "no adapters") {
            EXPECT_NE(text.out.find("no adapters on this host\n"), std::string::npos) << text.out;
        }
        // kxemu_ctl uses the socket member, not the environment, so the reset still reaches the
        // emulator after the socket setting was changed.
        kxemu_ctl({"reset"});
    }
}

// An adapter's PCIe link speed and width are the firmware's, through the
// adapter's own port (a Tamrin's NIC function), named by generation.
TEST_F(Monitor, AdapterPciExpressLinkComesFromTheFirmware) {
    // Korvex1 is the second adapter, read through its own port; with several paths each line also
    // shows the stable adapter= path, padded so values line up.
    auto r = zotactl({"get", "Korvex0/PCIExpressLinkSpeed", "Korvex0/PCIExpressBusWidth",
                      "Korvex1/PCIExpressLinkSpeed"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Several paths: each with its stable name beside it.
    EXPECT_EQ(r.out,
              "Korvex0/PCIExpressLinkSpeed (adapter=KX3A00012345/PCIExpressLinkSpeed)  5.0GT/s\n"
              "Korvex0/PCIExpressBusWidth (adapter=KX3A00012345/PCIExpressBusWidth)    x8\n"
              "Korvex1/PCIExpressLinkSpeed (adapter=TMR000067890/PCIExpressLinkSpeed)  8.0GT/s\n");
    // Each emulator speed code is set in turn and read back, including a code the tool shows as
    // Unknown.
    for (const auto& [code, text] : std::vector<std::pair<std::string, std::string>>{
             {"1", "2.5GT/s"}, {"3", "8.0GT/s"}, {"4", "16.0GT/s"}, {"5", "Unknown"}}) {
        control("set", "/adapters/0/pcie/speed_code", code);
        EXPECT_EQ(zotactl({"get", "Korvex0/PCIExpressLinkSpeed"}).out, text + "\n") << code;
    }
    // The width is reported with an "x" prefix, so an emulator width of 4 reads as "x4".
    control("set", "/adapters/0/pcie/width", "4");
    EXPECT_EQ(zotactl({"get", "Korvex0/PCIExpressBusWidth"}).out, "x4\n");
}

// status: each physical port's link as its PHY reports it and its speed, the
// ports of a NIC-only adapter too; a port whose link is down while it carries
// sessions makes the host unhealthy.
TEST_F(Monitor, StatusShowsEachPortsLinkAndSpeed) {
    auto up = zotactl({"status"});
    EXPECT_EQ(up.exit, 0) << up.out << up.err;
    // All three ports are expected to be up at 10Gb, including the port of the NIC-only adapter.
    for (const char* line :
         {"port 0 (Korvex0/iSCSIPhysicalHBA0): link Up, speed 10Gb\n",
          "port 1 (Korvex0/iSCSIPhysicalHBA1): link Up, speed 10Gb\n",
          "port 1 (Korvex1/PortDiscoveryAndConfiguration1): link Up, speed 10Gb\n"})
        EXPECT_NE(up.out.find(line), std::string::npos) << line << up.out;

    // Port 0 is given a zero speed code and port 1 a new link speed; port 0 carries sessions, so
    // status must exit 3 with one problem.
    control("set", "/adapters/0/nic_side",
            R"({"ports":[{"port":0,"speed_code":0},{"port":1,"link_speed":250}]})");
    auto down = zotactl({"--json", "status"});
    EXPECT_EQ(down.exit, 3) << down.out << down.err;
    Json doc = Json::parse(down.out);
    const Json& ports = doc["adapters"][0]["ports"];
    ASSERT_EQ(ports.size(), 2u) << down.out;
    EXPECT_EQ(ports[0]["link"], "Down");
    // The speed text for a down link keeps the code and a reason in parentheses.
    EXPECT_EQ(ports[0]["speed"], "0 (Link Down)");
    EXPECT_EQ(ports[1]["link"], "Up");
    EXPECT_EQ(ports[1]["speed"], "2.5Gb");
    ASSERT_EQ(doc["problems"].size(), 1u) << down.out;
    EXPECT_EQ(doc["problems"][0],
              "Korvex0/iSCSIPhysicalHBA0: link down with 3 sessions configured");
}

// stats: the emulator's traffic mode moves a session's counters; the rates
// over an interval match, and the target's rate is its session's.
TEST_F(Monitor, StatsShowsTheTrafficRates) {
    // The bounds below allow about 30 percent either way around these figures, so they act as
    // per-second rates over the two-second interval.
    control("set", kL0 + "/sessions/0/traffic", R"({"tx_octets":1000000,"cmd_pdus":100})");
    auto r = zotactl({"--json", "stats", "--interval", "2"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // With --json and one interval, stats prints a single document and exits.
    Json doc = Json::parse(r.out); // one interval, one document
    const Json* session = nullptr;
    const Json* target = nullptr;
    // The loop keeps pointers into doc for the session with the chosen target name and ISID; if
    // several match, the last wins.
    for (const Json& i : doc["instances"])
        for (const Json& t : i["targets"])
            for (const Json& s : t["sessions"])
                if (t["target"] == "iqn.2010-01.com.storage:disk1" &&
                    s["session"] == "400001370001") {
                    session = &s;
                    target = &t;
                }
    ASSERT_NE(session, nullptr) << r.out;
    double tx = (*session)["tx_bytes_per_second"].get<double>();
    EXPECT_GT(tx, 700000) << r.out;
    EXPECT_LT(tx, 1300000) << r.out;
    double cmd = (*session)["command_pdus_per_second"].get<double>();
    EXPECT_GT(cmd, 70) << r.out;
    EXPECT_LT(cmd, 130) << r.out;
    // Exact equality: the target has this one session, so its rate is that session's rate with no
    // rounding between them.
    EXPECT_EQ((*target)["tx_bytes_per_second"], (*session)["tx_bytes_per_second"]);

    // A zero interval, --watch on tree and a path argument to stats are usage errors, each exiting
    // 2.
    EXPECT_EQ(zotactl({"stats", "--interval", "0"}).exit, 2);
    EXPECT_EQ(zotactl({"tree", "--watch"}).exit, 2);
    EXPECT_EQ(zotactl({"stats", "Korvex0"}).exit, 2);
}

// metrics --output replaces the file whole with the host's counters.
TEST_F(Monitor, MetricsFileHoldsTheHostsCounters) {
    std::string file = root + "/zota.prom";
    // With --output nothing goes to stdout; the counters go only to the file.
    auto r = zotactl({"metrics", "--output", file});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::string text = zotactl_test::slurp(file);
    EXPECT_NE(text.find("# TYPE zota_session_tx_bytes_total counter\n"), std::string::npos);
    // The expected sample holds labels for adapter, port, instance, target and session; its value,
    // 5000000000, is above the 32-bit range, so it checks counters are not truncated.
    EXPECT_NE(text.find("zota_session_tx_bytes_total{adapter=\"Korvex0\",port=\"0\",instance="
                        "\"LogicalHBA0\",target=\"iqn.2010-01.com.storage:disk1\",session="
                        "\"400001370001\"} 5000000000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("zota_instance_login_failures_total{adapter=\"Korvex0\",port=\"0\","
                        "instance=\"LogicalHBA0\"} 3\n"),
              std::string::npos)
        << text;
}

// A target's alias comes from the adapter and may hold terminal escapes: the
// text output shows them escaped, the JSON output escapes them as JSON does
// and hands the value back whole.
TEST_F(Monitor, ControlCharactersFromTheAdapterNeverReachTheTerminal) {
    control("set", kL0 + "/sessions/0/stats/target_alias", R"("a\u001b]0;owned\u0007b\u001b[31m")");
    // The literal is split so the hex escape \x07 is not read on into the letter b.
    const std::string raw = "a\x1b]0;owned\x07"
                            "b\x1b[31m";
    bool found = false;
    // Which session path holds the alias is not fixed, so every session is tried and those without
    // the marker are skipped.
    for (const Json& row : Json::parse(zotactl({"--json", "sessions"}).out)) {
        const std::string alias =
            row["path"].get<std::string>() + "/iSCSISessionStatistics/SessionTargetAlias";
        auto text = zotactl({"get", alias});
        if (text.out.find("owned") == std::string::npos) continue;
        found = true;
        // Text output shows each control byte as \x followed by two hex digits, so no raw ESC or
        // BEL reaches the terminal.
        EXPECT_EQ(text.out, "a\\x1b]0;owned\\x07b\\x1b[31m\n");
        auto json = zotactl({"--json", "get", alias});
        EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
        EXPECT_NE(json.out.find("\\u001b"), std::string::npos);
        // Parsing the JSON output yields the exact bytes the adapter gave, so the escaping loses
        // nothing.
        EXPECT_EQ(Json::parse(json.out)[0]["value"], raw);
    }
    // Fails if no session showed the alias at all, which would leave the checks above unrun.
    EXPECT_TRUE(found);
}

} // namespace
