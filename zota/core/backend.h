// The seam between the library and its back end. The back end registers its
// start-up and shutdown before the first ZOTA_init; with nothing registered
// the hierarchy is ROOT alone.
#pragma once

#include <cstdint>

// Discovers adapters and builds their subtrees; 0 on success. Runs under the
// library lock, after ROOT and its properties exist.
using zota_backend_startup_fn = std::uint32_t (*)();
// Releases what start-up took; runs under the lock before the tree goes.
using zota_backend_shutdown_fn = void (*)();

void zota_register_backend_startup(zota_backend_startup_fn startup,
                                   zota_backend_shutdown_fn shutdown);

// Looks at the adapters again: ROOT's refresh (ZOTA_refresh_group(0)), under
// the lock. When they changed it asks for a rebuild (zota_request_rebuild), so
// that a client running for long sees adapters that came late or came back.
using zota_backend_refresh_fn = std::uint32_t (*)();
void zota_register_backend_refresh(zota_backend_refresh_fn refresh);

// What ZOTA_init does once the back end is in place: counts one more client
// and, for the first, builds the hierarchy with the registered start-up.
//
// ZOTA_init itself comes from one of two places, never both:
// - the shared library libzota (zota/lib), whose ZOTA_init installs the
//   whole back end and then opens: every client gets the same library,
//   whatever it links or in what order;
// - zota_core_init (init_registered.cpp), for programs built on the static
//   libraries (unit tests, developer tools, benchmarks) that register a back
//   end of their own, or none, before they open.
std::uint32_t zota_open_client();

// Asks for the whole hierarchy to be destroyed and built again (start-up
// included) because the adapters changed. Safe to call from anywhere, handlers
// and the driver layer included: nothing happens until the next public entry
// point takes the library lock, when no node of the old hierarchy is in use.
void zota_request_rebuild();
