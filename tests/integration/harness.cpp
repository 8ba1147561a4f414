/*
 * Starts and supervises the child processes an end-to-end SNMP test needs, and reads back what
 * they wrote. Process owns one PID started with posix_spawnp, with its stdout and stderr appended
 * to files, and records its exit status once waitpid reaps it. run() wraps this for one-shot
 * commands in a scratch directory. SnmpHarness builds a private root with config files in its
 * constructor. Its start_* methods then spawn the emulator, the trap receiver, snmpd and the
 * agent, each except the agent polled with wait_until until it shows it is up. The destructor
 * kills all four and removes the root.
 */
#include "harness.h"

#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace it {

namespace {

// Copies the parent's environ into a map, skipping entries without '=', then lets extra override
// by name. For example, PATH=/bin with extra {PATH: /x} yields PATH=/x. The result is sorted by
// variable name.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : extra)
        all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all)
        out.push_back(k + "=" + v);
    return out;
}

// Binding to port 0 on loopback lets the kernel choose a free port, and getsockname reads it back.
// The socket is closed before the number is returned.
int free_udp_port() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace

// The source's pid_ becomes -1 so its destructor does not kill the child this object now owns.
Process::Process(Process&& o) noexcept : pid_(o.pid_), status_(o.status_) {
    o.pid_ = -1;
}
Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        // Any child already held is killed before another is adopted, so it is not left running
        // unowned.
        if (pid_ > 0) stop(SIGKILL);
        pid_ = o.pid_;
        status_ = o.status_;
        o.pid_ = -1;
    }
    return *this;
}
Process::~Process() {
    if (pid_ > 0) stop(SIGKILL);
}

Process Process::spawn(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, const fs::path& out,
                       const fs::path& err) {
    // The child's stdin is /dev/null, and stdout and stderr are opened in append mode, so output
    // from an earlier run on the same path is kept.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto envs = merged_environment(env);
    std::vector<char*> envp;
    // envp points into envs, so envs must outlive the posix_spawnp call below.
    for (auto& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    Process p;
    int rc = posix_spawnp(&p.pid_, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return p;
}

// This is the place that reaps the child without blocking. Once reaped, status_ holds the exit
// code, or -1 if the child died of a signal, and pid_ becomes -1. Later calls then return false,
// and stop() returns the stored status.
bool Process::running() {
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        pid_ = -1;
        return false;
    }
    return true;
}

// Polls every 20 ms. A child still alive at the timeout is SIGKILLed through stop(), whose status
// is then -1.
int Process::wait(std::chrono::milliseconds timeout) {
    wait_until([this] { return !running(); }, timeout, std::chrono::milliseconds(20));
    if (pid_ > 0) return stop(SIGKILL);
    return status_;
}

// With no child, this returns the recorded status, so it is harmless on a never-started or
// already-reaped Process.
int Process::stop(int sig, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, sig);
    // If the child is still alive after the grace period, it is SIGKILLed and reaped with a
    // blocking waitpid.
    if (!wait_until([this] { return !running(); }, timeout, std::chrono::milliseconds(20))) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        status_ = -1;
    }
    return status_;
}

