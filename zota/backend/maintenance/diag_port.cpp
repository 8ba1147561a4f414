// Diagnostics of one port: beacon, port speed, transceiver pages, and the
// TDR and self test of its 10GBASE-T PHY. Each reaches only its own port:
// the group's PortNumber is mapped through the adapter's port map to that
// port's iSCSI or NIC function, never to every port at once.
#include "common/le.h"
#include "zota/backend/adapter/adapters.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/backend.h"
#include "zota/backend/maintenance/diag.h"
#include "zota/backend/maintenance/diag_common.h"
#include "zota/backend/maintenance/diag_port_address.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/diag_wire.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;

namespace {

// Null and the empty string both count as not given, so an omitted parameter and an empty one take
// the same path.
bool given(const char* p) {
    return p != nullptr && p[0] != '\0';
}

// Case-insensitive; a null on either side never matches, so comparing a missing parameter with any
// name gives false.
bool same(const char* a, const char* b) {
    return a && b && ::strcasecmp(a, b) == 0;
}

// A successful change of the port's configuration marks the adapter's
// configuration as changed.
void mark_changed(const zota::diag::PortAddress& a) {
    set_config_sign(a.port, 1, a.adapter_instance);
}

// Keeps a mapped status that carries its own message; anything else
// becomes the handler's message.
std::uint32_t command_failure(std::uint32_t status, std::initializer_list<std::uint32_t> kept,
                              std::uint32_t code) {
    // For example, with kept {kBeaconActive, kNotSupported}, a command status of kBeaconActive is
    // reported as itself, while any other nonzero status is reported as the handler's own code,
    // such as kBeaconFailed.
    for (std::uint32_t k : kept)
        if (status == k) return fail_because(k);
    return fail_because(code);
}

} // namespace

// Read-only handler: a SET is refused, as is a property with no parent group or no value buffer.
// The state is written both to the group's BeaconState property and to the caller's value buffer,
// which must hold kValueBytes.
std::uint32_t handle_BeaconState(zota_node* property, char* value, std::uint32_t operation) {
    zota_node* group = property ? property->parent : nullptr;
    if (group == nullptr || value == nullptr || operation == ZOTA_PROP_SET) return st::kFailed;
    zota::diag::PortAddress a;
    if (!zota::diag::port_address(group, &a)) return st::kFailed;
    // Asked of the port every time: another process may have turned the
    // beacon on or off, and the value held here may be the default.
    std::array<std::uint8_t, wire::kBeaconBytes> p{};
    p[wire::kBeaconPort] = static_cast<std::uint8_t>(a.physical_port);
    const char* state = nullptr;
    const std::uint32_t s =
        ioctl_get_beacon_state(a.port, p, a.domain, a.physical_port, a.protocol);
    // A port without a beacon is not a failure here: the read succeeds with the text Not
    // Supported, which do_Beacon then turns into its own refusal.
    if (s == st::kNotSupported)
        state = "Not Supported";
    else if (s != 0)
        return fail_because(st::kBeaconReadFailed);
    else
        state = p[wire::kBeaconEnable] != 0 ? "Enabled" : "Disabled";
    set_prop_val(group, "BeaconState", "%s", state);
    std::snprintf(value, kValueBytes, "%s", state);
    return st::kOk;
}

