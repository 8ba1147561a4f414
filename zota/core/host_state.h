// What the last start-up found on the host, beside ZOTA_init's own status:
// adapters, none, a driver that cannot be reached, or an adapter that could
// not be read. A start-up that finds no adapter still succeeds (an empty
// hierarchy is a valid one), so without this a client cannot tell a host
// without adapters from a host whose driver is missing.
#pragma once

#include <cstdint>

// Starts a fresh record: adapters found, no reason. Called as start-up
// begins, so a rebuild does not keep an old fault.
void zota_host_state_begin();

// Records what start-up found; a graver state replaces a lighter one, and
// each reason of the gravest state is kept ("; " between them, cut at the
// message size).
void zota_host_state_note(std::uint32_t state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
