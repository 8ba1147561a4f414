// The snapshot worker: the one thread that talks to the management library.
//
// It opens the library, refreshes the targets' sessions from the firmware,
// builds a whole snapshot of every served cell and publishes it, one period
// after the other. The SNMP thread only reads the published snapshot: an
// adapter that hangs a command holds this thread (for as long as the
// library's per-command timeouts let it), never a manager's request, which is
// answered from the last snapshot meanwhile.
#pragma once

#include "mib/snapshot.h"

#include <chrono>
#include <memory>

// The refresh period, seconds (RAVADE_REFRESH_INTERVAL, default 2): new and
// ended sessions and new values show within it.
unsigned RefreshIntervalSeconds();
// How long one fetch of a group serves the build's reads of that group's
// other properties, milliseconds (RAVADE_COHERENCE_MS, default 1000).
unsigned CoherenceWindowMilliseconds();
// How often the library looks for adapters that came late or came back,
// seconds (RAVADE_REENUMERATE_INTERVAL, default 60).
unsigned ReenumerateIntervalSeconds();
// How long a row's counters may go unread before reading them again marks a
// discontinuity, seconds (RAVADE_OUTAGE_LIMIT, default 60).
unsigned OutageLimitSeconds();
// How long the start-up waits for the first snapshot before it registers
// anyway, seconds (RAVADE_FIRST_SNAPSHOT_WAIT, default 60).
unsigned FirstSnapshotWaitSeconds();

// The snapshot the agent serves from: null until the first build.
std::shared_ptr<const MibSnapshot> ServedSnapshot();

// One build on the calling thread: opens the library when it is not open
// yet, refreshes the targets, builds and publishes. 1 when a snapshot was
// published, 0 when the library could not be opened.
int UpdateMIBS();

// Starts the worker thread (once); it builds at once and then every period.
void StartSnapshotWorker();
// Waits until the worker's first build has ended (published or failed to
// open the library), at most the timeout. True when it has.
bool WaitForFirstBuild(std::chrono::milliseconds timeout);
// Publishes a snapshot to be served (the worker's builds; tests).
void PublishSnapshot(std::shared_ptr<const MibSnapshot> snap);
// Forgets the served snapshot and the indexes given (tests; the worker must
// not run).
void ResetSnapshotWorker();
// The request path answers a request from served: when it is older than the
// period the worker is asked for a build now. Never waits for it; takes no
// lock while the snapshot is fresh.
void SnapshotRequested(const MibSnapshot* served);
