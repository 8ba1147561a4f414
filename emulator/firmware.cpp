/*
 * Emulates the adapter firmware and drivers for every client from one shared state guarded by
 * mutex_. open_node admits the NIC control node or an iSCSI node named by device index, and
 * request then answers driver requests on that node. Plain requests (adapter name, chip
 * information, MTU, VF count, PCI config) are filled straight from the parsed fixture fx_.
 * Pass-through requests go through pass_through, which checks the envelope and command header
 * before answer_command dispatches the command. Faults set over the control channel can force
 * statuses, fail calls with EIO, delay requests or hide NIC functions, and reload swaps in a new
 * fixture only once it parses.
 */
#include "emulator/firmware.h"

#include "common/le.h"
#include "emulator/pci_space.h"
#include "emulator/persistent_store.h"
#include "emulator/traffic.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/os/wire/seam_wire.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace kxemu {

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// Builds a failed answer with result -1 and the errno-style code, and hands the buffer back as the
// driver sent it.
Answer fail(int err, std::vector<std::uint8_t> buf) {
    return {-1, err, std::move(buf)};
}

} // namespace

// parse_fixture is called here only to learn the store name, so a bad fixture throws before
// anything is restored; the store is restored into the document before reload parses it.
Firmware::Firmware(nlohmann::json fixture, std::string host_root) : root_(std::move(host_root)) {
    check_command_table();
    // Persistent targets come back from the adapter's flash at power-on.
    restore_persistent_store(fixture,
                             persistent_store_file(root_, parse_fixture(fixture).persistent_store));
    reload(std::move(fixture));
}

void Firmware::reload(nlohmann::json doc) {
    // One timestamp serves both folding the old traffic into the new document and stamping the new
    // fixture, so both see the same instant.
    std::int64_t now = monotonic_ms();
    fold_traffic(fx_, doc, now);
    Fixture fx = parse_fixture(doc); // throws before anything changes
    // The store file is resolved against the host root on every reload, so a reload that names
    // another store switches files.
    fx.persistent_store_file = persistent_store_file(root_, fx.persistent_store);
    stamp_traffic(fx, now);
    doc_ = std::move(doc);
    fx_ = std::move(fx);
}

// Lists NIC functions by adapter, then by function within each adapter. A nic_limit fault keeps
// only the first N: a limit of 3 over two adapters with 2 functions each hides the second
// adapter's second function.
std::vector<Firmware::NicRef> Firmware::visible_nics() const {
    std::vector<NicRef> out;
    for (std::size_t a = 0; a < fx_.adapters.size(); ++a)
        for (std::size_t f = 0; f < fx_.adapters[a].nic.size(); ++f)
            out.push_back({a, f});
    if (faults_.nic_limit && out.size() > *faults_.nic_limit) out.resize(*faults_.nic_limit);
    return out;
}

// Device indexes are unique across adapters (parse_fixture enforces it), so the first match is the
// only one; the result points into fx_ and carries its JSON pointer path.
std::optional<Function> Firmware::iscsi_function(unsigned index) {
    for (std::size_t a = 0; a < fx_.adapters.size(); ++a)
        for (std::size_t f = 0; f < fx_.adapters[a].iscsi.size(); ++f)
            if (fx_.adapters[a].iscsi[f].device_index == index)
                return Function{a, &fx_.adapters[a].iscsi[f], nullptr,
                                "/adapters/" + std::to_string(a) + "/iscsi_functions/" +
                                    std::to_string(f)};
    return std::nullopt;
}

// Only visible NICs are searched, so a function hidden by nic_limit looks absent to every caller.
std::optional<Function> Firmware::nic_function(std::uint8_t bus, std::uint8_t dev,
                                               std::uint8_t fn) {
    for (const NicRef& r : visible_nics()) {
        Adapter& a = fx_.adapters[r.adapter];
        if (a.bus == bus && a.device == dev && a.nic[r.function].function == fn)
            return Function{r.adapter, nullptr, &a.nic[r.function],
                            "/adapters/" + std::to_string(r.adapter) + "/nic_functions/" +
                                std::to_string(r.function)};
    }
    return std::nullopt;
}

