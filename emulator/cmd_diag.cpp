// Diagnostic commands: loopback mode and test, host-to-DDR DMA test
// (subsystem 11), TDR and self test (subsystem 18), beacon, port speed, FAT
// log and transceiver pages (subsystem 1). Their answers come from the
// fixture's "maintenance" object; the loopback modes and the FAT change as
// the firmware's would, until the fixture is reloaded.
#include "common/le.h"
#include "emulator/commands.h"
#include "zota/os/wire/diag_wire.h"

#include <algorithm>
#include <string>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// Each handler refuses a port index of 4 or more with a bad-parameter status, and the beacon keeps
// one bit per port, bits 0 to 3.
constexpr std::size_t kPorts = 4;

// Returns a reference into the adapter record, so loopback modes and beacon bits written through
// it stay there for later commands.
Maintenance& maint(Ctx& c) {
    return c.adapter().maintenance;
}

// Reads one byte of the request. On Tamrin adapters only the bits in kTamrinPortMask count as the
// port; other families use the whole byte.
std::uint8_t port_byte(Ctx& c, std::size_t at) {
    std::uint8_t p = c.payload[at];
    return c.adapter().family == "Tamrin" ? p & wire::kTamrinPortMask : p;
}

Reply get_loopback(Ctx& c) {
    const std::uint8_t port = port_byte(c, wire::kLbModeSource);
    if (port >= kPorts) return {kStatusBadParameter, kAddlNone, 0};
    // The answer reuses the request buffer: only the current-mode byte changes, so the source port
    // and the other request bytes are echoed back.
    c.payload[wire::kLbModeCurrent] = maint(c).loopback_modes[port];
    return {kStatusOk, kAddlNone, wire::kLbModeBytes};
}

Reply set_loopback(Ctx& c) {
    const std::uint8_t src = port_byte(c, wire::kLbModeSource);
    const std::uint8_t dst = port_byte(c, wire::kLbModeDest);
    const std::uint8_t mode = c.payload[wire::kLbModeType];
    const bool enter = c.payload[wire::kLbModeState] != 0;
    // Entering accepts any mode up to kLoopbackTwoPort. Leaving must name kLoopbackNone, so that
    // mode byte also clears the ports on the way out.
    if (src >= kPorts || dst >= kPorts || (enter && mode > wire::kLoopbackTwoPort) ||
        (!enter && mode != wire::kLoopbackNone))
        return {kStatusBadParameter, kAddlNone, 0};
    maint(c).loopback_modes[src] = enter ? mode : wire::kLoopbackNone;
    // The destination changes too when the mode is two-port or it is a different port. Example:
    // src 1, dst 2, entering: both ports get the mode. With src 2, dst 2 and a mode other than
    // two-port, only port 2 changes.
    if (mode == wire::kLoopbackTwoPort || src != dst)
        maint(c).loopback_modes[dst] = enter ? mode : wire::kLoopbackNone;
    return {kStatusOk, kAddlNone, wire::kLbModeBytes};
}

Reply loopback_test(Ctx& c) {
    const Maintenance& m = maint(c);
    // Loops and source are read before the fill below wipes the request.
    const std::uint32_t loops = le::u32(c.payload, wire::kLbTestLoops);
    const std::uint32_t src = le::u32(c.payload, wire::kLbTestSource);
    if (src >= kPorts) return {kStatusBadParameter, kAddlNone, 0};
    std::fill(c.payload.begin(), c.payload.end(), 0);
    le::put_u32(c.payload, wire::kLbTestStatus, m.loopback_status);
    // The fixture's shortfall is subtracted and clamped at zero. Example: 100 loops with
    // sent_short 3 answers 97; a shortfall of 150 answers 0 rather than wrapping.
    le::put_u32(c.payload, wire::kLbTestSent, loops - std::min(loops, m.loopback_sent_short));
    le::put_u32(c.payload, wire::kLbTestReceived,
                loops - std::min(loops, m.loopback_received_short));
    le::put_u32(c.payload, wire::kLbTestCycles, m.loopback_cycles);
    return {kStatusOk, kAddlNone, wire::kLbTestBytes};
}

Reply dma_test(Ctx& c) {
    const Maintenance& m = maint(c);
    const std::uint32_t count = le::u32(c.payload, wire::kDmaByteCount);
    // The count is checked before the copy so that it cannot run past the read-back area or a
    // short payload.
    if (count > wire::kDmaDataMax || c.payload.size() < wire::kDmaBytes)
        return {kStatusBadParameter, kAddlNone, 0};
    // The read-back area is an echo of the sent bytes, so a test can compare the two directly.
    std::copy_n(c.payload.begin() + wire::kDmaSent, count, c.payload.begin() + wire::kDmaReadBack);
    // With dma_corrupt set, the middle byte of the echo is changed. Example: count 10 changes
    // read-back byte 5, and count 1 changes byte 0. An empty transfer is left alone.
    if (m.dma_corrupt && count > 0) c.payload[wire::kDmaReadBack + count / 2] ^= 0x5A;
    le::put_u32(c.payload, wire::kDmaSendError, m.dma_send_error ? 1 : 0);
    return {kStatusOk, kAddlNone, wire::kDmaBytes};
}

