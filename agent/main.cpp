// The Zantrix Ovalink SNMP extension agent: an AgentX sub-agent serving the
// iSCSI MIB and the IPS-AUTH-MIB from the adapters' management library.
#include "agent/agent_log.h"
#include "agent/debug_trace.h"
#include "agent/dispatch.h"
#include "agent/master_watch.h"
#include "agent/operator_log.h"
#include "agent/operator_watch.h"
#include "agent/registration.h"
#include "agent/service_notify.h"
#include "agent/version.h"
#include "common/log_file.h"
#include "common/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

int ucdSnmpInitialized = 0;

namespace {

// Signals only raise a flag and poke the main loop through a pipe: the agent
// library is not reentrant, so its shutdown runs on the loop, never inside a
// signal handler.
volatile sig_atomic_t shutdown_requested = 0;
int wake_pipe[2] = {-1, -1};

void drain_wake_pipe(int fd, void*) {
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

void install_signal_handlers(void (*handler)(int)) {
    if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0)
        register_readfd(wake_pipe[0], drain_wake_pipe, nullptr);
    // A write to a master that has closed the AgentX connection is an error
    // the agent library handles by reconnecting, not a reason to die.
    ::signal(SIGPIPE, SIG_IGN);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the loop's select must wake up
        sigaction(sig, &sa, nullptr);
    }
}

// The daemon keeps nothing of its caller's terminal or pipes: a caller that
// reads its output (v=$(ravade)) sees the end of it as soon as the parent
// leaves, instead of waiting for the agent to exit.
void detach_standard_descriptors() {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(null, fd); // dup2 clears O_CLOEXEC on the copies
    if (null > STDERR_FILENO) ::close(null);
}

// The logs live in the host root's tmp/. Under a test or demo root that
// directory may not exist yet: make it (a real root's /tmp is never touched).
// Each log is opened once here so that one that cannot be used is said on
// stderr (by the open itself, once) while there is still a terminal to say
// it on; the agent runs on without it. The library says its own log when
// ZOTA_init opens it: in the foreground that is still on the terminal, and
// the library keeps its own account of what it said, so only in the
// background is that log checked here as well.
void prepare_logs() {
    if (!zota::host_root().empty()) {
        ::mkdir(zota::host_root().c_str(), 0755);
        ::mkdir(zota::host_path("/tmp").c_str(), 01777);
    }
    for (const char* log : {"/tmp/nsnmp_log", "/tmp/reredi.log"})
        zota::open_log_for_append(zota::host_path(log));
    if (!zota::foreground()) zota::open_log_for_append(zota::host_path("/tmp/zota2d.log"));
}

[[noreturn]] void shut_down() {
    flush_debug_trace();
    ravade::notify_stopping();
    ravade::say(ravade::Level::Info, "shutting down");
    if (ucdSnmpInitialized == 1) {
        snmp_log(LOG_INFO, "%s shutting down\n", ravade::kAppName);
        snmp_shutdown(ravade::kAppName);
        ucdSnmpInitialized = 0;
    }
    // Not exit(): the snapshot worker may be inside a library call held by a
    // hung adapter, and nothing of the process's static state may be torn
    // down under it. Every log line is already written whole.
    std::_Exit(0);
}

} // namespace

void i_shutdown(int) {
    int saved = errno;
    shutdown_requested = 1;
    if (wake_pipe[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &b, 1);
    }
    errno = saved;
}

int main(int argc, char** argv) {
    if (argc >= 2) {
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("Zantrix Ovalink SNMP extension agent version %d.%d.%d.%d\n",
                        ravade::kVersion[0], ravade::kVersion[1], ravade::kVersion[2],
                        ravade::kVersion[3]);
            return 0;
        }
        std::printf("Usage: %s --version\n", argv[0]);
        return -1;
    }

    prepare_logs();
    // The agent answers from its own tables and needs no MIB module; left to
    // itself Net-SNMP would parse every module on its path at start-up and log
    // each one it cannot find.
    ::setenv("MIBS", "", 1);

    if (!zota::foreground()) {
        // The parent leaves at once; the child is the agent. Without a child
        // there is no agent, and whoever started us must hear so.
        pid_t child = ::fork();
        if (child < 0) {
            std::fprintf(stderr, "%s: cannot start in the background: %s\n", argv[0],
                         std::strerror(errno));
            return 1;
        }
        if (child > 0) std::exit(0);
        detach_standard_descriptors();
    }

    ravade::open_operator_log(zota::foreground());
    ravade::say(ravade::Level::Info, "%s %d.%d.%d.%d starting", ravade::kAppName,
                ravade::kVersion[0], ravade::kVersion[1], ravade::kVersion[2], ravade::kVersion[3]);
    EnableAgentFileLog();
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    // Keep pinging the master so a restarted master gets our registrations
    // back, and a master that is not up yet is connected to once it is. The
    // configuration's agentxPingInterval overrides this default.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 15);

    init_agent(ravade::kAppName);
    ravade::start_master_watch(); // before init_snmp makes the first connection
    ucdSnmpInitialized = 1;
    install_signal_handlers(i_shutdown);
    initLibraryAccess();
    init_snmp(ravade::kAppName);
    ravade::start_operator_watch();
    // The answers' trace is held in batches (debug_trace.h): written at least
    // once a second.
    snmp_alarm_register(
        1, SA_REPEAT, [](unsigned int, void*) { flush_debug_trace(); }, nullptr);

    while (!shutdown_requested)
        agent_check_and_process(1);
    shut_down();
}
