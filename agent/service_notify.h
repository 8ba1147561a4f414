// The service manager's view of the agent, by systemd's notify protocol:
// READY=1 once the subtrees are registered and have rows, STATUS= lines a
// person reads in "systemctl status", and WATCHDOG=1 from the SNMP main
// loop, so that a stuck agent is restarted. Without a service manager
// (NOTIFY_SOCKET unset) every call does nothing.
#pragma once

#include <functional>
#include <string>

namespace ravade {

// What the service manager shows, and whether the agent is ready:
// registered with the master and with rows to serve.
struct ServiceState {
    bool ready = false;
    std::string status;
};

// Every second from the main loop's alarms: the state is asked for, READY=1
// sent the first time it is ready, STATUS= whenever it changed, and
// WATCHDOG=1 at half the interval the manager asked for (WATCHDOG_USEC).
void start_service_notify(std::function<ServiceState()> state);

// Said once as the agent stops.
void notify_stopping();

} // namespace ravade