// params[0] is the beacon duration, params[1] the status duration and params[2] the wanted state;
// any state other than Enabled means disable. The current state is read first, so that an
// unsupported beacon or a disable of a disabled beacon is answered without a command.
std::uint32_t do_Beacon(zota_node* group, zota_node*, zota_params& params) {
    zota::diag::PortAddress a;
    if (!zota::diag::port_address(group, &a)) return st::kFailed;
    char state[kValueBytes] = {};
    if (internal_get_property(group, "BeaconState", state) != 0) return st::kFailed;
    if (same(state, "Not Supported")) return fail_because(st::kBeaconUnsupported);
    const bool enable = same(params[2], "Enabled");
    // Disabling an already disabled beacon records an informational status and succeeds. Enabling
    // an enabled beacon is not short-circuited and is sent again.
    if (!enable && same(state, "Disabled")) {
        zota_set_last_status(st::kBeaconAlreadyDisabled, nullptr);
        return st::kOk;
    }
    if (enable && (!given(params[0]) || !given(params[1])))
        return fail_because(st::kBeaconDurationMissing);
    std::uint32_t duration = 0, status_duration = 0;
    // Each duration goes into one byte, so values above 255 are refused; a missing duration,
    // possible only when disabling, stays 0.
    if ((given(params[0]) && !zota::diag::parse_whole(params[0], &duration)) ||
        (given(params[1]) && !zota::diag::parse_whole(params[1], &status_duration)) ||
        duration > 255 || status_duration > 255)
        return fail_because(st::kBadValue);
    std::array<std::uint8_t, wire::kBeaconBytes> p{};
    p[wire::kBeaconPort] = static_cast<std::uint8_t>(a.physical_port);
    p[wire::kBeaconEnable] = enable ? 1 : 0;
    p[wire::kBeaconDuration] = static_cast<std::uint8_t>(duration);
    p[wire::kBeaconStatusDuration] = static_cast<std::uint8_t>(status_duration);
    if (std::uint32_t s = ioctl_set_beacon_state(a.port, p, a.domain, a.physical_port, a.protocol);
        s != 0)
        return command_failure(s, {st::kBeaconActive, st::kNotSupported}, st::kBeaconFailed);
    // The group's held state follows the command only on success, so a failed change leaves the
    // last value read.
    set_prop_val(group, "BeaconState", "%s", enable ? "Enabled" : "Disabled");
    mark_changed(a);
    return st::kOk;
}

namespace {

// One row for each accepted pair of mode and speed text, with the port speed code sent to the
// firmware.
struct SpeedCode {
    const char* mode;
    const char* speed;
    std::uint16_t code;
};
constexpr SpeedCode kSpeedCodes[] = {
    {"Default", "0", 0},
    {"Force", "1Gb", 2},
    {"Force", "10Gb", 1},
    {"Force", "100Mb", 12},
    {"Force", "10Mb", 13},
    {"Auto-Negotiate", "10Gb", 3},
    {"Auto-Negotiate", "1Gb", 4},
    {"Auto-Negotiate", "100Mb", 5},
    {"Auto-Negotiate", "10Mb", 9},
    {"Auto-Negotiate", "10Gb/1Gb", 6},
    {"Auto-Negotiate", "1Gb/100Mb", 8},
    {"Auto-Negotiate", "10Gb/1Gb/100Mb", 7},
    {"Auto-Negotiate", "1Gb/100Mb/10Mb", 10},
    {"Auto-Negotiate", "100Mb/10Mb", 11},
};
constexpr const char* kForceSpeeds[] = {"10Gb", "1Gb", "100Mb", "10Mb"};
constexpr const char* kSfpPlus = "SFP_PLUS_10GB_TYPE";
constexpr const char* kAllSpeeds = "All Supported Speeds";

// Whether the function runs as a vNIC, as the firmware says now; what was
// last read when the firmware cannot say.
bool vnic_enabled(zota_node* vnic) {
    char enabled[kValueBytes] = {};
    std::uint32_t code = 0;
    char message[kLastStatusBytes];
    // Saved first, so that the status from before this read can be put back if the read fails.
    zota_get_last_status(&code, message);
    if (internal_get_property(vnic, "vNICEnabled", enabled) != 0) {
        // The action goes on: its own outcome, not this read's, is reported.
        zota_set_last_status(code, message);
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "vNIC state not read; the last one read is used\n");
        // The cached text is compared case-insensitively with True; when no value is cached, the
        // function is taken as not being a vNIC.
        const char* last = zota::walk::cached(vnic, "vNICEnabled");
        return last != nullptr && same(last, "True");
    }
    return same(enabled, "True");
}

} // namespace

