// The loopback actions of the Diagnostics group: enter and leave a loopback
// mode on a port, and run the loopback test. Ports are named by number; each
// command goes through the function of the source port alone.
#include "common/le.h"
#include "zota/backend/adapter/adapters.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/maintenance/diag.h"
#include "zota/backend/maintenance/diag_common.h"
#include "zota/backend/maintenance/diag_port_address.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/diag_wire.h"
#include "zota/os/wire/driver_wire.h"

#include <array>
#include <strings.h>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;

namespace {

// Controller attributes: the capability word and its PHY loopback bit.
constexpr std::size_t kAttrCapabilities = 416;
constexpr std::uint32_t kCapPhyLoopback = 0x100;
constexpr std::uint32_t kMacLoopbackMaxBytes = 4056;

// Each name's index is the type code sent to the firmware and compared with the current mode, so
// the order matters.
constexpr const char* kTypes[] = {"MacLoopBack", "PhyLoopBack", "OnePortLoopBack",
                                  "TwoPortLoopBack"};

// Matching ignores case. A null text matches nothing, so false is returned and type is left as it
// was.
bool loopback_type(const char* text, std::uint8_t* type) {
    for (std::uint8_t i = 0; i < 4; ++i)
        if (text && ::strcasecmp(text, kTypes[i]) == 0) {
            *type = i;
            return true;
        }
    return false;
}

// The port numbers as given. at is the function every command of the action goes through, and
// tamrin selects the Tamrin commands and port masking.
struct Ports {
    std::uint32_t source = 0, dest = 0;
    zota::diag::PortAddress at; // the source port's function
    bool tamrin = false;
};

// Parses and checks both port numbers and finds the source port's function.
bool lookup(zota_node* group, zota_params& params, std::size_t first, bool entering, Ports* p) {
    zota_node* adapter = zota::walk::ancestor(group, "Korvex");
    const std::uint32_t family = get_kx_type(adapter);
    if (family == kKxTypeUnknown) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Failed to get kx_type\n", __func__);
        return false;
    }
    p->tamrin = family == kKxTypeTamrin;
    // Source and destination come from two consecutive parameters starting at first.
    if (!zota::diag::parse_whole(params[first], &p->source)) {
        fail_because(st::kBadValue, "SourcePortNumber: Invalid Value.");
        return false;
    }
    if (!zota::diag::parse_whole(params[first + 1], &p->dest)) {
        fail_because(st::kBadValue, "DestinationPortNumber: Invalid Value.");
        return false;
    }
    // Both ports must exist on this adapter instance; a port marked kPortOther has no physical
    // function.
    const std::uint32_t a = get_kx_instance(adapter);
    if (get_port_bitmap(a, p->source) == kPortOther) {
        fail_because(st::kNoPhbaForPort, "There is no PhysicalHBA for the given SourcePortNumber.");
        return false;
    }
    if (get_port_bitmap(a, p->dest) == kPortOther) {
        fail_because(st::kNoPhbaForPort,
                     entering ? "There is no PhysicalHBA for the given DestinationPortNumber."
                              : "There is no PhysicalHBA for thie given DestinationPortNumber.");
        return false;
    }
    // Only the source port's group and address are looked up. The destination travels only as a
    // number in the request.
    zota_node* port = zota::diag::port_group(adapter, p->source);
    if (port == nullptr || !zota::diag::port_address(port, &p->at)) {
        fail_because(st::kNoSourcePort);
        return false;
    }
    return true;
}

bool ports_fit(std::uint8_t type, const Ports& p) {
    // Two-port loopback needs two different ports, and every other type needs the same port as
    // source and destination.
    if (type == wire::kLoopbackTwoPort) {
        if (p.source == p.dest) {
            fail_because(st::kLoopbackPortsDifferent);
            return false;
        }
    } else if (p.source != p.dest) {
        fail_because(st::kLoopbackPortsSame);
        return false;
    }
    return true;
}

std::uint8_t wire_port(const Ports& p, std::uint32_t port) {
    // Tamrin port numbers are masked before going into the one-byte field; other port numbers are
    // narrowed to a byte.
    return static_cast<std::uint8_t>(p.tamrin ? port & wire::kTamrinPortMask : port);
}

