// Keeping the hierarchy in step with the adapters' NIC ports.
//
// The NIC ports can come and go under a running library (a function enabled
// or disabled on the adapter). The driver layer notices it before a NIC
// command; the command then fails with kZotaStatusPortsChanged and its caller
// stops. The rebuild itself waits for the next public entry point of the
// library, the one moment at which no caller holds a node of the old
// hierarchy.
#pragma once

#include <cstdint>

// Re-reads the NIC ports. 1 when their number changed (the hierarchy will be
// rebuilt, start-up included, at the next public call), 0 otherwise.
std::uint32_t refresh_zota_hierarchy();

// Turns every report of changed NIC ports into that deferred rebuild. The
// back end's start-up installs it; installing it twice is harmless.
void zota_backend_watch_ports();