// Matches mode and speed case-insensitively against kSpeedCodes; for example, Auto-Negotiate with
// 10Gb/1Gb gives 6. A pair found in no row gives 0, the same code as Default.
std::uint16_t port_speed_code(const char* mode, const char* speed) {
    for (const SpeedCode& c : kSpeedCodes)
        if (same(mode, c.mode) && same(speed, c.speed)) return c.code;
    return 0;
}

// params[0] is the speed, params[1] the mode and params[2] the DAC cable length. The checks run in
// order: controller family, an unchanged request, the DAC length for a forced SFP+ port, a missing
// or invalid speed, the vNIC rule, then the cable range; only then is the speed command sent.
std::uint32_t do_SetPortSpeed(zota_node* group, zota_node*, zota_params& params) {
    if (zota::diag::refused_on_virtual_function()) return st::kFailed;
    zota::diag::PortAddress a;
    if (!zota::diag::port_address(group, &a)) return st::kFailed;
    // Only physical ports 0 to 3 are accepted.
    if (a.physical_port > 3) return st::kFailed;
    zota_node* adapter = zota::walk::ancestor(group, "Korvex");
    const std::uint32_t family = get_kx_type(adapter);
    if (family == kKxTypeUnknown) return st::kFailed;
    if (family == kKxTypeKx2) return fail_because(st::kPortSpeedKx2);
    const char* mode = params[1];
    // Default mode always asks with speed 0, whatever params[0] holds, and that matches the
    // Default row of kSpeedCodes.
    std::string speed = same(mode, "Default") ? "0" : params[0];
    char configured[kValueBytes] = {}, cur_mode[kValueBytes] = {}, cur_dac[kValueBytes] = {},
         interface[kValueBytes] = {}, number[kValueBytes] = {};
    if (internal_get_property(group, "ConfiguredSpeed", configured) != 0 ||
        internal_get_property(group, "Mode", cur_mode) != 0 ||
        internal_get_property(group, "DACCableLength", cur_dac) != 0 ||
        internal_get_property(group, "InterfaceType", interface) != 0 ||
        internal_get_property(group, "PortNumber", number) != 0)
        return st::kFailed;
    // An omitted DAC length is compared as 0. The DAC comparison is case-sensitive, unlike the
    // speed and mode comparisons.
    const char* dac = given(params[2]) ? params[2] : "0";
    // The port reports its default speed by name, never as the "0" that
    // asks for it.
    const char* configured_speed = same(configured, kAllSpeeds) ? "0" : configured;
    // Example: configured All Supported Speeds, mode Default and DAC 0 compare equal to a Default
    // request with no DAC length, so nothing is sent and an unchanged status is recorded.
    if (same(speed.c_str(), configured_speed) && same(mode, cur_mode) &&
        std::strcmp(dac, cur_dac) == 0) {
        zota_set_last_status(st::kPortSpeedUnchanged, nullptr);
        return st::kOk;
    }
    const bool sfp = std::strcmp(interface, kSfpPlus) == 0;
    if (sfp && same(mode, "Force") && !given(params[2])) return fail_because(st::kDacLengthMissing);
    bool vnic = false;
    // Tamrin controllers skip the vNIC lookup. For the other families, the NIC function whose
    // cached PortNumber text equals this group's PortNumber decides; if several match, the last
    // one read wins.
    if (family != kKxTypeTamrin)
        for (zota_node* nic : zota::walk::instances(adapter, "NICPhysicalHBA"))
            if (const char* n = zota::walk::cached(nic, "PortNumber");
                n && std::strcmp(n, number) == 0)
                vnic = vnic_enabled(zota::walk::child(nic, "vNIC"));
    if ((same(mode, "Force") || same(mode, "Auto-Negotiate")) && speed.empty())
        return fail_because(st::kSpeedMissing);
    if (same(mode, "Force")) {
        // Only one speed can be forced, vNIC or not: a list has no force
        // code and would reach the port as its default.
        bool known = false;
        for (const char* s : kForceSpeeds)
            known = known || same(speed.c_str(), s);
        if (!known) return fail_because(st::kForceSpeedInvalid);
        // A vNIC port may not be forced to 1Gb; the other forced speeds pass.
        if (vnic && same(speed.c_str(), "1Gb")) return fail_because(st::kVnic1GbForce);
    }
    std::uint32_t cable = 0;
    // The cable length is parsed only for SFP+ ports and must be 0 to 10; for other interfaces a
    // given DAC length is ignored and 0 is sent.
    if (sfp && given(params[2]) && (!zota::diag::parse_whole(params[2], &cable) || cable > 10))
        return fail_because(st::kBadValue);
    std::array<std::uint8_t, wire::kPortSpeedBytes> p{};
    p[wire::kPortSpeedPort] = static_cast<std::uint8_t>(a.physical_port);
    p[wire::kPortSpeedPort2] = static_cast<std::uint8_t>(a.physical_port);
    // The speed code and the DAC length are 16-bit little-endian fields.
    le::put_u16(p, wire::kPortSpeedCode, port_speed_code(mode, speed.c_str()));
    le::put_u16(p, wire::kPortSpeedDac, static_cast<std::uint16_t>(sfp ? cable : 0));
    if (std::uint32_t s = ioctl_set_port_speed(a.port, p, a.domain, a.physical_port, a.protocol);
        s != 0)
        return command_failure(s, {st::kPortSpeedUnsupported}, st::kPortSpeedFailed);
    mark_changed(a);
    return st::kOk;
}

