// The emulator's Unix socket: one connection per opened device node (or per
// control client), each served on its own thread against the one firmware.
#pragma once

#include "common/unique_fd.h"
#include "emulator/firmware.h"

#include <cstddef>
#include <string>

namespace kxemu {

// Creates the socket (mode 0600, stale socket replaced); throws on failure.
zota::UniqueFd listen_on(const std::string& path);
// Clients served at once unless the command line says otherwise: every
// opened device node of every process is one.
inline constexpr std::size_t kDefaultMaxClients = 256;

// Serves connections until the listening socket is closed; never returns
// otherwise. A client past max_clients, or one whose thread cannot be
// started, is refused with an answer frame (result -1, EBUSY or EAGAIN) and
// hung up on; running out of descriptors makes it wait, not spin.
void serve(int listen_fd, Firmware& fw, std::size_t max_clients = kDefaultMaxClients);
// Serves one connection until the peer hangs up or misbehaves.
void serve_connection(int fd, Firmware& fw);

} // namespace kxemu
