// The back end as the library sees it: one call that installs it, its
// start-up and shutdown, and the entry points of clients that attach to an
// existing library.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

// Registers every back-end property, action and refresh handler by its
// catalogue name and installs backend_init/backend_exit as the schema's
// back end. Call once, before the first ZOTA_init; calling again is harmless.
void zota_backend_install();

// Discovers the adapters and builds their subtrees, restoring what the host
// files saved. 0 on success (also with no adapter at all), 1 on failure; a
// failed start-up has released every handle it opened.
std::uint32_t backend_init();
// Returns the port handles start-up kept.
void backend_exit();

// For a client that attaches to a running library: rebuilds the hierarchy
// until it matches the adapters (mode 0 or 1; a higher mode answers 0 at
// once). 0, or 1 when a rebuild failed or there is no adapter (status 17).
std::uint32_t backend_client_init(std::uint32_t mode);
// ROOT's refresh: when the hierarchy no longer matches the adapters (a port
// came, went or moved) asks for a rebuild at the next entry point. 0.
std::uint32_t backend_refresh_adapters();
// Mode 0 turns every port's beacon off and takes every port pair out of
// loop-back mode before the port handles are returned.
void backend_client_exit(std::uint32_t mode);

// Writes the adapter's configuration signature through the port: 3 with
// flag 1 (configured through this library), 0 with flag 0 (erased).
// adapter is the adapter's instance number. 0 or the command's status; never
// throws (memory running out is a failed write).
std::uint32_t set_config_sign(std::uint32_t port, std::uint32_t flag, std::uint32_t adapter);
