// The adapter command wrappers, ioctl_<name>, one per line of commands.def.
//
// Every wrapper takes the 1-based port instance (or kZotaAllPorts) and the
// caller's payload buffer, which must hold the whole payload the command
// sends or receives (a shorter one is refused with 1 and nothing is sent);
// then the caller's length for CALLER lengths and
// the out size for size queries; then the domain and physical port (low 8
// bits sent); then the protocol (1 iSCSI, 2 NIC) or the adapter instance,
// depending on how the command chooses its function. It returns what the
// transport returns, or 1 when the function it may use is not available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// ---- Signature pieces chosen from a line's columns ----
#define ZOTA_LENARG_L(n)
#define ZOTA_LENARG_ZEROED(n)
#define ZOTA_LENARG_CALLER , std::uint32_t length
#define ZOTA_LENARG_CALLER_PLUS(n) , std::uint32_t length
#define ZOTA_SIZEARG_READ
#define ZOTA_SIZEARG_WRITE
#define ZOTA_SIZEARG_BOTH
#define ZOTA_SIZEARG_SIZE , std::uint16_t* size
#define ZOTA_SELARG_ARG , std::uint32_t protocol
#define ZOTA_SELARG_NIC , std::uint32_t protocol
#define ZOTA_SELARG_PCIE , std::uint32_t protocol
#define ZOTA_SELARG_DIRECT , std::uint32_t protocol
#define ZOTA_SELARG_ADAPTER , std::uint32_t adapter
#define ZOTA_SELARG_SIGN , std::uint32_t adapter
#define ZOTA_SELARG_ISCSI

#define ZOTA_WRAPPER_SIGNATURE(name, len, dir, form)                                               \
    std::uint32_t ioctl_##name(                                                                    \
        std::uint32_t port, std::span<std::uint8_t> payload ZOTA_LENARG_##len ZOTA_SIZEARG_##dir,  \
        std::uint32_t domain, std::uint32_t port_number ZOTA_SELARG_##form)

#define ZOTA_DECLARE_ARG(name, len, dir) ZOTA_WRAPPER_SIGNATURE(name, len, dir, ARG);
#define ZOTA_DECLARE_NIC(name, len, dir) ZOTA_WRAPPER_SIGNATURE(name, len, dir, NIC);
#define ZOTA_DECLARE_PCIE(name, len, dir) ZOTA_WRAPPER_SIGNATURE(name, len, dir, PCIE);
#define ZOTA_DECLARE_DIRECT(name, len, dir) ZOTA_WRAPPER_SIGNATURE(name, len, dir, DIRECT);
#define ZOTA_DECLARE_ADAPTER(name, len, dir) ZOTA_WRAPPER_SIGNATURE(name, len, dir, ADAPTER);
#define ZOTA_DECLARE_SIGN(name, len, dir) ZOTA_WRAPPER_SIGNATURE(name, len, dir, SIGN);
#define ZOTA_DECLARE_ISCSI(name, len, dir) ZOTA_WRAPPER_SIGNATURE(name, len, dir, ISCSI);
#define ZOTA_DECLARE_FLASH(name, len, dir)

#define ZOTA_COMMAND(name, sub, op, len, dir, form, ver) ZOTA_DECLARE_##form(name, len, dir)
#include "zota/os/commands.def"
#undef ZOTA_COMMAND

// The flash commands frame their own buffers (flash_commands.cpp); their
// opcode, subsystem and length still come from their catalogue lines.
//
// Writes one component: `request` is the upgrade request (marker, flash type,
// length, zero, then the data). A marker other than 1 sends nothing and
// answers 0. The data goes in chunks; a transport failure returns the
// transport's status, a firmware failure the firmware's raw status byte.
std::uint32_t ioctl_upgrade_flash(std::uint32_t port, std::span<const std::uint8_t> request,
                                  std::uint32_t domain, std::uint32_t port_number,
                                  std::uint32_t protocol);
// Reads a few bytes of a flash component (24-byte query). Returns the
// firmware's raw status byte (or the transport's status when nothing came
// back); the answer is copied back only when that is 0.
std::uint32_t ioctl_get_flash_component_details(std::uint32_t port, std::span<std::uint8_t> payload,
                                                std::uint32_t domain, std::uint32_t port_number,
                                                std::uint32_t protocol);

namespace zota::os {

enum class Length : std::uint8_t { Fixed, Caller, CallerPlus, Zeroed };
enum class Direction : std::uint8_t { Read = 1, Write = 2, Both = 3, Size = 4 };
enum class Function : std::uint8_t { Arg, Adapter, Iscsi, Nic, Sign, Pcie, Direct, Flash };

struct CommandRow {
    const char* name;
    std::uint8_t subsystem;
    std::uint8_t opcode;
    std::uint16_t length; // fixed bytes, or the addition for CallerPlus
    Length length_kind;
    Direction direction;
    Function function;
    std::uint8_t version;
};

enum class CommandId : std::uint16_t {
#define ZOTA_COMMAND(name, sub, op, len, dir, form, ver) name,
#include "zota/os/commands.def"
#undef ZOTA_COMMAND
    count_
};

const CommandRow& command_row(CommandId id);

// A command's opcode and subsystem from its catalogue line, at compile time:
// for code that must tell commands apart by their numbers (the status map).
constexpr std::uint8_t opcode_of(CommandId id) {
    constexpr std::uint8_t opcodes[] = {
#define ZOTA_COMMAND(name, sub, op, len, dir, form, ver) op,
#include "zota/os/commands.def"
#undef ZOTA_COMMAND
    };
    return opcodes[static_cast<std::size_t>(id)];
}
constexpr std::uint8_t subsystem_of(CommandId id) {
    constexpr std::uint8_t subsystems[] = {
#define ZOTA_COMMAND(name, sub, op, len, dir, form, ver) sub,
#include "zota/os/commands.def"
#undef ZOTA_COMMAND
    };
    return subsystems[static_cast<std::size_t>(id)];
}
// The handle a command that frames its own buffer is sent on: the port's
// iSCSI handle for protocol 1, none for the NIC function (the transport picks
// the NIC device). False when the protocol or the port cannot carry it.
bool direct_handle(std::uint32_t port, std::uint32_t protocol, std::uint32_t* handle);
// Looks a command up by wrapper name without the "ioctl_" prefix; null if none.
const CommandRow* find_command(const char* name);

} // namespace zota::os
