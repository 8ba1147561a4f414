// The emulated host: adapters, their iSCSI and NIC functions and the host
// facts, read from a JSON fixture. A fixture that does not read cleanly is
// refused with the path of the offending field.
#pragma once

#include "emulator/iscsi_model.h"
#include "emulator/maint_model.h"
#include "emulator/nic_model.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kxemu {

using Mac = std::array<std::uint8_t, 6>;

struct IscsiFunction {
    std::uint8_t function = 0;
    unsigned device_index = 0; // kx2iscsi_<device_index>
    std::string host_adapter_name;
    std::uint8_t logical_hba_count = 1;
    std::uint8_t physical_port = 0;
    Mac mac{};
    std::uint32_t domain_bits = 1;
    std::uint32_t config_signature = 0;
    std::string driver_version;
    std::uint32_t default_eto = 30;
    std::uint16_t ldto = 30;
    std::uint16_t max_cdb_length = 16;
    std::uint8_t iscsi_versions = 0x00;
    std::vector<LogicalHba> logical_hbas; // by domain; at least one
    Tcpip tcpip;
};

struct NicFunction {
    std::uint8_t function = 0;
    std::string ifname;
    std::uint16_t mtu = 1500;
    std::uint8_t link_down_reason = 0;
    std::uint8_t vf_count = 0;
    std::uint8_t physical_port = 0;
    Mac mac{};
    std::string driver_version;
};

struct Adapter {
    std::string family; // KX2, KX3, Tamrin
    std::uint16_t vendor_id = 0x19a2;
    std::uint16_t pci_device_id = 0;
    std::uint16_t subsys_vendor_id = 0;
    std::uint16_t subsys_device_id = 0;
    std::uint8_t bus = 0;
    std::uint8_t device = 0;
    std::string manufacturer = "Korvex";
    std::string model;
    std::string serial;
    std::string description;
    std::uint32_t supported_modes = 0x11;
    std::uint8_t firmware_status = 0;
    std::uint8_t temperature = 0; // on-die, degrees Celsius; 0 = not reported
    std::uint32_t feature_flags = 0;
    std::uint32_t asic_revision = 0;
    bool sriov_capable = true;
    std::string firmware_active;
    std::string firmware_flash;
    std::string bios_version;
    std::string boot_code_version;
    std::uint8_t pcie_speed_code = 2;
    std::uint8_t pcie_width = 8;
    std::vector<IscsiFunction> iscsi;
    std::vector<NicFunction> nic;
    Maintenance maintenance;
    NicSide nic_side;
};

struct HostFacts {
    std::string issue_net = "VMware ESXi 5.1.0";
    bool banner = false;
    std::string vmware_release;
};

struct Fixture {
    HostFacts host;
    std::vector<Adapter> adapters;
    // Where the persistent target entries outlive a restart: a path inside
    // the host root, or empty when the fixture does not ask for that.
    std::string persistent_store;
    std::string persistent_store_file; // the resolved path, set by the firmware
};

// Thrown for a fixture that cannot be used; what() names field and position.
struct FixtureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a fixture may hold at most. Copying and printing a JSON value recurses
// once per level, so nesting is bounded before any such step runs; the
// free-form "comment" is bounded in size, since every live change copies the
// whole fixture.
inline constexpr std::size_t kMaxFixtureDepth = 32;
inline constexpr std::size_t kMaxFreeFormBytes = 64 * 1024;
inline constexpr std::size_t kMaxFixtureFileBytes = 16u << 20;
// Largest array index a live change may name: an index past the end of an
// array fills the gap with nulls.
inline constexpr std::size_t kMaxPointerIndex = 255;

Fixture parse_fixture(const nlohmann::json& doc);
// Parses JSON text, refusing nesting deeper than kMaxFixtureDepth while it
// reads (a deep value is never built). Parse errors give the byte offset;
// what names the text in the message.
nlohmann::json parse_fixture_text(std::string_view text, const std::string& what);
nlohmann::json read_fixture_file(const std::string& path);
// Refuses a JSON pointer that a live change must not follow: deeper than a
// fixture may nest, or with an array index above kMaxPointerIndex.
void check_fixture_pointer(const std::string& pointer);

} // namespace kxemu
