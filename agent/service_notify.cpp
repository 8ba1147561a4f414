/*
 * Reports the agent to systemd's notify protocol from a repeating one-second alarm on the SNMP
 * main loop. start_service_notify stores the state callback, reads the watchdog interval once,
 * registers the alarm and runs one tick at once. Each tick pings the watchdog when it is due, then
 * asks for the state and sends READY=1 and any changed STATUS= line together in one message. All
 * of this state lives in the file-scope variables below, which tick reads and updates.
 */
#include "agent/service_notify.h"

#include <chrono>
#include <systemd/sd-daemon.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace ravade {
namespace {

using Clock = std::chrono::steady_clock;

std::function<ServiceState()> the_state;
bool ready_sent = false;
std::string last_status;
std::chrono::microseconds watchdog_every{0};
Clock::time_point last_ping;

// Runs in the SNMP main loop: when the loop is stuck, nothing here runs and
// the manager's watchdog fires.
void tick(unsigned int, void*) {
    if (watchdog_every.count() > 0 && Clock::now() - last_ping >= watchdog_every) {
        sd_notify(0, "WATCHDOG=1");
        last_ping = Clock::now();
    }
    if (!the_state) return;
    const ServiceState s = the_state();
    std::string message;
    // READY=1 goes out once only, even if the state later reports not ready.
    if (s.ready && !ready_sent) {
        message = "READY=1\n";
        ready_sent = true;
    }
    if (s.status != last_status) {
        message += "STATUS=" + s.status;
        last_status = s.status;
    }
    if (!message.empty()) sd_notify(0, message.c_str());
}

} // namespace

void start_service_notify(std::function<ServiceState()> state) {
    the_state = std::move(state);
    std::uint64_t usec = 0;
    // Pinging at half the manager's interval leaves room for a late alarm; for example, a
    // WATCHDOG_USEC of 30000000 gives a ping every 15 s. When the watchdog is off, watchdog_every
    // stays 0 and tick never pings.
    if (sd_watchdog_enabled(0, &usec) > 0) watchdog_every = std::chrono::microseconds(usec / 2);
    last_ping = Clock::now();
    snmp_alarm_register(1, SA_REPEAT, tick, nullptr);
    tick(0, nullptr);
}

void notify_stopping() {
    sd_notify(0, "STOPPING=1\nSTATUS=stopping");
}

} // namespace ravade