// The mode the source port is in; false with 233 recorded (or the mapped
// message of status 152 kept on KX controllers).
bool current_mode(const Ports& p, std::uint8_t* mode) {
    std::array<std::uint8_t, wire::kLbModeBytes> b{};
    b[wire::kLbModeSource] = wire_port(p, p.source);
    const auto& a = p.at;
    std::uint32_t s =
        p.tamrin ? ioctl_get_tamrin_loopbackmode(a.port, b, a.domain, a.physical_port, a.protocol)
                 : ioctl_get_loopbackmode(a.port, b, a.domain, a.physical_port, a.protocol);
    if (s != 0) {
        if (p.tamrin || s != st::kLoopbackTypeUnsupported) fail_because(st::kGetLoopbackFailed);
        return false;
    }
    *mode = b[wire::kLbModeCurrent];
    return true;
}

// Entering sets the state byte to 1 and leaving sets it to 0. Both ports are written, with the
// same masking as in current_mode.
std::uint32_t set_mode(const Ports& p, std::uint8_t mode, bool enter) {
    std::array<std::uint8_t, wire::kLbModeBytes> b{};
    b[wire::kLbModeSource] = wire_port(p, p.source);
    b[wire::kLbModeDest] = wire_port(p, p.dest);
    b[wire::kLbModeType] = mode;
    b[wire::kLbModeState] = enter ? 1 : 0;
    const auto& a = p.at;
    return p.tamrin
               ? ioctl_set_tamrin_loopbackmode(a.port, b, a.domain, a.physical_port, a.protocol)
               : ioctl_set_loopbackmode(a.port, b, a.domain, a.physical_port, a.protocol);
}

// PHY loopback needs the controller's capability bit (KX controllers).
bool phy_loopback_supported(const Ports& p, std::uint32_t* status) {
    std::array<std::uint8_t, wire::kAttrBytes> attrs{};
    const auto& a = p.at;
    *status = ioctl_fetch_controller_attribs(a.port, attrs, a.domain, p.source, a.protocol);
    if (*status != 0) {
        fail_because(st::kControllerAttributes);
        return false;
    }
    if ((le::u32(attrs, kAttrCapabilities) & kCapPhyLoopback) == 0) {
        *status = st::kFailed;
        fail_because(st::kPhyLoopbackUnsupported);
        return false;
    }
    return true;
}

} // namespace

// Checks run in this order: virtual-function refusal, port lookup, type name, port pairing,
// current mode (already in that mode fails), PHY capability on KX controllers, then the set
// itself.
std::uint32_t do_EnterLoopBackMode(zota_node* group, zota_node*, zota_params& params) {
    if (zota::diag::refused_on_virtual_function()) return st::kFailed;
    Ports p;
    std::uint8_t type = 0;
    if (!lookup(group, params, 0, true, &p)) return st::kFailed;
    if (!loopback_type(params[2], &type)) return fail_because(st::kBadValue);
    if (!ports_fit(type, p)) return st::kFailed;
    std::uint8_t mode = 0;
    if (!current_mode(p, &mode)) return st::kFailed;
    if (mode == type) return fail_because(st::kLoopbackModeSet);
    std::uint32_t status = 0;
    if (type == wire::kLoopbackPhy && !p.tamrin && !phy_loopback_supported(p, &status))
        return status;
    if (std::uint32_t s = set_mode(p, type, true); s != 0) {
        // A port already in loopback, or an unsupported type on KX, keeps the status the command
        // recorded. Any other failure records the generic enter failure.
        const bool kept =
            s == st::kPortInLoopback || (!p.tamrin && s == st::kLoopbackTypeUnsupported);
        if (!kept) fail_because(st::kEnterLoopbackFailed);
        return st::kFailed;
    }
    return st::kOk;
}

// Leaving takes no type parameter. The current mode is read and the ports are checked against it,
// so a two-port mode must be left with a distinct pair.
std::uint32_t do_ExitLoopBackMode(zota_node* group, zota_node*, zota_params& params) {
    if (zota::diag::refused_on_virtual_function()) return st::kFailed;
    Ports p;
    if (!lookup(group, params, 0, false, &p)) return st::kFailed;
    std::uint8_t mode = 0;
    if (!current_mode(p, &mode)) return st::kFailed;
    if (mode == wire::kLoopbackNone) return fail_because(st::kNoLoopbackMode);
    if (!ports_fit(mode, p)) return st::kFailed;
    if (std::uint32_t s = set_mode(p, wire::kLoopbackNone, false); s != 0) {
        if (p.tamrin || s != st::kLoopbackTypeUnsupported) fail_because(st::kExitLoopbackFailed);
        return st::kFailed;
    }
    return st::kOk;
}