// params[0] selects the page: A2 when it says so case-insensitively, otherwise A0, including when
// it is missing. Tamrin controllers use their own buffer size, a masked one-byte port field and
// their own read; the other families put the port in a 32-bit word.
std::uint32_t do_DumpTransceiverData(zota_node* group, zota_node*, zota_params& params) {
    zota::diag::PortAddress a;
    if (!zota::diag::port_address(group, &a)) return st::kFailed;
    const bool tamrin = get_kx_type(zota::walk::ancestor(group, "Korvex")) == kKxTypeTamrin;
    const std::uint32_t page = same(params[0], "A2") ? wire::kXcvrPageA2 : wire::kXcvrPageA0;
    std::vector<std::uint8_t> p(tamrin ? wire::kXcvrTamrinBytes : wire::kXcvrKxBytes, 0);
    le::put_u32(p, wire::kXcvrPage, page);
    std::uint32_t s = 0;
    if (tamrin) {
        p[wire::kXcvrPort] = static_cast<std::uint8_t>(a.physical_port & wire::kTamrinPortMask);
        s = ioctl_tamrin_read_trans_recv(a.port, p, a.domain, a.physical_port, a.protocol);
    } else {
        le::put_u32(p, wire::kXcvrPort, a.physical_port);
        s = ioctl_read_trans_recv(a.port, p, a.domain, a.physical_port, a.protocol);
    }
    if (s == st::kNotSupported) return fail_because(st::kTransceiverUnsupported);
    if (s != 0) return fail_because(st::kTransceiverDumpFailed);
    // The reply holds a family-specific count of little-endian 32-bit words starting at
    // kXcvrWords. Their hex dump becomes the message of the last status, not a property.
    std::vector<std::uint32_t> words(tamrin ? wire::kXcvrTamrinWordCount : wire::kXcvrKxWordCount);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = le::u32(p, wire::kXcvrWords + 4 * i);
    zota_set_last_status(st::kTransceiverDump, zota::diag::hex_dump(words).c_str());
    return st::kOk;
}

