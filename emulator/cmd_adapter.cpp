// Adapter-wide commands (subsystem 1): controller attributes, MAC addresses,
// domains, configuration signature, management service, PCI configuration
// space and firmware configuration.
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/pci_space.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>
#include <array>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// The adapter-wide fields come first, then the function's own fields. The caller passes a zeroed
// record, so anything not written here reads as zero. The description is written into a 64-byte
// field rather than the kAttrTextBytes width used for the other texts.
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
    put_ncsi_version(a, rec);
    // The iSCSI function wins: when both pointers are set, no NIC field is written. When neither
    // is set, those fields stay zero.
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

Reply controller_attributes(Ctx& c) {
    // Value-initialised, which gives fill_attributes the zeroed record it relies on.
    std::array<std::uint8_t, wire::kAttrBytes> rec{};
    fill_attributes(c.adapter(), c.fn.iscsi, c.fn.nic, rec);
    return c.answer(rec);
}

Reply additional_attributes(Ctx& c) {
    std::array<std::uint8_t, wire::kAddlAttrBytes> rec{};
    le::put_u8(rec, wire::kAddlAttrTemperature, c.adapter().temperature);
    return c.answer(rec);
}

Reply mac_query(Ctx& c) {
    // Takes the iSCSI function's MAC when the command reached one, otherwise the NIC function's,
    // so one of the two is expected to be set.
    const Mac& m = c.fn.iscsi ? c.fn.iscsi->mac : c.fn.nic->mac;
    std::copy(m.begin(), m.end(), c.payload.begin() + wire::kMacQueryAddress);
    // The reply length is the whole payload, not a fixed record size.
    return {kStatusOk, kAddlNone, static_cast<std::uint32_t>(c.payload.size())};
}

Reply get_domains(Ctx& c) {
    le::put_u32(c.payload, wire::kDomainBits, c.fn.iscsi->domain_bits);
    return {kStatusOk, kAddlNone, wire::kDomainBytes};
}

Reply set_domain(Ctx& c) {
    IscsiFunction& f = *c.fn.iscsi;
    // Domains 32 and above map to no bit, so the mask is unchanged while the reply still succeeds.
    // Domain 3 gives bit 0x8: enabling it on mask 0x1 gives 0x9, and disabling it gives 0x1 again.
    std::uint32_t bit = c.header.domain < 32 ? 1u << c.header.domain : 0;
    f.domain_bits =
        c.payload[wire::kDomainEnableFlag] ? (f.domain_bits | bit) : (f.domain_bits & ~bit);
    c.record("/domain_bits", f.domain_bits);
    // Enabling also opens persistent sessions, even when the bit was already set or the domain had
    // no bit.
    if (c.payload[wire::kDomainEnableFlag]) open_persistent_sessions(c);
    return {kStatusOk, kAddlNone, wire::kDomainBytes};
}

Reply get_config_sign(Ctx& c) {
    le::put_u32(c.payload, wire::kConfigSignValue, c.fn.iscsi->config_signature);
    return {kStatusOk, kAddlNone, wire::kConfigSignBytes};
}

Reply set_config_sign(Ctx& c) {
    // Stored exactly as sent and recorded, so the next get_config_sign returns this value.
    c.fn.iscsi->config_signature = le::u32(c.payload, wire::kConfigSignValue);
    c.record("/config_signature", c.fn.iscsi->config_signature);
    return {kStatusOk, kAddlNone, wire::kConfigSignBytes};
}

// Accepts the command without touching any state.
Reply start_management_service(Ctx&) {
    return {};
}

Reply read_pci_conf(Ctx& c) {
    std::uint32_t off = le::u32(c.payload, wire::kPciReadOffset);
    std::uint32_t len = le::u32(c.payload, wire::kPciReadLength);
    // Offset and length are only validated. The offset is at most the space size, and the length
    // is within the read limit and within what is left of the space. That last test is written as
    // a subtraction so off+len cannot wrap. For a 256-byte space, offset 250 with length 10 is
    // refused because 10 exceeds 6.
    if (off > wire::kPciConfSpaceBytes || len > wire::kPciReadMaxData ||
        len > wire::kPciConfSpaceBytes - off || len > c.payload.size() - wire::kPciReadData)
        return {kStatusBadParameter, kAddlNone, 0};
    // The answer holds the whole configuration space from offset 8, whatever
    // part was asked for: the reader picks its bytes by their offset.
    auto cs = config_space(c.adapter());
    // The copy is bounded by the configuration space and by the payload room after the data
    // offset. The reply length counts only those copied bytes.
    const std::size_t room =
        std::min<std::size_t>(cs.size(), c.payload.size() - wire::kPciReadData);
    std::copy_n(cs.begin(), room, c.payload.begin() + wire::kPciReadData);
    return {kStatusOk, kAddlNone, static_cast<std::uint32_t>(wire::kPciReadData + room)};
}

Reply firmware_configuration(Ctx& c) {
    // Zeroed first, so every field not set below reads as zero.
    std::fill(c.payload.begin(), c.payload.end(), 0);
    le::put_u32(c.payload, wire::kFwConfigAsicRevision, c.adapter().asic_revision);
    // 0 when the adapter is SR-IOV capable, bit 6 (0x40) when it is not.
    le::put_u32(c.payload, wire::kFwConfigFlags, c.adapter().sriov_capable ? 0u : 1u << 6);
    return {kStatusOk, kAddlNone, wire::kFwConfigBytes};
}

// Maps each subsystem-1 opcode to its handler. The table has static storage, so the span handed
// out stays valid.
constexpr Binding kBindings[] = {
    {Cmd::fetch_controller_attribs, controller_attributes},
    {Cmd::get_cnt_additional_attribs, additional_attributes},
    {Cmd::get_mac_query, mac_query},
    {Cmd::get_domain, get_domains},
    {Cmd::enable_disable_domains, set_domain},
    {Cmd::get_config_sign, get_config_sign},
    {Cmd::set_config_sign, set_config_sign},
    {Cmd::start_management_service, start_management_service},
    {Cmd::read_pci_conf, read_pci_conf},
    {Cmd::get_fw_config, firmware_configuration},
};

} // namespace

std::span<const Binding> adapter_commands() {
    return kBindings;
}

} // namespace kxemu
