// What the agent tells its operator and its service manager, beside the
// request path: the library and adapters as the snapshot worker finds them
// (the library failing to start, the driver unreachable, adapters and
// sessions found and lost), the master as the master watch finds it, each
// change said once; the service manager's READY, STATUS and watchdog.
#pragma once

namespace ravade {

// Starts it all from the SNMP main loop (after init_snmp; start_master_watch
// before it): the registration retry, the service notifications, the
// changes said.
void start_operator_watch();

} // namespace ravade
