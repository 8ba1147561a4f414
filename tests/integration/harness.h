// End-to-end harness: a private snmpd master agent, the agent under a
// temporary host root, the real Net-SNMP command-line tools, and the logs.
// Every process started here is stopped here, by PID.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace it {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1; // exit status, or -1 when killed
    std::string out;
    std::string err;
};

// A child process with its output in files; killed when destroyed.
class Process {
  public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    ~Process();

    static Process spawn(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const fs::path& out,
                         const fs::path& err);
    pid_t pid() const { return pid_; }
    bool running();
    // Sends sig and waits up to the timeout (then SIGKILL); the exit status,
    // or -1 when it died of a signal.
    int stop(int sig, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for a process that exits by itself.
    int wait(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs a command to completion (killed after the timeout).
CommandResult run(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

std::string read_file(const fs::path& p);
bool wait_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(15),
                std::chrono::milliseconds step = std::chrono::milliseconds(100));

class SnmpHarness {
  public:
    struct Options {
        int agentx_ping_interval = 1; // seconds; 0 leaves the agent's default
        std::map<std::string, std::string> agent_env;
        // The adapters: a fixture file for the emulator (start_emulator), or
        // none (the agent then runs on the device driver kind, with no device).
        std::string fixture;
        // The master sends its notifications (trap2sink) to a snmptrapd that
        // start_trap_receiver starts on loopback.
        bool trap_receiver = false;
        // The master's whole snmpd.conf in place of the harness's own, with
        // @ADDRESS@ (where it must listen), @AGENTX_SOCKET@ and @ROOT@ (the
        // test's root directory) replaced. "public" must read sysUpTime.0.
        std::string master_config;
        // The community the read-only tools use.
        std::string community = "public";
    };

    // One notification as snmptrapd logged it: its varbinds after
    // sysUpTime.0 and snmpTrapOID.0, as "OID = TYPE: value" texts.
    struct Notification {
        std::string oid;
        std::vector<std::string> varbinds;
    };

    SnmpHarness();
    explicit SnmpHarness(Options opts);
    ~SnmpHarness();

    const fs::path& root() const { return root_; }
    fs::path host(std::string_view absolute) const;
    std::string address() const;
    fs::path agentx_socket() const;

    void start_emulator();
    // Runs kxemu-ctl with the arguments against this harness's emulator.
    CommandResult emulator_control(const std::vector<std::string>& args) const;
    void start_trap_receiver();
    // Every notification received so far, in order of arrival.
    std::vector<Notification> notifications() const;

    void start_master();
    void stop_master();
    void start_agent();
    int stop_agent(int sig);
    Process& agent() { return agent_; }
    // Environment the agent (and other library clients) run with.
    std::map<std::string, std::string> agent_env() const;

    // The real tools, numeric output, read-only community unless rw is set.
    CommandResult tool(const std::string& name, const std::vector<std::string>& args,
                       bool rw = false) const;
    CommandResult get(const std::string& oid) const { return tool("snmpget", {oid}); }
    CommandResult getnext(const std::string& oid) const { return tool("snmpgetnext", {oid}); }
    CommandResult bulkwalk(const std::string& oid) const { return tool("snmpbulkwalk", {oid}); }

    // Subtrees the master currently lists in nsModuleTable as registered.
    bool registered(const std::string& subtree) const;
    bool wait_registered(bool both = true,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  private:
    std::string substitute(std::string text) const;

    Options opts_;
    fs::path root_;
    int port_ = 0;
    int trap_port_ = 0;
    Process master_;
    Process agent_;
    Process emulator_;
    Process trap_receiver_;
    int master_starts_ = 0;
};

} // namespace it