// *err is written only when no node is returned; callers check the optional first.
std::optional<Node> Firmware::open_node(std::string_view path, int* err) {
    std::lock_guard lock(mutex_);
    if (path == wire::kNicNode) {
        if (faults_.nic_device == Faults::NicDevice::Closed) {
            *err = ENXIO;
            return std::nullopt;
        }
        // The NIC driver's control node is there whenever the driver is
        // loaded, adapters or none: a host without them reads zero devices.
        return Node{true, 0};
    } else if (path.starts_with(wire::kIscsiNodePrefix)) {
        std::string_view rest = path.substr(wire::kIscsiNodePrefix.size());
        unsigned index = 0;
        // At most three digits are accepted, which covers device indexes 0..127 and keeps index
        // from overflowing. The loop still folds non-digits into index, but digits stays false, so
        // for "12a" the value is never used.
        bool digits = !rest.empty() && rest.size() <= 3;
        for (char c : rest) {
            digits = digits && c >= '0' && c <= '9';
            index = index * 10 + static_cast<unsigned>(c - '0');
        }
        // A well-formed index with no matching iSCSI function falls through to ENOENT.
        if (digits && iscsi_function(index)) return Node{false, index};
    }
    *err = ENOENT;
    return std::nullopt;
}

Answer Firmware::request(const Node& node, std::uint32_t number, std::vector<std::uint8_t> buf) {
    // A number counts as pass-through only for the matching node kind; the NIC pass-through number
    // sent to an iSCSI node drops to the plain requests and ends in ENOTTY.
    bool pass = number == (node.nic ? wire::kReqNicPassThrough : wire::kReqIscsiPassThrough);
    if (pass) {
        // The delay is read under the lock but slept without it, so other clients are still served
        // during an injected delay.
        unsigned delay = 0;
        {
            std::lock_guard lock(mutex_);
            delay = faults_.delay_ms;
        }
        if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::lock_guard lock(mutex_);
        Answer a = pass_through(node, number, std::move(buf));
        // served_ counts pass-through requests only, and run_scheduled sees the raised count while
        // the lock is still held.
        ++served_;
        run_scheduled();
        return a;
    }
    std::lock_guard lock(mutex_);
    // The name fills the first kAdapterNameBytes of the caller's buffer; a short buffer or an
    // index with no function gives EINVAL.
    if (!node.nic && number == wire::kReqIscsiAdapterName) {
        auto t = iscsi_function(node.index);
        if (!t || buf.size() < wire::kAdapterNameBytes) return fail(EINVAL, std::move(buf));
        le::put_text(buf, 0, wire::kAdapterNameBytes, t->iscsi->host_adapter_name);
        return {0, 0, std::move(buf)};
    }
    // The size check comes before the Mute fault, so a short buffer reports EINVAL even on a mute
    // node.
    if (node.nic && number == wire::kReqNicChipInfo) {
        if (buf.size() < wire::kChipInfoBytes) return fail(EINVAL, std::move(buf));
        if (faults_.nic_device == Faults::NicDevice::Mute) return fail(EIO, std::move(buf));
        std::fill(buf.begin(), buf.end(), 0);
        std::size_t devices = 0;
        std::optional<std::size_t> last;
        // Visible NICs arrive grouped by adapter, so a new device entry starts each time the
        // adapter changes. Each device's function count, read back from the zeroed buffer, picks
        // its next slot. Adapter 0 with functions 0 and 1 plus adapter 1 with function 0 gives 2
        // devices with counts 2 and 1.
        for (const NicRef& r : visible_nics()) {
            const Adapter& a = fx_.adapters[r.adapter];
            if (last != r.adapter) {
                ++devices;
                last = r.adapter;
                le::put_u8(buf, wire::chip_bus(devices - 1), a.bus);
                le::put_u8(buf, wire::chip_device(devices - 1), a.device);
            }
            std::size_t i = devices - 1;
            std::uint8_t n = le::u8(buf, wire::chip_function_count(i));
            le::put_u8(buf, wire::chip_function(i, n), a.nic[r.function].function);
            le::put_u8(buf, wire::chip_function_count(i), static_cast<std::uint8_t>(n + 1));
        }
        le::put_u8(buf, wire::kChipDeviceCount, static_cast<std::uint8_t>(devices));
        return {0, 0, std::move(buf)};
    }
    // Both requests share one layout: the PCI location sits in the request bytes, and a
    // kPortAnswerBytes answer area is zeroed before it is filled.
    if (node.nic && (number == wire::kReqNicMtu || number == wire::kReqNicVirtFunctions)) {
        if (buf.size() < wire::kPortRequestBytes) return fail(EINVAL, std::move(buf));
        auto t = nic_function(buf[wire::kPortReqBus], buf[wire::kPortReqDevice],
                              buf[wire::kPortReqFunction]);
        if (!t) return fail(ENXIO, std::move(buf));
        std::span<std::uint8_t> ans(buf.data() + wire::kPortReqAnswer, wire::kPortAnswerBytes);
        std::fill(ans.begin(), ans.end(), 0);
        if (number == wire::kReqNicMtu) {
            le::put_u8(ans, wire::kMtuAnsLinkDownReason, t->nic->link_down_reason);
            le::put_u16(ans, wire::kMtuAnsMtu, t->nic->mtu);
        } else {
            le::put_u8(ans, wire::kVfAnsNumberVfs, t->nic->vf_count);
        }
        return {0, 0, std::move(buf)};
    }
    if (node.nic && number == wire::kReqNicPciConfig) {
        // The size must be exact because the config bytes are appended right after the request.
        if (buf.size() != wire::kPciConfReqBytes) return fail(EINVAL, std::move(buf));
        auto t = nic_function(buf[wire::kPciConfBus], buf[wire::kPciConfDevice],
                              buf[wire::kPciConfFunction]);
        std::uint32_t off = le::u32(buf, wire::kPciConfOffset);
        std::uint32_t len = le::u32(buf, wire::kPciConfDataLength);
        if (!t) return fail(ENXIO, std::move(buf));
        // Written as len > size - off so that off + len cannot wrap. An offset equal to the space
        // size with len 0 passes and appends nothing.
        if (off > wire::kPciConfSpaceBytes || len > wire::kPciConfSpaceBytes - off)
            return fail(EINVAL, std::move(buf));
        auto cs = config_space(fx_.adapters[t->adapter]);
        // The answer is the request followed by len bytes of that adapter's config space.
        buf.insert(buf.end(), cs.begin() + off, cs.begin() + off + len);
        return {0, 0, std::move(buf)};
    }
    return fail(ENOTTY, std::move(buf));
}

