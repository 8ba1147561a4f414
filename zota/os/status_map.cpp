// Firmware status -> library status, as one table read top to bottom; the
// first row that matches decides. A row may also record the last status
// (its catalogue message) before the code is handed back.
#include "zota/core/status.h"
#include "zota/core/status_codes.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/command_wire.h"

#include <array>
#include <cstdint>

namespace {

namespace st = zota::status;
namespace w = zota::wire;
using zota::os::CommandId;

// Wildcard for the additional, opcode and subsystem columns. As -1 it never equals a uint8_t
// field, so it can never match a real value by accident.
constexpr int kAny = -1;

// One mapping rule. A firmware answer fits when its status lies in the range and every column that
// is not kAny equals the answer's own field.
struct Row {
    int status_lo, status_hi;   // inclusive range of the firmware status
    int additional;             // kAny or one value
    std::array<int, 5> opcodes; // kAny in slot 0 = any opcode; else a list ended by kAny
    int subsystem;              // kAny or one value
    std::uint32_t records;      // 0 = records nothing
    std::uint32_t returns;
};

// Only slot 0 is read for the wildcard test; the other slots are kAny just to fill the array.
constexpr std::array<int, 5> any_op{kAny, kAny, kAny, kAny, kAny};
// Slots that are left out become kAny, which ends the list for opcode_matches. For example,
// ops(kLogin, kAddPersistent) gives {kLogin, kAddPersistent, kAny, kAny, kAny}. A list of five
// opcodes has no terminator and is walked to its end.
constexpr std::array<int, 5> ops(int a, int b = kAny, int c = kAny, int d = kAny, int e = kAny) {
    return {a, b, c, d, e};
}

// The opcodes the table tells apart, by opcode alone whatever the subsystem,
// named by the commands they were written for.
constexpr int op(CommandId id) {
    // Must be usable at compile time, because each result feeds the constexpr table below.
    return zota::os::opcode_of(id);
}
// Login and persistent-add split the authentication rows. For these two opcodes an authentication
// failure is returned as such with nothing recorded. Any other opcode records it and returns
// kFailed.
constexpr int kLogin = op(CommandId::login_target);
constexpr int kLogout = op(CommandId::logout_target);
constexpr int kAddPersistent = op(CommandId::add_persistent_target);
constexpr int kDelPersistent = op(CommandId::del_persistent_target);
// For set-discovery an unreachable host is returned without recording a last status. For every
// other opcode the same answer also records kDestinationUnreachable.
constexpr int kSetDiscovery = op(CommandId::set_discoveryparams);
// Set-port-speed turns both the port-speed additional status and a bad-parameter status into
// kPortSpeedUnsupported. Any other opcode gets kFailed for either.
constexpr int kSetPortSpeed = op(CommandId::set_port_speed);
// These five reads, through kTransceiver, get kNotSupported back directly on an unsupported
// status. Other opcodes record kNotSupported and return kFailed.
constexpr int kBaseTStats = op(CommandId::get_baseT_stats);
constexpr int kNvpValue = op(CommandId::get_nvp_value);
// Set-beacon with the beacon-active additional status gives kBeaconActive. Its row sits above the
// general unsupported rows, which set-beacon would otherwise fall into.
constexpr int kSetBeacon = op(CommandId::set_beacon_state);
constexpr int kGetBeacon = op(CommandId::get_beacon_state);
constexpr int kTransceiver = op(CommandId::read_trans_recv);
// The only subsystem any row tests. A not-there answer to logout or persistent delete becomes kOk
// only in this subsystem; the same opcodes in any other subsystem get kSessionGone.
constexpr int kInitiatorSubsystem = zota::os::subsystem_of(CommandId::logout_target);
// Upper end of the final row's status range, and the largest value a uint8_t status can hold.
constexpr int kLastStatusByte = 0xFF;

// clang-format off
constexpr Row kRows[] = {
    {w::kFwOk, w::kFwOk,             kAny,                      any_op,                      kAny,            0,                            st::kOk},
    // Status 1 and 2 are told apart by the additional status.
    {w::kFwFailed, w::kFwError,      w::kAddlNone,              any_op,                      kAny,            0,                            st::kInternalError},
    {w::kFwFailed, w::kFwError,      w::kAddlSessionsActive,    any_op,                      kAny,            st::kSessionsPresent,         st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlSessionOpen,       any_op,                      kAny,            st::kSessionAlreadyOpen,      st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlSessionClosed,     any_op,                      kAny,            st::kSessionClosed,           st::kSessionClosed},
    {w::kFwFailed, w::kFwError,      w::kAddlHostUnreachable,   ops(kSetDiscovery),          kAny,            0,                            st::kDestinationUnreachable},
    {w::kFwFailed, w::kFwError,      w::kAddlHostUnreachable,   any_op,                      kAny,            st::kDestinationUnreachable,  st::kDestinationUnreachable},
    {w::kFwFailed, w::kFwError,      w::kAddlTcpConnectFailed,  any_op,                      kAny,            st::kTcpConnectFailure,       st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlTooManyRoutes,     any_op,                      kAny,            0,                            st::kTooManyRoutes},
    {w::kFwFailed, w::kFwError,      w::kAddlLinkDown,          any_op,                      kAny,            st::kLinkDown,                st::kFailed},
    // A failed DHCP change is a failure: callers go on checking the DHCP
    // state themselves, and a release that failed must not read as done.
    {w::kFwFailed, w::kFwError,      w::kAddlDhcpChange,        any_op,                      kAny,            st::kDhcpChangeFailed,        st::kDhcpChangeFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlInvalidOpcode,     any_op,                      kAny,            0,                            st::kInvalidOpcode},
    {w::kFwFailed, w::kFwError,      w::kAddlInitiatorError,    any_op,                      kAny,            st::kInitiatorError,          st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlAuthentication,    ops(kLogin, kAddPersistent), kAny,            0,                            st::kAuthenticationFailure},
    {w::kFwFailed, w::kFwError,      w::kAddlAuthentication,    any_op,                      kAny,            st::kAuthenticationFailure,   st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlAuthorization,     any_op,                      kAny,            st::kAuthorizationFailure,    st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlTargetNotAtAddress, any_op,                     kAny,            st::kTargetNotAtAddress,      st::kTargetNotAtAddress},
    {w::kFwFailed, w::kFwError,      w::kAddlLoginService,      any_op,                      kAny,            st::kLoginServiceUnavailable, st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlSameSecrets,       any_op,                      kAny,            st::kSameSecrets,             st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlSecretLength,      any_op,                      kAny,            st::kSecretLength,            st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlPortSpeed,         ops(kSetPortSpeed),          kAny,            0,                            st::kPortSpeedUnsupported},
    {w::kFwFailed, w::kFwError,      w::kAddlPortSpeed,         any_op,                      kAny,            0,                            st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlCrcMismatch,       any_op,                      kAny,            st::kFlashCrcMismatch,        st::kFailed},
    {w::kFwFailed, w::kFwError,      w::kAddlPersonality,       any_op,                      kAny,            0,                            st::kPersonalityUnsupported},
    {w::kFwFailed, w::kFwError,      w::kAddlPersonalityOther,  any_op,                      kAny,            0,                            st::kPersonalityUnsupported},
    {w::kFwFailed, w::kFwError,      w::kAddlLoopbackType,      any_op,                      kAny,            st::kLoopbackTypeUnsupported, st::kLoopbackTypeUnsupported},
    {w::kFwFailed, w::kFwError,      w::kAddlInLoopback,        any_op,                      kAny,            st::kPortInLoopback,          st::kPortInLoopback},
    {w::kFwFailed, w::kFwError,      w::kAddlLoopbackNotSet,    any_op,                      kAny,            0,                            st::kLoopbackModeNotSet},
    {w::kFwFailed, w::kFwError,      w::kAddlModuleMissing,     any_op,                      kAny,            0,                            st::kLoopbackModuleMissing},
    {w::kFwFailed, w::kFwError,      w::kAddlDigestMismatch,    any_op,                      kAny,            0,                            st::kDigestMismatch},
    {w::kFwFailed, w::kFwError,      w::kAddlUmcEnabled,        any_op,                      kAny,            0,                            st::kUmcEnabled},
    {w::kFwFailed, w::kFwError,      w::kAddlImageIncompatible, any_op,                      kAny,            0,                            st::kImageIncompatible},
    {w::kFwFailed, w::kFwError,      kAny,                      any_op,                      kAny,            0,                            st::kUnknownError},
    {w::kFwBadParameter, w::kFwBadParameter, kAny,              ops(kSetPortSpeed),          kAny,            0,                            st::kPortSpeedUnsupported},
    {w::kFwBadParameter, w::kFwBadParameter, kAny,              any_op,                      kAny,            0,                            st::kFailed},
    {w::kFwBufferTooSmall, w::kFwBufferTooSmall, kAny,          any_op,                      kAny,            0,                            st::kInsufficientBuffer},
    {w::kFwNotPermitted, w::kFwNotPermitted, w::kAddlNone,      any_op,                      kAny,            st::kVfUnsupported,           st::kVfUnsupported},
    {w::kFwNotPermitted, w::kFwNotPermitted, w::kAddlNoPrivilege, any_op,                    kAny,            st::kVfNoPrivilege,           st::kVfNoPrivilege},
    {w::kFwNotPermitted, w::kFwNotPermitted, kAny,              any_op,                      kAny,            0,                            st::kUnknownError},
    {w::kFwTargetLimit, w::kFwTargetLimit, kAny,                ops(kLogin),                 kAny,            st::kTargetCountExceeded,     st::kFailed},
    // "Not there any more" answers a logout or a persistent-target delete of
    // the initiator subsystem: the thing is already gone. The same opcodes
    // elsewhere (interface list, discovery parameters) are reads, whose
    // failure must stay a failure.
    {w::kFwNotThere, w::kFwNotThere, kAny,                      ops(kLogout, kDelPersistent), kInitiatorSubsystem,0,                            st::kOk},
    {w::kFwNotThere, w::kFwNotThere, kAny,                      any_op,                      kAny,            0,                            st::kSessionGone},
    {w::kFwFlashUpdated, w::kFwFlashUpdated, kAny,              any_op,                      kAny,            0,                            st::kFirmwareUpdated},
    {w::kFwStackNotReady, w::kFwStackNotReady, w::kAddlNone,    any_op,                      kAny,            st::kTcpipNotConfigured,      st::kFailed},
    {w::kFwStackNotReady, w::kFwStackNotReady, kAny,            any_op,                      kAny,            0,                            st::kUnknownError},
    {w::kFwIoPending, w::kFwIoPending, kAny,                    any_op,                      kAny,            st::kIoPending,               st::kFailed},
    {w::kFwUnsupported, w::kFwUnsupported, w::kAddlBeaconActive, ops(kSetBeacon),            kAny,            0,                            st::kBeaconActive},
    {w::kFwUnsupported, w::kFwUnsupported, kAny,                ops(kBaseTStats, kNvpValue, kSetBeacon, kGetBeacon, kTransceiver), kAny, 0, st::kNotSupported},
    {w::kFwUnsupported, w::kFwUnsupported, kAny,                any_op,                      kAny,            st::kNotSupported,            st::kFailed},
    {w::kFwOk, kLastStatusByte,      kAny,                      any_op,                      kAny,            0,                            st::kFailed},
};
// clang-format on

bool opcode_matches(const std::array<int, 5>& list, int opcode) {
    // A wildcard in slot 0 accepts every opcode without reading the rest of the list.
    if (list[0] == kAny) return true;
    for (int o : list) {
        // kAny ends the list. Since no opcode byte is negative, the trailing slots are never
        // compared. Example: the logout opcode against ops(kLogin, kAddPersistent) stops at slot 2
        // and returns false.
        if (o == kAny) break;
        if (o == opcode) return true;
    }
    return false;
}

} // namespace