// Runs the TDR test on the port's cable and stores, for each of pairs A to D, its result code and,
// for some results, a length estimate, then the NVP value used.
std::uint32_t do_RunTDR(zota_node* group, zota_node*, zota_params&) {
    if (zota::diag::refused_on_virtual_function()) return st::kFailed;
    zota::diag::PortAddress a;
    if (!zota::diag::port_address(group, &a)) return st::kFailed;
    std::array<std::uint8_t, wire::kTdrBytes> p{};
    le::put_u32(p, wire::kTdrPort, a.physical_port);
    if (ioctl_run_tdr_test(a.port, p, a.domain, a.physical_port, a.protocol) != 0)
        return fail_because(st::kTdrFailed);
    const std::uint32_t results = le::u32(p, wire::kTdrResults);
    static constexpr const char* kPairs[] = {"A", "B", "C", "D"};
    char name[40];
    for (std::size_t i = 0; i < 4; ++i) {
        // Results are packed four bits per pair, with pair A in the lowest nibble: results 0x3210
        // give A 0, B 1, C 2 and D 3.
        const std::uint32_t r = (results >> (4 * i)) & 0xF;
        std::snprintf(name, sizeof name, "Pair%sResult", kPairs[i]);
        set_prop_val(group, name, "%u", r);
        // Only these results come with a meaningful length.
        if (r == 0 || r == 2 || r == 3) {
            std::snprintf(name, sizeof name, "Pair%sLengthEstimation", kPairs[i]);
            // The raw length word is widened to 64 bits before the multiplication by 10, so it
            // cannot overflow; a raw 25 becomes 250. Pairs with other result codes keep whatever
            // length property they had.
            set_prop_val(group, name, "%llu",
                         static_cast<unsigned long long>(le::u32(p, wire::kTdrLengths + 4 * i)) *
                             10);
        }
    }
    set_prop_val(group, "NVPUsed", "%u", le::u32(p, wire::kTdrNvp));
    mark_changed(a);
    return st::kOk;
}

// params[0] names the test type, params[1] the source pair and params[2] the target pair, all
// matched case-insensitively; only CrossTalk uses a target and requires one.
std::uint32_t do_SelfTest(zota_node* group, zota_node*, zota_params& params) {
    if (zota::diag::refused_on_virtual_function()) return st::kFailed;
    zota::diag::PortAddress a;
    if (!zota::diag::port_address(group, &a)) return st::kFailed;
    static constexpr struct {
        const char* name;
        std::uint32_t code;
    } kTypes[] = {{"Noise", wire::kSelfTestNoise},
                  {"NonLinear", wire::kSelfTestNonLinear},
                  {"CrossTalk", wire::kSelfTestCrossTalk}};
    static constexpr const char* kCables[] = {"PairA", "PairB", "PairC", "PairD"};
    std::uint32_t type = 0, source = 0, target = 0;
    for (const auto& t : kTypes)
        if (same(params[0], t.name)) type = t.code;
    // A pair name that matches none of PairA to PairD leaves the index at 0, the index of PairA.
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (same(params[1], kCables[i])) source = i;
        if (same(params[2], kCables[i])) target = i;
    }
    // A type name that matches none of the three leaves type at 0 and is refused as a bad value.
    if (type == 0) return fail_because(st::kBadValue);
    const bool crosstalk = type == wire::kSelfTestCrossTalk;
    if (crosstalk && !given(params[2])) return fail_because(st::kTargetCableMissing);
    std::vector<std::uint8_t> p(wire::kSelfTestBytes, 0);
    le::put_u32(p, wire::kSelfTestPort, a.physical_port);
    le::put_u32(p, wire::kSelfTestType, type);
    le::put_u32(p, wire::kSelfTestSource, source);
    le::put_u32(p, wire::kSelfTestTarget, crosstalk ? target : 0);
    if (ioctl_run_selftest(a.port, p, a.domain, a.physical_port, a.protocol) != 0)
        return fail_because(st::kSelfTestFailed);
    // On success the firmware's result word is stored as SelfTestResult and the adapter's
    // configuration is marked changed.
    set_prop_val(group, "SelfTestResult", "%u", le::u32(p, wire::kSelfTestResult));
    mark_changed(a);
    return st::kOk;
}
