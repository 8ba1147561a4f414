#include "emulator/firmware.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/le.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/os/wire/seam_wire.h"

namespace kxemu {

namespace wire = zx::wire;
namespace le = zx::le;

namespace {

// Firmware answer for an opcode it does not implement.
constexpr std::uint8_t kInvalidOpcodeStatus = 1;
constexpr std::uint8_t kInvalidOpcodeAdditional = 30;
constexpr std::uint8_t kBadParameterStatus = 3;

struct Reply {
    std::uint8_t status = 0;
    std::uint8_t additional = 0;
    std::uint32_t actual_length = 0;
};

Answer fail(int err, std::vector<std::uint8_t> buf) { return {-1, err, std::move(buf)}; }

// 4 KiB of configuration space: IDs and the PCI Express link status, which
// is where the host reads link speed and width on every family.
std::array<std::uint8_t, wire::kPciConfSpaceBytes> config_space(const Adapter& a) {
    std::array<std::uint8_t, wire::kPciConfSpaceBytes> cs{};
    le::put_u16(cs, 0, a.vendor_id);
    le::put_u16(cs, 2, a.pci_device_id);
    std::uint32_t link = (std::uint32_t{a.pcie_speed_code} << 16) |
                         (std::uint32_t{a.pcie_width} << 20);
    le::put_u32(cs, wire::kPcieLinkRegister, link);
    le::put_u32(cs, wire::kTamrinLinkRegister, link);
    return cs;
}

void fill_attributes(const Adapter& a, const IscsiFunction* is, const NicFunction* nic,
                     std::span<std::uint8_t> rec) {
    le::put_text(rec, wire::kAttrManufacturer, wire::kAttrTextBytes, a.manufacturer);
    le::put_u32(rec, wire::kAttrSupportedModes, a.supported_modes);
    le::put_text(rec, wire::kAttrModel, wire::kAttrTextBytes, a.model);
    le::put_text(rec, wire::kAttrDescription, 64, a.description);
    le::put_text(rec, wire::kAttrSerial, wire::kAttrTextBytes, a.serial);
    le::put_text(rec, wire::kAttrActiveFirmware, wire::kAttrTextBytes, a.firmware_active);
    le::put_text(rec, wire::kAttrBiosVersion, wire::kAttrTextBytes, a.bios_version);
    le::put_text(rec, wire::kAttrBootCodeVersion, wire::kAttrTextBytes, a.boot_code_version);
    le::put_text(rec, wire::kAttrFlashFirmware, wire::kAttrTextBytes, a.firmware_flash);
    le::put_u32(rec, wire::kAttrFeatureFlags, a.feature_flags);
    le::put_u8(rec, wire::kAttrFirmwareStatus, a.firmware_status);
    le::put_u16(rec, wire::kAttrVendorId, a.vendor_id);
    le::put_u16(rec, wire::kAttrDeviceId, a.pci_device_id);
    le::put_u16(rec, wire::kAttrSubsysVendorId, a.subsys_vendor_id);
    le::put_u16(rec, wire::kAttrSubsysDeviceId, a.subsys_device_id);
    le::put_u8(rec, wire::kAttrPciBus, a.bus);
    le::put_u8(rec, wire::kAttrPciDevice, a.device);
    if (is) {
        le::put_u32(rec, wire::kAttrDefaultEto, is->default_eto);
        le::put_text(rec, wire::kAttrDriverVersion, wire::kAttrTextBytes, is->driver_version);
        le::put_u16(rec, wire::kAttrMaxCdbLength, is->max_cdb_length);
        le::put_u16(rec, wire::kAttrLdto, is->ldto);
        le::put_u8(rec, wire::kAttrIscsiVersions, is->iscsi_versions);
        le::put_u8(rec, wire::kAttrLogicalHbaCount, is->logical_hba_count);
        le::put_u8(rec, wire::kAttrPhysicalPort, is->physical_port);
        le::put_u8(rec, wire::kAttrPciFunction, is->function);
    } else if (nic) {
        le::put_text(rec, wire::kAttrDriverVersion, wire::kAttrTextBytes, nic->driver_version);
        le::put_u8(rec, wire::kAttrPhysicalPort, nic->physical_port);
        le::put_u8(rec, wire::kAttrPciFunction, nic->function);
    }
}

} // namespace

Firmware::Firmware(nlohmann::json fixture, std::string host_root) : root_(std::move(host_root)) {
    reload(std::move(fixture));
}

void Firmware::reload(nlohmann::json doc) {
    Fixture fx = parse_fixture(doc); // throws before anything changes
    doc_ = std::move(doc);
    fx_ = std::move(fx);
}

std::vector<Firmware::NicRef> Firmware::visible_nics() const {
    std::vector<NicRef> out;
    for (std::size_t a = 0; a < fx_.adapters.size(); ++a)
        for (std::size_t f = 0; f < fx_.adapters[a].nic.size(); ++f)
            out.push_back({a, f});
    if (faults_.nic_limit && out.size() > *faults_.nic_limit)
        out.resize(*faults_.nic_limit);
    return out;
}

std::optional<Firmware::Target> Firmware::iscsi_target(unsigned index) {
    for (std::size_t a = 0; a < fx_.adapters.size(); ++a)
        for (std::size_t f = 0; f < fx_.adapters[a].iscsi.size(); ++f)
            if (fx_.adapters[a].iscsi[f].device_index == index)
                return Target{a, &fx_.adapters[a].iscsi[f], nullptr,
                              "/adapters/" + std::to_string(a) + "/iscsi_functions/" +
                                  std::to_string(f)};
    return std::nullopt;
}

std::optional<Firmware::Target> Firmware::nic_target(std::uint8_t bus, std::uint8_t dev,
                                                     std::uint8_t fn) {
    for (const NicRef& r : visible_nics()) {
        Adapter& a = fx_.adapters[r.adapter];
        if (a.bus == bus && a.device == dev && a.nic[r.function].function == fn)
            return Target{r.adapter, nullptr, &a.nic[r.function],
                          "/adapters/" + std::to_string(r.adapter) + "/nic_functions/" +
                              std::to_string(r.function)};
    }
    return std::nullopt;
}

std::optional<Node> Firmware::open_node(std::string_view path, int* err) {
    std::lock_guard lock(mutex_);
    if (path == wire::kNicNode) {
        bool any = false;
        for (const Adapter& a : fx_.adapters)
            any = any || !a.nic.empty();
        if (any)
            return Node{true, 0};
    } else if (path.starts_with(wire::kIscsiNodePrefix)) {
        std::string_view rest = path.substr(wire::kIscsiNodePrefix.size());
        unsigned index = 0;
        bool digits = !rest.empty() && rest.size() <= 3;
        for (char c : rest) {
            digits = digits && c >= '0' && c <= '9';
            index = index * 10 + static_cast<unsigned>(c - '0');
        }
        if (digits && iscsi_target(index))
            return Node{false, index};
    }
    *err = ENOENT;
    return std::nullopt;
}

Answer Firmware::request(const Node& node, std::uint32_t number,
                         std::vector<std::uint8_t> buf) {
    bool pass = number == (node.nic ? wire::kReqNicPassThrough : wire::kReqIscsiPassThrough);
    if (pass) {
        unsigned delay = 0;
        {
            std::lock_guard lock(mutex_);
            delay = faults_.delay_ms;
        }
        if (delay)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::lock_guard lock(mutex_);
        Answer a = pass_through(node, number, std::move(buf));
        ++served_;
        run_scheduled();
        return a;
    }
    std::lock_guard lock(mutex_);
    if (!node.nic && number == wire::kReqIscsiAdapterName) {
        auto t = iscsi_target(node.index);
        if (!t || buf.size() < wire::kAdapterNameBytes)
            return fail(EINVAL, std::move(buf));
        le::put_text(buf, 0, wire::kAdapterNameBytes, t->iscsi->host_adapter_name);
        return {0, 0, std::move(buf)};
    }
    if (node.nic && number == wire::kReqNicChipInfo) {
        if (buf.size() < wire::kChipInfoBytes)
            return fail(EINVAL, std::move(buf));
        std::fill(buf.begin(), buf.end(), 0);
        std::size_t devices = 0;
        std::optional<std::size_t> last;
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
    if (node.nic && (number == wire::kReqNicMtu || number == wire::kReqNicVirtFunctions)) {
        if (buf.size() < wire::kPortRequestBytes)
            return fail(EINVAL, std::move(buf));
        auto t = nic_target(buf[wire::kPortReqBus], buf[wire::kPortReqDevice],
                            buf[wire::kPortReqFunction]);
        if (!t)
            return fail(ENXIO, std::move(buf));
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
        if (buf.size() != wire::kPciConfReqBytes)
            return fail(EINVAL, std::move(buf));
        auto t = nic_target(buf[wire::kPciConfBus], buf[wire::kPciConfDevice],
                            buf[wire::kPciConfFunction]);
        std::uint32_t off = le::u32(buf, wire::kPciConfOffset);
        std::uint32_t len = le::u32(buf, wire::kPciConfDataLength);
        if (!t)
            return fail(ENXIO, std::move(buf));
        if (off > wire::kPciConfSpaceBytes || len > wire::kPciConfSpaceBytes - off)
            return fail(EINVAL, std::move(buf));
        auto cs = config_space(fx_.adapters[t->adapter]);
        buf.insert(buf.end(), cs.begin() + off, cs.begin() + off + len);
        return {0, 0, std::move(buf)};
    }
    return fail(ENOTTY, std::move(buf));
}

Answer Firmware::pass_through(const Node& node, std::uint32_t number,
                              std::vector<std::uint8_t> buf) {
    std::span<std::uint8_t> command;
    std::optional<Target> t;
    if (node.nic) {
        if (buf.size() < wire::kEnvelopeOverhead || !wire::envelope_signature_ok(buf))
            return fail(EINVAL, std::move(buf));
        wire::PciLocation at = wire::get_envelope_location(buf);
        t = nic_target(at.bus, at.device, at.function);
        command = std::span(buf).subspan(wire::kEnvCommand);
    } else {
        t = iscsi_target(node.index);
        command = std::span(buf);
    }
    if (!t || command.size() < wire::kHeaderBytes)
        return fail(t ? EINVAL : ENXIO, std::move(buf));
    if (le::u32(command, wire::kHdrRequestLength) > command.size() - wire::kHeaderBytes)
        return fail(EINVAL, std::move(buf));
    if (faults_.eio_next > 0) {
        --faults_.eio_next;
        return fail(EIO, std::move(buf));
    }
    (void)number;
    answer_command(*t, command);
    return {0, 0, std::move(buf)};
}

void Firmware::answer_command(const Target& t, std::span<std::uint8_t> command) {
    wire::CommandHeader h = wire::get_header(command);
    std::span<std::uint8_t> p = command.subspan(wire::kHeaderBytes, h.request_length);
    Reply r;
    auto forced = faults_.forced.find({h.subsystem, h.opcode});
    if (faults_.fail_next > 0) {
        --faults_.fail_next;
        r = {faults_.fail_status, faults_.fail_additional, 0};
    } else if (forced != faults_.forced.end()) {
        r = {forced->second.first, forced->second.second, 0};
    } else {
        Adapter& a = fx_.adapters[t.adapter];
        auto need = [&](std::size_t n) {
            if (p.size() >= n)
                return true;
            r = {kBadParameterStatus, 0, static_cast<std::uint32_t>(n)};
            return false;
        };
        auto set_doc = [&](const char* field, std::uint32_t v) {
            doc_[nlohmann::json::json_pointer(t.path + "/" + field)] = v;
        };
        const int key = h.subsystem << 8 | h.opcode;
        switch (key) {
        case 1 << 8 | 32: { // controller attributes
            std::array<std::uint8_t, wire::kAttrBytes> rec{};
            fill_attributes(a, t.iscsi, t.nic, rec);
            std::copy_n(rec.begin(), std::min(p.size(), rec.size()), p.begin());
            r.actual_length = wire::kAttrBytes;
            break;
        }
        case 1 << 8 | 1: // MAC query
            if (need(wire::kMacQueryAddress + 6)) {
                const Mac& m = t.iscsi ? t.iscsi->mac : t.nic->mac;
                std::copy(m.begin(), m.end(), p.begin() + wire::kMacQueryAddress);
                r.actual_length = static_cast<std::uint32_t>(p.size());
            }
            break;
        case 1 << 8 | 44: // domain read
        case 1 << 8 | 43: // domain enable/disable
            if (!t.iscsi)
                r = {kInvalidOpcodeStatus, kInvalidOpcodeAdditional, 0};
            else if (need(4)) {
                IscsiFunction* f = t.iscsi;
                if (h.opcode == 43) {
                    std::uint32_t bit = h.domain < 32 ? 1u << h.domain : 0;
                    f->domain_bits = p[wire::kDomainEnableFlag] ? (f->domain_bits | bit)
                                                                : (f->domain_bits & ~bit);
                    set_doc("domain_bits", f->domain_bits);
                } else {
                    le::put_u32(p, wire::kDomainBits, f->domain_bits);
                }
                r.actual_length = 4;
            }
            break;
        case 1 << 8 | 78: // configuration signature read
        case 1 << 8 | 79: // configuration signature write
            if (!t.iscsi)
                r = {kInvalidOpcodeStatus, kInvalidOpcodeAdditional, 0};
            else if (need(4)) {
                IscsiFunction* f = t.iscsi;
                if (h.opcode == 79) {
                    f->config_signature = le::u32(p, wire::kConfigSignValue);
                    set_doc("config_signature", f->config_signature);
                } else {
                    le::put_u32(p, wire::kConfigSignValue, f->config_signature);
                }
                r.actual_length = wire::kConfigSignBytes;
            }
            break;
        case 1 << 8 | 7: // flash write: one chunk of a component
            r.status = flash_.write(t.adapter, p);
            break;
        case 1 << 8 | 6: // flash component query
            r.status = flash_.query(t.adapter, p);
            r.actual_length = r.status == 0 ? static_cast<std::uint32_t>(p.size()) : 0;
            break;
        case 1 << 8 | 88: // management service start
            break;
        case 1 << 8 | 72: // PCI configuration read
            if (need(wire::kPciReadData)) {
                std::uint32_t off = le::u32(p, wire::kPciReadOffset);
                std::uint32_t len = le::u32(p, wire::kPciReadLength);
                if (off > wire::kPciConfSpaceBytes || len > wire::kPciReadMaxData ||
                    len > wire::kPciConfSpaceBytes - off ||
                    len > p.size() - wire::kPciReadData) {
                    r = {kBadParameterStatus, 0, 0};
                    break;
                }
                auto cs = config_space(a);
                std::copy_n(cs.begin() + off, len, p.begin() + wire::kPciReadData);
                r.actual_length = static_cast<std::uint32_t>(wire::kPciReadData + len);
            }
            break;
        case 1 << 8 | 58: // firmware configuration
            if (need(wire::kFwConfigBytes)) {
                std::fill(p.begin(), p.end(), 0);
                le::put_u32(p, wire::kFwConfigAsicRevision, a.asic_revision);
                le::put_u32(p, wire::kFwConfigFlags, a.sriov_capable ? 0u : 1u << 6);
                r.actual_length = wire::kFwConfigBytes;
            }
            break;
        default:
            r = {kInvalidOpcodeStatus, kInvalidOpcodeAdditional, 0};
        }
    }
    // The answer overwrites the request header's timeout and version fields.
    le::put_u32(command, wire::kHdrTimeout, 0);
    le::put_u32(command, wire::kRspActualLength, 0);
    wire::put_response(command, {r.status, r.additional, r.actual_length});
}

} // namespace kxemu