Reply tdr(Ctx& c) {
    const Maintenance& m = maint(c);
    // The request is cleared first, so any field the fixture does not fill answers zero.
    std::fill(c.payload.begin(), c.payload.end(), 0);
    le::put_u32(c.payload, wire::kTdrResults, m.tdr_results);
    // One 32-bit length is written per fixture entry, 4 bytes apart from kTdrLengths on. The
    // answer size stays kTdrBytes whatever the count.
    for (std::size_t i = 0; i < m.tdr_lengths.size(); ++i)
        le::put_u32(c.payload, wire::kTdrLengths + 4 * i, m.tdr_lengths[i]);
    le::put_u32(c.payload, wire::kTdrNvp, m.nvp);
    return {kStatusOk, kAddlNone, wire::kTdrBytes};
}

Reply self_test(Ctx& c) {
    const std::uint32_t type = le::u32(c.payload, wire::kSelfTestType);
    if (type != wire::kSelfTestNoise && type != wire::kSelfTestNonLinear &&
        type != wire::kSelfTestCrossTalk)
        return {kStatusBadParameter, kAddlNone, 0};
    // The same fixture result answers all three accepted test types. The answer is just this
    // 4-byte word.
    le::put_u32(c.payload, wire::kSelfTestResult, maint(c).selftest_result);
    return {kStatusOk, kAddlNone, 4};
}

Reply beacon(Ctx& c) {
    const std::uint8_t port = c.payload[wire::kBeaconPort];
    if (port >= kPorts) return {kStatusBadParameter, kAddlNone, 0};
    std::uint8_t& state = maint(c).beacon_state;
    // Example: port 2 gives bit 0x04. Enable sets it and disable clears it, and the other ports'
    // bits stay as they were.
    const auto bit = static_cast<std::uint8_t>(1u << port);
    state = c.payload[wire::kBeaconEnable] ? (state | bit) : (state & ~bit);
    // The adapter's own state, not the function's: kept in the document so
    // that a dump shows it and a later live change keeps it.
    c.doc[nlohmann::json::json_pointer("/adapters/" + std::to_string(c.fn.adapter) +
                                       "/maintenance/beacon_state")] = state;
    return {kStatusOk, kAddlNone, wire::kBeaconBytes};
}

// The port's beacon as the set command left it, in the same record.
Reply beacon_state(Ctx& c) {
    const std::uint8_t port = c.payload[wire::kBeaconPort];
    if (port >= kPorts) return {kStatusBadParameter, kAddlNone, 0};
    // Example: beacon_state 0b0101 with port 2 answers 1, and with port 1 answers 0.
    c.payload[wire::kBeaconEnable] = (maint(c).beacon_state >> port) & 1u;
    return {kStatusOk, kAddlNone, wire::kBeaconBytes};
}

// The speeds each speed code asks of the PHY (bit 0 10 Mb/s .. bit 3
// 10 Gb/s), and whether it forces them or negotiates among them.
struct SpeedAsk {
    // Matched against the request's 16-bit speed code. Code 0 never reaches the table.
    std::uint16_t code;
    std::uint16_t speeds;
    // Chooses whether the port's force_speeds or an_speeds must cover every bit in speeds.
    bool forced;
};
// Each code appears once, so find_if's first match is the only one. Example: code 7 asks to
// negotiate among bits 1, 2 and 3.
constexpr SpeedAsk kSpeedAsks[] = {
    {1, 0x8, true},  {2, 0x4, true},   {12, 0x2, true},  {13, 0x1, true}, {3, 0x8, false},
    {4, 0x4, false}, {5, 0x2, false},  {9, 0x1, false},  {6, 0xC, false}, {7, 0xE, false},
    {8, 0x6, false}, {10, 0x7, false}, {11, 0x3, false},
};

