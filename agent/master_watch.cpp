/*
 * Tracks the AgentX master connection by reading the agent library's own log messages, and reports
 * each change through say once instead of on every retry. start_master_watch installs a logging
 * callback that passes every message through classify_master_message into the single MasterWatch.
 * The watch's flags record whether it is connected, whether a refusal stands, and whether each
 * kind of failure has been said. start_master_retry adds a repeating alarm that calls the stored
 * reregister function while a refusal stands and the master is connected. is_repeated_refusal lets
 * another log handler drop refusals that were already reported.
 */
#include "agent/master_watch.h"

#include "agent/operator_log.h"

#include <cstdlib>
#include <memory>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

namespace ravade {
namespace {

// Net-SNMP 5.9's AgentX client messages (agent/mibgroup/agentx/subagent.c,
// client.c), by their fixed beginnings.
struct Pattern {
    std::string_view start;
    MasterEvent event;
};
// Checked in order; the first prefix that matches decides, apart from the extra check on the
// connected message.
constexpr Pattern kPatterns[] = {
    {"NET-SNMP version ", MasterEvent::Connected}, // "... AgentX subagent connected"
    {"Warning: Failed to connect to the agentx master agent", MasterEvent::ConnectFailed},
    {"AgentX master agent failed to respond to ping", MasterEvent::Lost},
    {"AgentX master disconnected us", MasterEvent::Lost},
    {"registering pdu failed: ", MasterEvent::RegistrationRefused},
};

std::unique_ptr<MasterWatch> the_watch;
std::function<void()> the_reregister;

// An interval that is not positive falls back to 15 s, the default main sets.
unsigned configured_ping() {
    int ping = netsnmp_ds_get_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL);
    return ping > 0 ? static_cast<unsigned>(ping) : 15;
}

std::string configured_socket() {
    const char* s = netsnmp_ds_get_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET);
    // A null or empty setting falls back to the default socket path.
    return s && *s ? s : "/var/agentx/master";
}

int on_log(int, int, void* serverarg, void*) {
    auto* message = static_cast<struct snmp_log_message*>(serverarg);
    if (!the_watch || !message || !message->msg) return 0;
    // The ping interval and socket are re-read only for recognized messages, so what is said names
    // the configuration in force when it happened.
    if (classify_master_message(message->msg).event != MasterEvent::None)
        the_watch->set_where(configured_ping(), configured_socket());
    the_watch->on_message(message->msg);
    return 0;
}

void on_alarm(unsigned int, void*) {
    if (the_watch) the_watch->on_interval(the_reregister);
}

} // namespace

MasterNews classify_master_message(std::string_view text) {
    for (const Pattern& p : kPatterns) {
        if (!text.starts_with(p.start)) continue;
        // The version prefix alone starts other messages as well; only together with the connected
        // phrase does it mean a connection.
        if (p.event == MasterEvent::Connected &&
            text.find("AgentX subagent connected") == std::string_view::npos)
            continue;
        MasterNews news{p.event, 0};
        if (p.event == MasterEvent::RegistrationRefused)
            news.code = std::strtol(std::string(text.substr(p.start.size())).c_str(), nullptr, 10);
        return news;
    }
    return {};
}

MasterWatch::MasterWatch(unsigned ping_seconds, std::string socket)
    : ping_seconds_(ping_seconds), socket_(std::move(socket)) {}

void MasterWatch::set_where(unsigned ping_seconds, std::string socket) {
    ping_seconds_ = ping_seconds;
    socket_ = std::move(socket);
}

void MasterWatch::on_message(std::string_view text) {
    const MasterNews news = classify_master_message(text);
    switch (news.event) {
    case MasterEvent::None:
        return;
    case MasterEvent::Connected:
        // A connection clears the connect-failure flag, so the next failure is said again.
        connected_ = true;
        connect_failure_said_ = false;
        say(Level::Info, "connected to the master agent at %s", socket_.c_str());
        return;
    case MasterEvent::ConnectFailed:
        connected_ = false;
        // Connecting is retried every ping interval; only the first failure since the last
        // connection is said.
        if (connect_failure_said_) return;
        connect_failure_said_ = true;
        say(Level::Warning, "cannot connect to the master agent at %s; trying again every %u s",
            socket_.c_str(), ping_seconds_);
        return;
    case MasterEvent::Lost:
        // Said only on the change from connected, so a loss reported while already disconnected
        // stays quiet.
        if (!connected_) return;
        connected_ = false;
        say(Level::Warning, "lost the connection to the master agent; reconnecting every %u s",
            ping_seconds_);
        return;
    case MasterEvent::RegistrationRefused:
        // refused_ marks that a reregistration is needed even when the refusal is not said again.
        refused_ = true;
        if (refusal_said_) return;
        refusal_said_ = true;
        say(Level::Error,
            "the master agent refused to register a subtree (AgentX error %ld%s); trying again "
            "every %u s",
            news.code, news.code == 263 ? ": another agent already serves it" : "", ping_seconds_);
        return;
    }
}

// Runs on every alarm, but does nothing unless a refusal stands, the master is connected and a
// reregister function is held.
void MasterWatch::on_interval(const std::function<void()>& reregister) {
    if (!refused_ || !connected_ || !reregister) return;
    refused_ = false;
    reregister();
    // A refusal logged during reregister comes back through on_log and sets refused_ again;
    // refusal_said_ then stays set, so the retry is not said again.
    if (refused_) return;
    refusal_said_ = false;
    say(Level::Notice, "registered with the master agent: serving both subtrees");
}

// False until a refusal has been said; after that, true for each refusal message until a
// reregistration succeeds and clears refusal_said_.
bool MasterWatch::is_repeat(std::string_view text) const {
    return refusal_said_ && classify_master_message(text).event == MasterEvent::RegistrationRefused;
}

std::string MasterWatch::status() const {
    if (!connected_) return "master agent not connected (" + socket_ + ")";
    if (refused_) return "master agent connected; registration refused, retrying";
    return "master agent connected";
}

// These defaults hold until the first recognized message or start_master_retry reads the
// configured values.
void start_master_watch() {
    the_watch = std::make_unique<MasterWatch>(15, "/var/agentx/master");
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, on_log, nullptr);
}

void start_master_retry(std::function<void()> reregister) {
    the_reregister = std::move(reregister);
    if (the_watch) the_watch->set_where(configured_ping(), configured_socket());
    // The alarm period is the ping interval read at this call; a later change to the setting does
    // not reschedule it.
    snmp_alarm_register(configured_ping(), SA_REPEAT, on_alarm, nullptr);
}

bool is_repeated_refusal(std::string_view text) {
    return the_watch && the_watch->is_repeat(text);
}

const MasterWatch* master_watch() {
    return the_watch.get();
}

} // namespace ravade
