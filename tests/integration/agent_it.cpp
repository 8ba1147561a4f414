/*
 * Integration tests that run the agent program under a master agent started by a harness. They
 * cover the command line, going to the background, reads and a refused set through the SNMP tools,
 * the start banner in the trace log, registering again after the master restarts, shutdown on each
 * signal, and a start before the master exists. Each test builds its own harness, and the fixture
 * gives its tests an agent that is already registered.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <thread>

namespace {

using it::SnmpHarness;

const std::string kBanner = "***************************************\n"
                            "** Initialized DOVEZ Library. **\n"
                            "***************************************\n";

size_t count_of(const std::string& hay, const std::string& needle) {
    // The next search starts one past each match, so overlapping matches count: "aaa" holds "aa"
    // twice.
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

// PIDs of processes that run with this host root in their environment: the
// only way to find an agent that forked itself into the background.
std::vector<pid_t> processes_with_root(const it::fs::path& root) {
    std::vector<pid_t> out;
    std::string want = "ZOTA_HOST_ROOT=" + root.string();
    for (const auto& d : it::fs::directory_iterator("/proc")) {
        std::string name = d.path().filename();
        // Only /proc entries named all in digits are processes. environ holds variables separated
        // by zero bytes, so each variable is compared whole and a longer root that starts with
        // this one does not match.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string env = it::read_file(d.path() / "environ");
        std::stringstream vars(env);
        for (std::string var; std::getline(vars, var, '\0');)
            if (var == want) out.push_back(std::stoi(name));
    }
    return out;
}

TEST(AgentCommandLine, VersionAndUsageLines) {
    SnmpHarness h;
    auto env = h.agent_env();
    auto version = it::run({RAVADE_AGENT_BIN, "--version"}, env);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Zantrix Ovalink SNMP extension agent version 4.6.198.0\n");

    auto wrong = it::run({RAVADE_AGENT_BIN, "-f", "ignored"}, env);
    // An unknown argument gets the usage line and status 255, and the agent does not start.
    EXPECT_EQ(wrong.status, 255);
    EXPECT_EQ(wrong.out, std::string("Usage: ") + RAVADE_AGENT_BIN + " --version\n");

    // Neither starts an agent nor writes a log.
    EXPECT_TRUE(it::fs::is_empty(h.host("/tmp")));
}

TEST(AgentCommandLine, WithoutArgumentsItReturnsAtOnceAndServesFromTheBackground) {
    SnmpHarness h;
    h.start_master();
    auto env = h.agent_env();
    // Without this variable the agent goes to the background. The launch has five seconds, so a
    // launcher that did not return would fail here.
    env.erase("ZOTA_FOREGROUND");
    auto started = it::run({RAVADE_AGENT_BIN}, env, std::chrono::seconds(5));
    EXPECT_EQ(started.status, 0);
    EXPECT_TRUE(h.wait_registered());
    auto pids = processes_with_root(h.root());
    // Exactly one process must carry the root: the agent in the background, with the launcher
    // already gone. ASSERT makes sure pids[0] exists.
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids[0], SIGTERM);
    EXPECT_TRUE(it::wait_until([&] { return processes_with_root(h.root()).empty(); }));
}

class AgentUnderMaster : public ::testing::Test {
  protected:
    SnmpHarness h;
    void SetUp() override {
        h.start_master();
        h.start_agent();
        // If registering fails, the failure message shows the master's log from the host root.
        ASSERT_TRUE(h.wait_registered()) << it::read_file(h.host("/tmp/nsnmp_log"));
    }
};

TEST_F(AgentUnderMaster, EmptySubtreesAnswerNoSuchObjectAndGetNextLeavesThem) {
    // These are a column with no instance and instances of two tables, all empty here. Each read
    // must succeed with status 0 and carry a No Such answer rather than an error.
    for (const char* column : {".1.3.6.1.2.1.142.1.1.1.1.2", ".1.3.6.1.2.1.142.1.1.1.1.2.1",
                               ".1.3.6.1.2.1.141.1.1.1.1.2.1"}) {
        auto r = h.get(column);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("No Such"), std::string::npos) << r.out;
    }
    for (const char* from : {".1.3.6.1.2.1.141", ".1.3.6.1.2.1.142.1.1"}) {
        auto next = h.getnext(from);
        ASSERT_EQ(next.status, 0) << next.err;
        // rfind with position 0 tests for a prefix, so the object after either subtree root must
        // lie outside both subtrees.
        EXPECT_TRUE(next.out.rfind(".1.3.6.1.2.1.141", 0) != 0 &&
                    next.out.rfind(".1.3.6.1.2.1.142", 0) != 0)
            << next.out;
    }
    auto walk = h.bulkwalk(".1.3.6.1.2.1.141");
    EXPECT_EQ(walk.out.find(".1.3.6.1.2.1.141."), std::string::npos) << walk.out;
}

TEST_F(AgentUnderMaster, SetIsRefusedAndChangesNothing) {
    const std::string cell = ".1.3.6.1.2.1.142.1.1.1.1.2.1";
    auto before = h.get(cell);
    // The set uses write access, so the refusal comes from the agent itself and not from a
    // read-only community; the cell must then read the same as before.
    auto set = h.tool("snmpset", {cell, "s", "forged"}, /*rw=*/true);
    EXPECT_NE(set.status, 0);
    EXPECT_TRUE(std::regex_search(set.err + set.out, std::regex("notWritable|noAccess|noCreation")))
        << set.err << set.out;
    EXPECT_EQ(h.get(cell).out, before.out);
}

TEST_F(AgentUnderMaster, BannerIsWrittenOncePerStartAheadOfEverythingElse) {
    auto trace = it::read_file(h.host("/tmp/reredi.log"));
    // The banner must open the trace log and appear once. After a restart the same log holds it
    // twice, so each start appends to the log rather than replacing it.
    EXPECT_EQ(trace.rfind(kBanner, 0), 0u) << trace;
    EXPECT_EQ(count_of(trace, kBanner), 1u);

    ASSERT_EQ(h.stop_agent(SIGTERM), 0);
    h.start_agent();
    ASSERT_TRUE(h.wait_registered());
    EXPECT_EQ(count_of(it::read_file(h.host("/tmp/reredi.log")), kBanner), 2u);
}

TEST_F(AgentUnderMaster, ReRegistersAfterTheMasterRestarts) {
    h.stop_master();
    h.start_master();
    EXPECT_TRUE(h.wait_registered()) << it::read_file(h.host("/tmp/nsnmp_log"));
    EXPECT_TRUE(h.agent().running());
}

TEST(AgentSignals, EachShutdownSignalEndsWithStatusZeroAfterOneLibraryShutdown) {
    // Each signal gets a fresh harness, and the log must hold exactly one shutdown line for it.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        SnmpHarness h;
        h.start_master();
        h.start_agent();
        ASSERT_TRUE(h.wait_registered());
        EXPECT_EQ(h.stop_agent(sig), 0);
        auto log = it::read_file(h.host("/tmp/nsnmp_log"));
        EXPECT_EQ(count_of(log, "RAVADE shutting down"), 1u) << log;
        // The master saw the sub-agent go.
        EXPECT_TRUE(h.wait_registered(/*both=*/false));
    }
}

TEST(AgentStartup, ConnectsOnceTheMasterComesUp) {
    SnmpHarness h;
    h.start_agent();
    // The agent starts with no master, must still be running after 1.5 s, and then registers once
    // the master comes up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(h.agent().running());
    h.start_master();
    EXPECT_TRUE(h.wait_registered()) << it::read_file(h.host("/tmp/nsnmp_log"));
}

} // namespace