CommandResult run(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env,
                  std::chrono::milliseconds timeout) {
    // mkdtemp replaces XXXXXX in place, giving each run its own directory for out and err.
    char tmpl[] = "/tmp/ravade-run-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    CommandResult r;
    {
        // The inner scope destroys the Process before the files are read and the directory is
        // removed.
        Process p = Process::spawn(argv, env, dir / "out", dir / "err");
        r.status = p.wait(timeout);
    }
    r.out = read_file(dir / "out");
    r.err = read_file(dir / "err");
    fs::remove_all(dir);
    return r;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// pred is tested before the deadline, so it runs at least once even with a zero timeout. It gets
// one last check after the final sleep. With the defaults of 15 s and 100 ms, that is about 150
// checks.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

SnmpHarness::SnmpHarness() : SnmpHarness(Options{}) {}

// After a replacement, the search resumes past the inserted value, so a value that contains a
// placeholder is not expanded again. For example, @ROOT@ becomes the mkdtemp directory path.
std::string SnmpHarness::substitute(std::string text) const {
    const std::pair<std::string, std::string> names[] = {
        {"@ADDRESS@", "udp:" + address()},
        {"@AGENTX_SOCKET@", agentx_socket().string()},
        {"@ROOT@", root_.string()},
    };
    for (const auto& [name, value] : names)
        for (std::size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

// The directory layout is created before any config file is written into it. The default master
// listens on the chosen loopback port, acts as AgentX master on a socket under root_, and grants
// public read and private write to 127.0.0.1.
SnmpHarness::SnmpHarness(Options opts) : opts_(std::move(opts)) {
    char tmpl[] = "/tmp/ravade-it-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* d : {"tmp", "etc/snmp", "var/run", "var/net-snmp", "master"})
        fs::create_directories(root_ / d);
    port_ = free_udp_port();

    if (!opts_.master_config.empty())
        std::ofstream(root_ / "master/snmpd.conf") << substitute(opts_.master_config);
    else
        std::ofstream(root_ / "master/snmpd.conf")
            << "agentAddress udp:127.0.0.1:" << port_ << "\n"
            << "master agentx\n"
            << "agentXSocket " << (root_ / "master/agentx.sock").string() << "\n"
            << "rocommunity public 127.0.0.1\n"
            << "rwcommunity private 127.0.0.1\n";
    // trap2sink is appended after either master config, including a custom one. The doubled
    // backslashes make snmptrapd see \t and \n escapes in its format.
    if (opts_.trap_receiver) {
        trap_port_ = free_udp_port();
        std::ofstream(root_ / "master/snmpd.conf", std::ios::app)
            << "trap2sink 127.0.0.1:" << trap_port_ << " public\n";
        fs::create_directories(root_ / "traps");
        // One line per notification: its varbinds separated by tabs.
        std::ofstream(root_ / "traps/snmptrapd.conf") << "authCommunity log public\n"
                                                      << "format2 TRAP\\t%v\\n\n";
    }
    // The agent's own config only points it at the master's AgentX socket, plus a ping interval
    // when one is positive.
    std::ofstream conf(root_ / "etc/snmp/RAVADE.conf");
    conf << "agentXSocket " << (root_ / "master/agentx.sock").string() << "\n";
    if (opts_.agentx_ping_interval > 0)
        conf << "agentxPingInterval " << opts_.agentx_ping_interval << "\n";
    // Neither the agent nor the tools need MIB files: keep their logs quiet.
    std::ofstream(root_ / "etc/snmp/snmp.conf") << "mibs :\n";
}

// stop() returns at once for processes that were never started. Setting RAVADE_KEEP_TEST_ROOT
// leaves the logs and configs on disk.
SnmpHarness::~SnmpHarness() {
    agent_.stop(SIGKILL);
    master_.stop(SIGKILL);
    trap_receiver_.stop(SIGKILL);
    emulator_.stop(SIGKILL);
    if (!::getenv("RAVADE_KEEP_TEST_ROOT")) fs::remove_all(root_);
}

// relative_path() drops the leading '/', so "/tmp/x" maps to root_/tmp/x. Appending an absolute
// path would instead replace root_.
fs::path SnmpHarness::host(std::string_view absolute) const {
    return root_ / fs::path(absolute).relative_path();
}

std::string SnmpHarness::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

fs::path SnmpHarness::agentx_socket() const {
    return root_ / "master/agentx.sock";
}

// Options.agent_env is applied last, so it overrides these defaults.
std::map<std::string, std::string> SnmpHarness::agent_env() const {
    std::map<std::string, std::string> env{
        {"ZOTA_HOST_ROOT", root_.string()},
        {"ZOTA_FOREGROUND", "1"},
        {"SNMPCONFPATH", (root_ / "etc/snmp").string()},
        {"SNMP_PERSISTENT_DIR", (root_ / "var/net-snmp").string()},
    };
    if (!opts_.fixture.empty()) {
        env["ZOTA_DRIVER"] = "emulator";
        env["ZOTA_EMULATOR_SOCKET"] = (root_ / "var/run/kxemu.sock").string();
    }
    for (const auto& [k, v] : opts_.agent_env)
        env[k] = v;
    return env;
}

// Ready once the emulator has created its socket file, within wait_until's default 15 s.
void SnmpHarness::start_emulator() {
    fs::path socket = root_ / "var/run/kxemu.sock";
    emulator_ =
        Process::spawn({KXEMU_BIN, "--fixture", opts_.fixture, "--host-root", root_.string()}, {},
                       root_ / "kxemu.stdout", root_ / "kxemu.stderr");
    if (!wait_until([&] { return fs::exists(socket); }))
        throw std::runtime_error("kxemu did not come up: " + read_file(root_ / "kxemu.stderr"));
}

CommandResult SnmpHarness::emulator_control(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{KXEMU_CTL_BIN, "--socket",
                                  (root_ / "var/run/kxemu.sock").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

void SnmpHarness::start_trap_receiver() {
    fs::path log = root_ / "traps/traps.log";
    trap_receiver_ = Process::spawn(
        {SNMPTRAPD_BIN, "-f", "-C", "-c", (root_ / "traps/snmptrapd.conf").string(), "-On", "-n",
         "-X", "-Lf", log.string(), "udp:127.0.0.1:" + std::to_string(trap_port_)},
        {{"SNMP_PERSISTENT_DIR", (root_ / "traps/persist").string()}, {"MIBS", ""}},
        root_ / "traps/stdout", root_ / "traps/stderr");
    // Readiness is detected by the version banner that snmptrapd writes to its log.
    if (!wait_until([&] { return read_file(log).find("NET-SNMP version") != std::string::npos; }))
        throw std::runtime_error("snmptrapd did not come up: " + read_file(root_ / "traps/stderr"));
}

// Only lines written by the "TRAP\t" format are parsed, and trailing spaces are trimmed from each
// tab-separated field. sysUpTime.0 is dropped, and the snmpTrapOID.0 value becomes oid. For
// example, a field ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.2.3" gives oid ".1.2.3", and every other
// field becomes a varbind.
std::vector<SnmpHarness::Notification> SnmpHarness::notifications() const {
    std::vector<Notification> out;
    std::stringstream log(read_file(root_ / "traps/traps.log"));
    const std::string trap_oid = ".1.3.6.1.6.3.1.1.4.1.0 = OID: ";
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("TRAP\t", 0) != 0) continue;
        std::stringstream fields(line.substr(5));
        Notification n;
        for (std::string field; std::getline(fields, field, '\t');) {
            while (!field.empty() && field.back() == ' ')
                field.pop_back();
            if (field.rfind(".1.3.6.1.2.1.1.3.0 ", 0) == 0) continue; // sysUpTime.0
            if (field.rfind(trap_oid, 0) == 0)
                n.oid = field.substr(trap_oid.size());
            else
                n.varbinds.push_back(field);
        }
        out.push_back(std::move(n));
    }
    return out;
}

// The old socket is removed first so that its existence shows the new snmpd is up. Readiness also
// requires a public GET of sysUpTime.0 to succeed.
void SnmpHarness::start_master() {
    ++master_starts_;
    fs::remove(root_ / "master/agentx.sock");
    master_ = Process::spawn(
        {SNMPD_BIN, "-f", "-C", "-c", (root_ / "master/snmpd.conf").string(), "-Lf",
         (root_ / "master/snmpd.log").string(), "-p", (root_ / "master/snmpd.pid").string()},
        {{"SNMP_PERSISTENT_DIR", (root_ / "master/persist").string()}, {"MIBS", ""}},
        root_ / "master/stdout", root_ / "master/stderr");
    bool up = wait_until([&] {
        return fs::exists(root_ / "master/agentx.sock") &&
               run({"snmpget", "-v2c", "-c", "public", "-t", "3", "-r", "1", address(),
                    ".1.3.6.1.2.1.1.3.0"},
                   {{"SNMPCONFPATH", (root_ / "etc/snmp").string()}})
                       .status == 0;
    });
    if (!up)
        throw std::runtime_error("snmpd did not come up: " + read_file(root_ / "master/snmpd.log"));
}

void SnmpHarness::stop_master() {
    master_.stop(SIGTERM);
}

// Returns without waiting. Callers wait with wait_registered().
void SnmpHarness::start_agent() {
    agent_ = Process::spawn({RAVADE_AGENT_BIN}, agent_env(), root_ / "agent.stdout",
                            root_ / "agent.stderr");
}

int SnmpHarness::stop_agent(int sig) {
    return agent_.stop(sig);
}

// rw selects the private community. Otherwise the read-only community from Options is used. Each
// request waits 3 s and is retried once.
CommandResult SnmpHarness::tool(const std::string& name, const std::vector<std::string>& args,
                                bool rw) const {
    std::vector<std::string> argv{name,  "-v2c",   "-c", rw ? "private" : opts_.community,
                                  "-On", "-t",     "3",  "-r",
                                  "1",   address()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {{"SNMPCONFPATH", (root_ / "etc/snmp").string()},
                      {"SNMP_PERSISTENT_DIR", (root_ / "var/net-snmp").string()}});
}

// The match is done on the bulkwalk's text. For ".1.3.6.1.2.1.142" there are 7 dots, so the key is
// ".0.7.1.3.6.1.2.1.142.". The trailing dot requires a priority to follow, so ".1420" does not
// match.
bool SnmpHarness::registered(const std::string& subtree) const {
    // nsModuleTable index: context "" (length 0), then the registration
    // point as a length-prefixed OID, then the priority.
    auto walk = bulkwalk(".1.3.6.1.4.1.8072.1.2.1.1.4");
    std::string dots = subtree;
    size_t n = static_cast<size_t>(std::count(dots.begin(), dots.end(), '.'));
    std::string key = ".0." + std::to_string(n) + dots + ".";
    return walk.out.find(key) != std::string::npos;
}

// With both set, this waits until both MIB subtrees are registered. Otherwise it waits until
// neither is, checking every 250 ms.
bool SnmpHarness::wait_registered(bool both, std::chrono::milliseconds timeout) const {
    return wait_until(
        [&] {
            bool a = registered(".1.3.6.1.2.1.142");
            bool b = registered(".1.3.6.1.2.1.141");
            return both ? (a && b) : (!a && !b);
        },
        timeout, std::chrono::milliseconds(250));
}

} // namespace it
