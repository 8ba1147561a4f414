// Writes and actions that decide from the adapter's state, each run in a
// library process of its own that has read nothing yet: its tree holds only
// what start-up loaded and the schema's defaults, as in a zotactl run. The
// state they decide from is set in the emulator beforehand, and the
// commands that reached it are compared with what the state calls for.
#include "library_harness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

const std::string kTarget = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target0";
const std::string kSessionAt = "/adapters/0/iscsi_functions/0/logical_hbas/0/sessions/0/";
const std::string kEntryAt = "/adapters/0/iscsi_functions/0/logical_hbas/0/persistent_targets/0/";

class FreshProcess : public library_test::OpenLibrary {
  protected:
    // Runs fn in a child process that opens the library itself and closes
    // it again; fn's status comes back (0xFFFFFFFF when the child failed).
    static std::uint32_t in_fresh_process(const std::function<std::uint32_t()>& fn) {
        int out[2];
        if (::pipe(out) != 0) return 0xFFFFFFFF;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            zota_backend_install();
            std::uint32_t status = ZOTA_init() == 0 ? fn() : 0xFFFFFFFE;
            ZOTA_exit();
            const bool written = ::write(out[1], &status, sizeof status) == sizeof status;
            ::_exit(written ? 0 : 1);
        }
        ::close(out[1]);
        std::uint32_t status = 0xFFFFFFFF;
        if (pid < 0 || ::read(out[0], &status, sizeof status) != sizeof status) status = 0xFFFFFFFF;
        ::close(out[0]);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        return status;
    }

    // What fn reads in a child process that opens the library itself
    // ("<no answer>" when the child failed).
    static std::string text_in_fresh_process(const std::function<std::string()>& fn) {
        int out[2];
        if (::pipe(out) != 0) return "<no answer>";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            zota_backend_install();
            const std::string text = ZOTA_init() == 0 ? fn() : "<no library>";
            ZOTA_exit();
            const bool written =
                ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(out[1]);
        std::string text;
        char chunk[512];
        ssize_t n = 0;
        while (pid > 0 && (n = ::read(out[0], chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return "<no answer>";
        return text;
    }

    // The port's Beacon action with only its state given.
    static std::uint32_t beacon(const std::string& port, const char* state) {
        char slots[ZOTA_PARAM_SLOTS][ZOTA_VALUE_BYTES] = {};
        slots[0][0] = slots[1][0] = static_cast<char>(ZOTA_PARAM_NOT_GIVEN);
        std::snprintf(slots[2], sizeof slots[2], "%s", state);
        for (std::size_t i = 3; i < ZOTA_PARAM_SLOTS; ++i)
            slots[i][0] = static_cast<char>(ZOTA_PARAM_NOT_GIVEN);
        return ZOTA_do_action(tag(port), tag(port + "/Beacon", ZOTA_KIND_ACTION), slots[0],
                              nullptr);
    }

    // The emulator's state at a JSON pointer.
    nlohmann::json state(const std::string& pointer) const {
        const std::string dump = emu.ctl_output("dump");
        if (dump.rfind("ok ", 0) != 0) return nullptr;
        const nlohmann::json doc = nlohmann::json::parse(dump.substr(3));
        const nlohmann::json::json_pointer at(pointer);
        return doc.contains(at) ? doc[at] : nlohmann::json();
    }
};

// One decision: the firmware state it is made against, the write or action
// made in a fresh process, and the commands (subsystem and opcode, of those
// any case watches) that must reach the adapter for it.
struct Case {
    const char* what;
    const char* fixture;
    bool logged_in;  // a session to the first target's first portal first
    Strings adapter; // emulator control lines that set the state decided on
    std::function<std::uint32_t()> change;
    Strings sent;
    // What the adapter holds afterwards at a JSON pointer, if anything is checked.
    std::string at;
    nlohmann::json holds;
};

constexpr const char *kSetBoot = "6 53", *kLogout = "6 24", *kAddEntry = "6 27",
                     *kDeleteEntry = "6 28", *kGetBeacon = "1 70", *kSetBeacon = "1 69";

TEST_F(FreshProcess, DecisionsAreMadeFromTheAdapterNotFromDefaults) {
    using T = library_test::OpenLibrary;
    const std::string session = kTarget + "/Session0";
    const std::string port = "Korvex0/PortDiscoveryAndConfiguration1";
    const std::string auth = kTarget + "/TargetLoginOptions/Authentication";
    const Case cases[] = {
        {"boot flag cleared on a session the adapter boots from",
         "login_targets.json",
         true,
         {"set " + kSessionAt + "boot true"},
         [&] { return T::write(session, "iSCSIBoot", "False"); },
         {kSetBoot},
         kSessionAt + "boot",
         false},
        {"boot flag the adapter already holds is not sent again",
         "login_targets.json",
         true,
         {"set " + kSessionAt + "boot true"},
         [&] { return T::write(session, "iSCSIBoot", "True"); },
         {},
         kSessionAt + "boot",
         true},
        {"boot flag set where the adapter has none",
         "login_targets.json",
         true,
         {},
         [&] { return T::write(session, "iSCSIBoot", "True"); },
         {kSetBoot},
         kSessionAt + "boot",
         true},
        {"logout clears the boot flag of a closed session",
         "login_targets.json",
         true,
         {"set " + kSessionAt + "boot true", "set " + kSessionAt + "state \"closed\""},
         [&] { return T::act(kTarget, "Logout"); },
         {kSetBoot, kLogout, kDeleteEntry},
         "/adapters/0/iscsi_functions/0/logical_hbas/0/sessions",
         nlohmann::json::array()},
        {"CHAP change re-persists a closed session with its boot flag",
         "login_targets.json",
         true,
         {"set " + kSessionAt + "boot true", "set " + kEntryAt + "boot true",
          "set " + kSessionAt + "state \"closed\""},
         [&] {
             return T::act(auth, "ConfigureCHAP",
                           {"One-Way CHAP", "", "", "tgtuser", "secret123456"});
         },
         {kDeleteEntry, kAddEntry},
         kEntryAt + "boot",
         true},
        {"beacon turned off on a port that beacons",
         "two_adapters.json",
         false,
         {"set /adapters/0/maintenance/beacon_state 2"},
         [&] { return beacon(port, "Disabled"); },
         {kGetBeacon, kSetBeacon},
         "/adapters/0/maintenance/beacon_state",
         0},
        {"beacon already off is not turned off again",
         "two_adapters.json",
         false,
         {},
         [&] { return beacon(port, "Disabled"); },
         {kGetBeacon},
         "",
         nullptr},
    };
    Strings watched;
    for (const Case& c : cases)
        watched.insert(watched.end(), c.sent.begin(), c.sent.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(emu.start(c.fixture));
        if (c.logged_in) {
            ASSERT_EQ(in_fresh_process([] { return T::act(kTarget, "Login"); }), 0u);
        }
        for (const std::string& line : c.adapter)
            ctl(line);
        clear_log();
        EXPECT_EQ(in_fresh_process(c.change), 0u);
        Strings sent;
        for (const std::string& l : log()) {
            const std::string op = l.substr(0, l.find(' ', l.find(' ') + 1));
            if (std::find(watched.begin(), watched.end(), op) != watched.end()) sent.push_back(op);
        }
        EXPECT_EQ(sent, c.sent);
        if (!c.at.empty()) {
            EXPECT_EQ(state(c.at), c.holds) << c.at;
        }
        emu.stop();
    }
}

// A target's extended timeout is its sessions': a load reads no session's
// configuration for it, a read of the property asks the adapter, and a new
// session is given what the target's sessions hold, not the adapter's
// default a fresh process starts from.
TEST_F(FreshProcess, ATargetsTimeoutIsReadFromItsSessionsWhenItIsNeeded) {
    using T = library_test::OpenLibrary;
    ASSERT_TRUE(emu.start("login_targets.json"));
    ASSERT_EQ(in_fresh_process([] { return T::act(kTarget, "Login"); }), 0u);
    ctl("set " + kSessionAt + "eto 61");
    clear_log();
    EXPECT_EQ(in_fresh_process([] { return 0u; }), 0u);
    EXPECT_TRUE(log_of(6, 16).empty()); // the start-up read no session configuration
    EXPECT_EQ(text_in_fresh_process([] { return T::read(kTarget, "ETO"); }), "61");
    EXPECT_EQ(in_fresh_process([] { return T::act(kTarget, "Login"); }), 0u);
    const std::string sessions = "/adapters/0/iscsi_functions/0/logical_hbas/0/sessions";
    ASSERT_EQ(state(sessions).size(), 2u);
    EXPECT_EQ(state(sessions + "/1/eto"), 61);
    emu.stop();
}

// A session made under an initiator name other than the logical HBA's: its
// adapter entry is keyed by that name, and deleting the target must find it
// even when the adapter no longer lists the session (a target that did not
// answer at the adapter's restart), or the session comes back at the next.
TEST_F(FreshProcess, DeleteTargetRemovesAnEntryMadeUnderAnotherInitiatorName) {
    using T = library_test::OpenLibrary;
    const std::string entries = "/adapters/0/iscsi_functions/0/logical_hbas/0/persistent_targets";
    ASSERT_TRUE(emu.start("login_targets.json"));
    ASSERT_EQ(in_fresh_process([] {
                  return T::act(kTarget, "Login",
                                {"192.168.2.10", "3260", "iqn.2026-01.com.example:other-host"});
              }),
              0u);
    ASSERT_EQ(state(entries + "/0/initiator_name"), "iqn.2026-01.com.example:other-host");
    ctl("drop " + kSessionAt.substr(0, kSessionAt.size() - 1));
    EXPECT_EQ(in_fresh_process([] {
                  return T::act("Korvex0/iSCSIPhysicalHBA0/LogicalHBA0", "DeleteTarget", {"0"});
              }),
              0u);
    EXPECT_EQ(state(entries), nlohmann::json::array());
    emu.stop();
}

// Saved options are judged against their lists as they load: a line with a
// misspelt value stays in the file as it was, is not applied, is named in
// the log, and its target is refused a login (which would otherwise go
// without the authentication the line asks for) until its options are set.
TEST_F(FreshProcess, ASavedValueOutsideItsListIsNeitherAppliedNorLoggedInWith) {
    using T = library_test::OpenLibrary;
    const struct {
        const char* what;
        const char* options; // fields 9..21 of the target line
    } cases[] = {
        {"authentication method", "Yes,Yes,None,None,Bogus,,,tgtuser,secret123456,Static,Required,"
                                  "Prohibited,Prohibited"},
        {"digest", "Yes,Yes,Weird,None,None,,,,,Static,Prohibited,Prohibited,Prohibited"},
        {"immediate data", "Yes,Maybe,None,None,None,,,,,Static,Prohibited,Prohibited,Prohibited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(emu.start("login_targets.json"));
        const std::string dir = emu.root + "/scratch/Zantrix";
        std::filesystem::create_directories(dir);
        const std::string line = std::string("Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,"
                                             "iqn.2001-04.com.example:open,192.168.2.10,3260,,"
                                             "iqn.1995-05.com.korvex:host,") +
                                 c.options + "\n";
        std::ofstream(dir + "/savetgt.txt") << line;
        clear_log();
        EXPECT_EQ(in_fresh_process([] {
                      const std::uint32_t s = T::act(kTarget, "Login");
                      return s == 0 ? 0u : T::last_code();
                  }),
                  6u);
        EXPECT_TRUE(log_of(6, 23).empty()); // nothing sent to the target
        // The line as written; start-up adds the other targets' lines after it.
        std::ifstream in(dir + "/savetgt.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).rfind(line, 0), 0u);
        std::ifstream log_file(emu.root + "/tmp/zota2d.log");
        const std::string log_text(std::istreambuf_iterator<char>(log_file), {});
        EXPECT_NE(log_text.find("is not one of"), std::string::npos);
        emu.stop();
    }
}

// The mark is a value of its own: the target's login options say why their
// saved line was not applied, in a fresh process as soon as it is open and
// in the words the Login refusal uses, until the options are set again;
// then the property reads empty and the target logs in.
TEST_F(FreshProcess, ASavedValueOutsideItsListIsShownUntilTheOptionsAreSetAgain) {
    using T = library_test::OpenLibrary;
    ASSERT_TRUE(emu.start("login_targets.json"));
    const std::string dir = emu.root + "/scratch/Zantrix";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/savetgt.txt")
        << "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,iqn.2001-04.com.example:open,192.168.2.10,3260,,"
           "iqn.1995-05.com.korvex:host,Yes,Yes,None,None,Bogus,,,tgtuser,secret123456,Static,"
           "Required,Prohibited,Prohibited\n";
    const std::string options = kTarget + "/TargetLoginOptions";
    const std::string why = "savetgt.txt: iqn.2001-04.com.example:open 192.168.2.10:3260: "
                            "AuthenticationMethod \"Bogus\" is not one of None,Mutual CHAP,"
                            "One-Way CHAP";
    EXPECT_EQ(text_in_fresh_process([&] { return T::read(options, "SavedOptionsFault"); }), why);
    EXPECT_EQ(text_in_fresh_process([&] {
                  if (T::act(kTarget, "Login") == 0) return std::string("logged in");
                  char message[ZOTA_MESSAGE_BYTES] = {};
                  std::uint32_t code = 0;
                  ZOTA_get_last_status(&code, message);
                  return std::to_string(code) + " " + message;
              }),
              "6 " + why + "; set the target's login options again before logging in.");
    // Other groups are sound: nothing is shown for them.
    EXPECT_EQ(text_in_fresh_process([] {
                  return T::read("Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/InitiatorLoginOptions",
                                 "SavedOptionsFault");
              }),
              "");

    // A whole set of options stored: the line is replaced, the mark goes.
    EXPECT_EQ(in_fresh_process([&] { return T::act(options + "/Authentication", "DeleteCHAP"); }),
              0u);
    EXPECT_EQ(text_in_fresh_process([&] { return T::read(options, "SavedOptionsFault"); }), "");
    clear_log();
    EXPECT_EQ(in_fresh_process([] { return T::act(kTarget, "Login"); }), 0u);
    EXPECT_FALSE(log_of(6, 23).empty()); // the login reached the adapter
    emu.stop();
}

// The same for a saved SendTargets portal: discovering through it would log
// in without the authentication its line asks for.
TEST_F(FreshProcess, DiscoveryThroughASavedPortalWithAValueOutsideItsListIsRefused) {
    using T = library_test::OpenLibrary;
    ASSERT_TRUE(emu.start("discovery.json"));
    const std::string dir = emu.root + "/scratch/Zantrix";
    std::filesystem::create_directories(dir);
    const std::string line = "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,192.168.3.100,3260,"
                             "00-11-22-33-44-55,Yes,Yes,None,None,Bogus,,,,,Prohibited,"
                             "Prohibited,Prohibited\n";
    std::ofstream(dir + "/savestp.txt") << line;
    clear_log();
    EXPECT_EQ(in_fresh_process([] {
                  const std::uint32_t s =
                      T::act("Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Discovery/SendTargetPortal0",
                             "DiscoverTargets");
                  return s == 0 ? 0u : T::last_code();
              }),
              6u);
    EXPECT_TRUE(log_of(6, 23).empty()); // no discovery login reached the adapter
    std::ifstream in(dir + "/savestp.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), line);
    emu.stop();
}

} // namespace
