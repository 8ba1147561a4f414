// The failure watcher inside the agent: its baseline at start-up, its poll
// on the agent library's main loop, and the notifications it hands to the
// master agent.
#pragma once

#include "agent/failure_watch.h"

// How often the counters are polled, seconds (RAVADE_FAILURE_POLL, default
// 50), and how much later the session step runs in a round that sent a login
// notification (RAVADE_FAILURE_LOGIN_PAUSE, default 10).
unsigned FailurePollSeconds();
unsigned FailureLoginPauseSeconds();

// Takes every instance's counters in the served snapshot as its baseline. 0,
// or 1 when there is no snapshot yet; the watcher then primes each instance
// at the poll that first sees it.
unsigned initialize_trap_globals();

// Starts the poll with the agent library's alarms: it runs on the main loop
// between requests, never on a thread of its own. Also follows the AgentX
// session, so that nothing is sent while the master cannot take it.
void start_failure_watcher();

// One round: the login step over every instance, then (10 s later when a
// login notification went out) the session step; then the next round is due.
void Timerhandler(unsigned int alarm, void* data);

// Builds the agent library's varbind list (snmpTrapOID.0 first) and sends
// the notification through the master. False when it could not: no AgentX
// session, or no memory for the list.
bool os_sendTrap(const TrapDescriptor& trap);
