// Process settings read from the environment.
//
// The daemon takes no command-line options besides --version, so everything a
// test, a demo or a service manager needs to change comes from here:
//
//   ZOTA_HOST_ROOT    prefix of every host path (device nodes, /tmp logs,
//                     /scratch files, /etc files); default "/".
//   ZOTA_DRIVER       "device" (default): the adapter drivers' device nodes;
//                     "emulator": the adapter emulator's socket; any other
//                     value reaches no driver (and says so), rather than
//                     quietly trying the device nodes.
//   ZOTA_EMULATOR_SOCKET  socket of the adapter emulator; default
//                     <host root>/var/run/kxemu.sock.
//   ZOTA_FOREGROUND   "1": the agent stays in the foreground (no fork).
#pragma once

#include <string>
#include <string_view>

namespace zota {

// The host root without a trailing slash ("" for "/").
const std::string& host_root();

// Maps an absolute host path ("/tmp/reredi.log") into the host root.
std::string host_path(std::string_view absolute);

enum class DriverKind { Device, Emulator, Unknown };
DriverKind driver_kind();
// ZOTA_DRIVER as it was given ("" when unset).
std::string driver_setting();
std::string emulator_socket_path();

bool foreground();

// Settings are read once; tests that change the environment call this.
void reload_settings();

} // namespace zota