// Keeps the port's configured speed and cable length, which the link speed
// read then reports; a speed the port's PHY cannot force or negotiate is
// refused and changes nothing.
Reply port_speed(Ctx& c) {
    const std::uint8_t port = c.payload[wire::kPortSpeedPort];
    // The port must be given twice and both copies must agree.
    if (port >= kPorts || port != c.payload[wire::kPortSpeedPort2])
        return {kStatusBadParameter, kAddlNone, 0};
    // A local copy of the port settings; nothing changes until save_port at the end.
    PortSide p = port_side(c, port);
    const std::uint16_t code = le::u16(c.payload, wire::kPortSpeedCode);
    // Code 0 skips the capability check and is stored as it is.
    if (code != 0) {
        const SpeedAsk* ask = std::find_if(std::begin(kSpeedAsks), std::end(kSpeedAsks),
                                           [&](const SpeedAsk& a) { return a.code == code; });
        if (ask == std::end(kSpeedAsks)) return {kStatusBadParameter, kAddlNone, 0};
        const std::uint16_t able = ask->forced ? p.force_speeds : p.an_speeds;
        // Every asked speed must be possible. Example: code 6 asks 0xC by negotiation, and
        // an_speeds 0x4 leaves 0x4, not 0xC, so the command fails and the port keeps its old
        // settings.
        if ((ask->speeds & able) != ask->speeds) return {kStatusFailed, kAddlPortSpeed, 0};
    }
    p.configured_speed = code;
    // The cable length is taken with any accepted code, including 0.
    p.dac_length = le::u16(c.payload, wire::kPortSpeedDac);
    save_port(c, p);
    return {kStatusOk, kAddlNone, wire::kPortSpeedBytes};
}

Reply fat(Ctx& c) {
    Maintenance& m = maint(c);
    if (c.payload.size() < wire::kFatFields) return {kStatusBadParameter, kAddlNone, 0};
    const std::uint32_t op = le::u32(c.payload, wire::kFatOperation);
    const std::uint32_t offset = le::u32(c.payload, wire::kFatOffset);
    const std::uint32_t length = le::u32(c.payload, wire::kFatLength);
    if (op == wire::kFatOpSize) {
        le::put_u32(c.payload, wire::kFatSize, m.fat_size);
        return {kStatusOk, kAddlNone, wire::kFatFields};
    }
    if (op == wire::kFatOpClear) {
        // After a clear the size reads 0, and every read of nonzero length is refused until the
        // fixture is reloaded.
        m.fat_size = 0;
        return {kStatusOk, kAddlNone, wire::kFatFields};
    }
    // The subtraction is safe because the earlier size check keeps the payload at least kFatFields
    // long. The offset is checked before fat_size - offset is used. Example: fat_size 100, offset
    // 90: length 10 passes and length 20 is refused.
    if (op != wire::kFatOpRead || length > c.payload.size() - wire::kFatFields ||
        offset > m.fat_size || length > m.fat_size - offset)
        return {kStatusBadParameter, kAddlNone, 0};
    for (std::uint32_t i = 0; i < length; ++i)
        c.payload[wire::kFatFields + i] = dump_byte(m.fat_seed, 0, 0, 0, offset + i);
    return {kStatusOk, kAddlNone, static_cast<std::uint32_t>(wire::kFatFields + length)};
}

// Transceiver pages: KX answers 32 words, Tamrin 64, each naming page,
// port and position so that a test sees which it got.
Reply transceiver(Ctx& c) {
    const bool tamrin = c.adapter().family == "Tamrin";
    const std::size_t words = tamrin ? wire::kXcvrTamrinWordCount : wire::kXcvrKxWordCount;
    // The payload must already have room for every word of this family.
    if (c.payload.size() < wire::kXcvrWords + 4 * words) return {kStatusBadParameter, kAddlNone, 0};
    const std::uint32_t page = le::u32(c.payload, wire::kXcvrPage);
    // Tamrin takes the port as one masked byte; KX takes a 32-bit word.
    const std::uint32_t port = tamrin ? (c.payload[wire::kXcvrPort] & wire::kTamrinPortMask)
                                      : le::u32(c.payload, wire::kXcvrPort);
    if ((page != wire::kXcvrPageA0 && page != wire::kXcvrPageA2) || port >= kPorts)
        return {kStatusBadParameter, kAddlNone, 0};
    for (std::size_t i = 0; i < words; ++i)
        le::put_u32(c.payload, wire::kXcvrWords + 4 * i,
                    page << 24 | port << 16 | static_cast<std::uint32_t>(i));
    return {kStatusOk, kAddlNone, static_cast<std::uint32_t>(wire::kXcvrWords + 4 * words)};
}

// Both the get and the set command of each pair map to their own handler. The table is only read
// through diag_commands.
constexpr Binding kBindings[] = {
    {Cmd::get_loopbackmode, get_loopback},
    {Cmd::set_loopbackmode, set_loopback},
    {Cmd::loop_back_test, loopback_test},
    {Cmd::ddr_dma_test, dma_test},
    {Cmd::run_tdr_test, tdr},
    {Cmd::run_selftest, self_test},
    {Cmd::set_beacon_state, beacon},
    {Cmd::get_beacon_state, beacon_state},
    {Cmd::set_port_speed, port_speed},
    {Cmd::retrieve_fat, fat},
    {Cmd::read_trans_recv, transceiver},
};

} // namespace

// The span refers to a static table, so it stays valid for the whole program.
std::span<const Binding> diag_commands() {
    return kBindings;
}

} // namespace kxemu
