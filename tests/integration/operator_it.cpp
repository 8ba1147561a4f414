// What an operator and a service manager see of the agent: its messages in
// the journal's form with their levels, the notify protocol's READY, STATUS
// and WATCHDOG, and a registration refused by the master (another agent
// holds the subtrees) said once and retried until the subtrees are free.
#include "harness.h"

#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using it::SnmpHarness;

std::size_t count_of(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

SnmpHarness::Options with_adapters() {
    SnmpHarness::Options o;
    o.fixture = std::string(KXEMU_FIXTURES) + "/two_adapters.json";
    return o;
}

// A second agent of the same host, with its own standard error, which
// JOURNAL_STREAM names as systemd would (journal set).
it::Process spawn_agent(const SnmpHarness& h, const std::string& name,
                        std::map<std::string, std::string> extra = {}, bool journal = false) {
    auto env = h.agent_env();
    if (journal) {
        const auto err = h.root() / (name + ".stderr");
        std::ofstream(err).flush();
        struct stat st {};
        if (::stat(err.c_str(), &st) == 0)
            env["JOURNAL_STREAM"] = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    for (auto& [k, v] : extra)
        env[k] = v;
    return it::Process::spawn({RAVADE_AGENT_BIN}, env, h.root() / (name + ".stdout"),
                              h.root() / (name + ".stderr"));
}

TEST(OperatorMessages, UnderSystemdTheyCarryTheJournalsPriorities) {
    SnmpHarness h(with_adapters());
    h.start_emulator();
    h.start_master();
    const auto err = h.root() / "journal.stderr";
    auto agent = spawn_agent(h, "journal", {}, true);
    ASSERT_TRUE(h.wait_registered());
    ASSERT_TRUE(it::wait_until([&] {
        return it::read_file(err).find("<6>serving 2 iSCSI instances") != std::string::npos;
    })) << it::read_file(err);
    const std::string text = it::read_file(err);
    EXPECT_NE(text.find("<6>connected to the master agent at " + h.agentx_socket().string()),
              std::string::npos)
        << text;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        EXPECT_EQ(text[at], '<') << "a line without its priority: " << text.substr(at, 80);
        if (text.find('\n', at) == std::string::npos) break;
    }
    // The log files stay as they were: the file log keeps Net-SNMP's own line.
    EXPECT_NE(it::read_file(h.host("/tmp/nsnmp_log")).find("AgentX subagent connected"),
              std::string::npos);
    agent.stop(SIGTERM);
}

// A unix datagram socket standing in for systemd's notify socket.
class NotifySocket {
  public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval tv{0, 200000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~NotifySocket() { ::close(fd_); }
    bool ok() const { return ok_; }
    // Every message received so far, one after the other.
    const std::string& read() {
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;)
            got_ += std::string(buf, static_cast<std::size_t>(n)) + "\n--\n";
        return got_;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
    std::string got_;
};

TEST(ServiceManager, ReadyOnceRegisteredWithRowsThenStatusAndWatchdog) {
    SnmpHarness h(with_adapters());
    h.start_emulator();
    NotifySocket notify((h.root() / "notify.sock").string());
    ASSERT_TRUE(notify.ok());
    // No master yet: not ready, and the status says why.
    auto agent = spawn_agent(
        h, "notify",
        {{"NOTIFY_SOCKET", (h.root() / "notify.sock").string()}, {"WATCHDOG_USEC", "2000000"}});
    ASSERT_TRUE(it::wait_until([&] {
        return notify.read().find("STATUS=master agent not connected") != std::string::npos;
    })) << notify.read();
    EXPECT_EQ(notify.read().find("READY=1"), std::string::npos);
    h.start_master();
    ASSERT_TRUE(it::wait_until([&] { return notify.read().find("READY=1") != std::string::npos; },
                               std::chrono::seconds(30)))
        << notify.read();
    EXPECT_TRUE(h.wait_registered());
    EXPECT_NE(notify.read().find("STATUS=master agent connected; 2 iSCSI instances, "),
              std::string::npos)
        << notify.read();
    EXPECT_EQ(count_of(notify.read(), "READY=1"), 1u);
    // Pings at half the watchdog interval, from the main loop.
    const std::size_t pings = count_of(notify.read(), "WATCHDOG=1");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_GE(count_of(notify.read(), "WATCHDOG=1"), pings + 2) << notify.read();
    agent.stop(SIGTERM);
}

TEST(Registration, RefusedIsSaidOnceAndTakenOnceTheOtherAgentHasGone) {
    SnmpHarness h(with_adapters()); // pings every second
    h.start_emulator();
    h.start_master();
    h.start_agent();
    ASSERT_TRUE(h.wait_registered());
    auto second = spawn_agent(h, "second", {}, true);
    const auto err = h.root() / "second.stderr";
    ASSERT_TRUE(it::wait_until([&] {
        return it::read_file(err).find("refused to register") != std::string::npos;
    })) << it::read_file(err);
    std::this_thread::sleep_for(std::chrono::seconds(4)); // several retries
    EXPECT_EQ(count_of(it::read_file(err), "refused to register"), 1u) << it::read_file(err);
    EXPECT_EQ(count_of(it::read_file(h.host("/tmp/nsnmp_log")), "registering pdu failed"), 1u)
        << it::read_file(h.host("/tmp/nsnmp_log"));
    ASSERT_TRUE(second.running());

    h.stop_agent(SIGTERM);
    ASSERT_TRUE(it::wait_until([&] {
        return it::read_file(err).find("registered with the master agent") != std::string::npos;
    })) << it::read_file(err);
    EXPECT_TRUE(h.wait_registered());
    auto walk = h.bulkwalk(".1.3.6.1.2.1.142.1.1");
    EXPECT_EQ(walk.out.find(".1.3.6.1.2.1.142.1.1."), 0u) << walk.out << walk.err;
    second.stop(SIGTERM);
}

} // namespace
