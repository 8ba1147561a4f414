// The emulator's Unix socket: one connection per opened device node (or per
// control client), each served on its own thread against the one firmware.
#pragma once

#include <string>

#include "common/unique_fd.h"
#include "emulator/firmware.h"

namespace kxemu {

// Creates the socket (mode 0600, stale socket replaced); throws on failure.
zx::UniqueFd listen_on(const std::string& path);
// Serves connections until the listening socket is closed; never returns
// otherwise.
void serve(int listen_fd, Firmware& fw);
// Serves one connection until the peer hangs up or misbehaves.
void serve_connection(int fd, Firmware& fw);

} // namespace kxemu
