// The emulated host as the firmware model holds it: each adapter with its
// PCI identity, its iSCSI and NIC functions, maintenance and NIC-side state,
// and the host facts. The fixture readers fill it; the commands read and
// change it.
#pragma once

#include "emulator/iscsi_model.h"
#include "emulator/maint_model.h"
#include "emulator/nic_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kxemu {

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

} // namespace kxemu