// For NIC nodes the command sits inside a signed envelope that names its PCI location. For iSCSI
// nodes the buffer itself is the command, addressed by the node's index.
Answer Firmware::pass_through(const Node& node, std::uint32_t number,
                              std::vector<std::uint8_t> buf) {
    std::span<std::uint8_t> command;
    std::optional<Function> t;
    if (node.nic) {
        if (buf.size() < wire::kEnvelopeOverhead || !wire::envelope_signature_ok(buf))
            return fail(EINVAL, std::move(buf));
        wire::PciLocation at = wire::get_envelope_location(buf);
        t = nic_function(at.bus, at.device, at.function);
        command = std::span(buf).subspan(wire::kEnvCommand);
    } else {
        t = iscsi_function(node.index);
        command = std::span(buf);
    }
    // A missing function gives ENXIO; a command too short for its header gives EINVAL.
    if (!t || command.size() < wire::kHeaderBytes) return fail(t ? EINVAL : ENXIO, std::move(buf));
    // The subtraction cannot wrap because the size was just checked to be at least kHeaderBytes.
    if (le::u32(command, wire::kHdrRequestLength) > command.size() - wire::kHeaderBytes)
        return fail(EINVAL, std::move(buf));
    // Injected EIO is checked only after validation, so malformed requests still get EINVAL and do
    // not use up the injected count.
    if (faults_.eio_next > 0) {
        --faults_.eio_next;
        return fail(EIO, std::move(buf));
    }
    (void)number;
    // The command is answered in place inside buf, which goes back to the driver whole.
    answer_command(*t, command);
    return {0, 0, std::move(buf)};
}

void Firmware::answer_command(const Function& fn, std::span<std::uint8_t> command) {
    wire::CommandHeader h = wire::get_header(command);
    // Keeps a bounded history and drops the oldest entry once kAddressedKept are held.
    if (addressed_.size() == kAddressedKept) addressed_.pop_front();
    addressed_.push_back({h.subsystem, h.opcode, fn.adapter, fn.nic != nullptr,
                          fn.nic ? fn.nic->function : fn.iscsi->function, h.port_number, h.domain});
    Reply r;
    auto forced = faults_.forced.find({h.subsystem, h.opcode});
    // fail_next takes precedence over per-command forced statuses; both skip dispatch and report
    // an actual length of 0.
    if (faults_.fail_next > 0) {
        --faults_.fail_next;
        r = {faults_.fail_status, faults_.fail_additional, 0};
    } else if (forced != faults_.forced.end()) {
        r = {forced->second.first, forced->second.second, 0};
    } else {
        // Dispatch sees only h.request_length payload bytes after the header, which pass_through
        // has already bounded by the buffer.
        Ctx c{fx_, doc_, flash_, fn, h, command.subspan(wire::kHeaderBytes, h.request_length)};
        r = dispatch(c);
    }
    // The answer overwrites the request header's timeout and version fields.
    le::put_u32(command, wire::kHdrTimeout, 0);
    le::put_u32(command, wire::kRspActualLength, 0);
    wire::put_response(command, {r.status, r.additional, r.actual_length});
}

} // namespace kxemu