// Scans kRows from the top, and the first row whose range and columns all fit decides. A narrower
// row (a specific additional status, opcode list or subsystem) therefore has to stay above the
// wider row it refines. Example: a failed status with the authentication additional status on a
// login stops at the login row and returns kAuthenticationFailure; the same answer to a logout
// passes over it and takes the next row.
std::uint32_t ZotaStatusFromIOCTLResponse(std::uint8_t status, std::uint8_t additional_status,
                                          std::uint8_t opcode, std::uint8_t subsystem) {
    for (const Row& r : kRows) {
        if (status < r.status_lo || status > r.status_hi) continue;
        // All four tests must pass. Their order changes nothing about which row wins, only how
        // early a row is rejected.
        if (r.additional != kAny && r.additional != additional_status) continue;
        if (r.subsystem != kAny && r.subsystem != subsystem) continue;
        if (!opcode_matches(r.opcodes, opcode)) continue;
        // Only the winning row records, always before its code is returned and with a null second
        // argument. Rows whose records is 0 leave the last status as it was.
        if (r.records != 0) zota_set_last_status(r.records, nullptr);
        return r.returns;
    }
    return kZotaStatusFailed; // unreachable: the last row matches everything
}

// Passes through only the two transport statuses callers act on, an arm timeout and a change of
// NIC ports. Every other nonzero transport status folds into kZotaStatusFailed, so callers never
// see a raw transport code.
std::uint32_t ZotaStatusFromHBAStatus(std::uint32_t transport_status) {
    if (transport_status == kZotaStatusArmTimeout || transport_status == kZotaStatusPortsChanged)
        return transport_status;
    return kZotaStatusFailed;
}