// Parameters are the pattern, byte count, loop count, source port, destination port and loopback
// type.
std::uint32_t do_NetworkLoopBackTest(zota_node* group, zota_node*, zota_params& params) {
    if (zota::diag::refused_on_virtual_function()) return st::kFailed;
    Ports p;
    std::uint8_t type = 0;
    if (!lookup(group, params, 3, false, &p)) return st::kFailed;
    if (!loopback_type(params[5], &type)) return fail_because(st::kBadValue);
    std::uint32_t status = 0;
    if (type == wire::kLoopbackPhy && !p.tamrin && !phy_loopback_supported(p, &status))
        return status;
    std::uint64_t pattern = 0;
    if (std::uint32_t s = zota::diag::parse_pattern(params[0], &pattern); s != 0)
        return zota::diag::record_pattern_failure(s);
    std::uint32_t bytes = 0, loops = 0;
    if (!zota::diag::parse_whole(params[1], &bytes) ||
        !zota::diag::parse_whole(params[2], &loops) || loops == 0)
        return fail_because(st::kBadValue);
    // Port pairing is checked after the numbers parse, so a bad pattern or count is reported
    // first.
    if (!ports_fit(type, p)) return st::kFailed;
    // Only MAC loopback limits the byte count, to kMacLoopbackMaxBytes.
    if (type == wire::kLoopbackMac && bytes > kMacLoopbackMaxBytes)
        return fail_because(st::kMacLoopbackByteCount);

    std::array<std::uint8_t, wire::kLbTestBytes> b{};
    le::put_u32(b, wire::kLbTestType, type);
    le::put_u32(b, wire::kLbTestLoops, loops);
    le::put_u64(b, wire::kLbTestPattern, pattern);
    le::put_u32(b, wire::kLbTestSource, p.source);
    le::put_u32(b, wire::kLbTestDest, p.dest);
    le::put_u32(b, wire::kLbTestByteCount, bytes);
    const auto& a = p.at;
    if (std::uint32_t s = ioctl_loop_back_test(a.port, b, a.domain, a.physical_port, a.protocol);
        s != 0) {
        // An unsupported type returns with no status recorded and the results untouched.
        // Mode-not-set and missing-module keep their own status, and every other failure becomes
        // the generic test failure.
        if (s == st::kLoopbackTypeUnsupported) return st::kFailed;
        fail_because(s == st::kLoopbackModeNotSet || s == st::kLoopbackModuleMissing
                         ? s
                         : st::kLoopbackTestFailed);
        zota::diag::clear_test_results(group);
        return st::kFailed;
    }
    // Indexed by the firmware's answer word: 1 transmit path, 2 receive path, 3 integrity, 4
    // timeout, 5 link down. Larger values map to the generic failure.
    static constexpr std::uint32_t kAnswerStatus[] = {0,
                                                      st::kLoopbackTxPath,
                                                      st::kLoopbackRxPath,
                                                      st::kLoopbackIntegrity,
                                                      st::kLoopbackTimeout,
                                                      st::kLinkDown};
    const std::uint32_t answer = le::u32(b, wire::kLbTestStatus);
    if (answer != 0)
        return fail_because(answer < std::size(kAnswerStatus) ? kAnswerStatus[answer]
                                                              : st::kLoopbackTestFailed);
    // The firmware's counts, never above what was asked for.
    const std::uint32_t sent = std::min(le::u32(b, wire::kLbTestSent), loops);
    const std::uint32_t received = std::min(le::u32(b, wire::kLbTestReceived), loops);
    const std::uint32_t cycles = le::u32(b, wire::kLbTestCycles);
    zota::diag::TestCounts c;
    c.loops = loops;
    // A zero cycle count becomes 1. With loops 10, sent 9, received 7 and cycles 500: send errors
    // 1, receive errors 3, complete 6, complete cycles 300, error cycles 200.
    c.cycles = cycles == 0 ? 1 : cycles;
    c.send_errors = loops - sent;
    c.receive_errors = loops - received;
    return zota::diag::set_test_results(group, c) ? st::kOk : st::kFailed;
}
