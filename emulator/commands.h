// The emulated firmware's command engine. Each command of the adapter
// command catalogue that the firmware implements has one handler, bound to
// the catalogue line by its name; the engine finds the handler by the
// command's subsystem and opcode and answers "invalid opcode" for the rest.
// Handlers live in one source file per area (adapter, flash, iSCSI,
// statistics, discovery, TCP/IP, SCSI).
#pragma once

#include "emulator/fixture.h"
#include "emulator/flash_store.h"
#include "zota/os/wire/command_wire.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace kxemu {

// The catalogue lines by name.
enum class Cmd : std::uint16_t {
#define ZOTA_COMMAND(name, sub, op, len, dir, form, ver) name,
#include "zota/os/commands.def"
#undef ZOTA_COMMAND
    count_
};

// Firmware status bytes of the command response, as the wire names them.
inline constexpr std::uint8_t kStatusOk = zota::wire::kFwOk;
inline constexpr std::uint8_t kStatusFailed = zota::wire::kFwFailed;
inline constexpr std::uint8_t kStatusBadParameter = zota::wire::kFwBadParameter;
inline constexpr std::uint8_t kStatusBufferTooSmall = zota::wire::kFwBufferTooSmall;
inline constexpr std::uint8_t kStatusNotThere = zota::wire::kFwNotThere;
// Additional statuses with status 1.
using zota::wire::kAddlAuthentication;
using zota::wire::kAddlDigestMismatch;
using zota::wire::kAddlHostUnreachable;
using zota::wire::kAddlInvalidOpcode;
using zota::wire::kAddlLoginService;
using zota::wire::kAddlNone;
using zota::wire::kAddlPortSpeed;
using zota::wire::kAddlSessionClosed;
using zota::wire::kAddlTargetNotAtAddress;
using zota::wire::kAddlTooManyRoutes;

// The function a command reached.
struct Function {
    std::size_t adapter = 0;
    IscsiFunction* iscsi = nullptr;
    NicFunction* nic = nullptr;
    std::string path; // JSON pointer of the function in the fixture document
};

struct Reply {
    std::uint8_t status = kStatusOk;
    std::uint8_t additional = kAddlNone;
    std::uint32_t actual_length = 0;
};

inline Reply invalid_opcode() {
    return {kStatusFailed, kAddlInvalidOpcode, 0};
}

// One command in flight.
struct Ctx {
    Fixture& fx;
    nlohmann::json& doc;
    FlashStore& flash;
    const Function& fn;
    zota::wire::CommandHeader header;
    std::span<std::uint8_t> payload;

    Adapter& adapter() const { return fx.adapters[fn.adapter]; }
    // The logical HBA the header's domain names, or null.
    LogicalHba* lhba() const;
    std::string lhba_path() const;
    // Writes a change the firmware made into the fixture document, so that a
    // dump shows it and a later live change keeps it. `field` is a JSON
    // pointer relative to the function.
    void record(std::string_view field, nlohmann::json value) const;
    // Answers a record of the firmware's: copies what fits into the payload,
    // zero-fills the rest, and reports the record's full size; a payload too
    // small for the whole record answers status 4 (the size queries count that
    // as success).
    Reply answer(std::span<const std::uint8_t> record) const;
};

using Handler = Reply (*)(Ctx&);

struct Binding {
    Cmd cmd;
    Handler handler;
};

// The handlers of each area.
std::span<const Binding> adapter_commands();
std::span<const Binding> flash_commands();
std::span<const Binding> iscsi_commands();
std::span<const Binding> stats_commands();
std::span<const Binding> discovery_commands();
std::span<const Binding> tcpip_commands();
std::span<const Binding> scsi_commands();
std::span<const Binding> login_commands();
std::span<const Binding> coredump_commands();
std::span<const Binding> diag_commands();
std::span<const Binding> nic_commands();
std::span<const Binding> sendtargets_commands();
std::span<const Binding> extfat_commands();

// The erase of a configuration region; it shares its opcode with the flash
// write, which hands it on.
Reply erase_region(Ctx& c);
// What the erase of an iSCSI function's configuration region wipes.
void erase_iscsi_region(Ctx& c);
// The NC-SI version the controller attributes carry.
void put_ncsi_version(const Adapter& a, std::span<std::uint8_t> attributes);
// One physical port of the command's adapter (the defaults for a port the
// fixture does not list), and a change of it written into the document.
PortSide port_side(const Ctx& c, std::uint8_t port);
void save_port(Ctx& c, const PortSide& changed);
// Writes one field of the command adapter's "nic_side" into the document
// and reads the side back from it.
void save_nic_side(Ctx& c, const std::string& field, nlohmann::json value);

// Logs in the persistent targets of the command's logical HBA that have no
// open session, as the firmware does when the function is turned on.
void open_persistent_sessions(const Ctx& c);

// SendTargets discovery: the login rule of the SendTargets service at a
// portal (null when the address offers none); a discovery session opened on
// it (its handle; 0 when the portal has no service); and closed again by a
// logout (false when the handle names no discovery session).
const TargetLogin* discovery_login_rule(const LogicalHba& l, const Portal& p);
std::uint32_t open_discovery_session(LogicalHba& l, const Portal& p);
bool close_discovery_session(LogicalHba& l, std::uint32_t handle);

// Builds the table once; throws std::logic_error when two handlers claim one
// opcode. The firmware calls it at start so a bad binding never serves.
void check_command_table();
// Answers one command: payload length checked against the catalogue,
// iSCSI-only commands refused through the NIC function, then the handler.
Reply dispatch(Ctx& c);

} // namespace kxemu
