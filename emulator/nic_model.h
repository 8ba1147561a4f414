// The NIC, port and DCB state the emulated firmware keeps per adapter: the
// event log, the physical ports' link, PHY, name, state and configured
// speed, the NC-SI attributes, the extended FAT logging, the SR-IOV state
// of each NIC function, the vNIC of each function and which configuration regions the host erased.
// Read from the fixture's "nic_side" object of each adapter; every value is bounded by the record
// that carries it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kxemu {

struct EventEntry {
    std::uint16_t code = 0;
    std::uint32_t time_stamp = 0;
    std::uint32_t sequence = 0;
    std::uint16_t severity = 0;
    std::array<std::uint32_t, 5> args{};
    std::string text; // codes without a template
};

struct PortSide {
    std::uint8_t port = 0;
    bool enabled = true;
    std::uint8_t speed_code = 4;  // physical port speed code, 0 link down
    std::uint16_t link_speed = 0; // units of 10 Mb/s, 0 not reported
    std::uint8_t active_port = 0;
    std::uint16_t phy_type = 0;
    std::uint16_t interface_type = 3;
    bool phy_valid = true;
    std::uint16_t an_speeds = 0x0C;
    std::uint16_t force_speeds = 0x0C;
    std::uint16_t configured_speed = 0;
    std::uint16_t dac_length = 0;
    char name = 0;    // 0: '1' + port
    bool dcbx = true; // false: the DCBX commands are unknown opcodes
};

struct NcsiBlock {
    bool port_swap = false;
    std::array<std::uint8_t, 6> port0_mac{};
    std::array<std::uint8_t, 6> port1_mac{};
    std::uint8_t wol0 = 0;
    std::uint8_t wol1 = 0;
    std::uint16_t vlan = 0;
};

struct NcsiSide {
    std::uint8_t state = 0; // 1 supported and active
    std::uint8_t handshake = 0;
    NcsiBlock fixed;
    NcsiBlock dynamic;
    std::string version; // "1.2.3.4-5" on KX2, text on KX3
};

struct SriovSide {
    std::uint8_t function = 0;
    std::uint8_t state = 0; // 0 disabled, 1 enabled, others as the firmware says
};

struct VnicSide {
    std::uint8_t function = 0;
    bool enabled = false;
    std::string name;
    std::uint16_t outer_vlan = 0;
    std::uint16_t min_bandwidth = 0;
    std::uint16_t max_bandwidth = 0;
};

struct Erased {
    std::uint32_t region = 0;
    bool nic = false;
    std::uint8_t function = 0;
    std::uint8_t port = 0;
};

// The ARM firmware's extended FAT logging: its limits, its modules with
// their settings in each mode (UART, RAM), and the log a snapshot takes.
struct ExtFatSettings {
    std::uint8_t port_mask = 0xFF;
    std::uint64_t function_mask = ~0ull;
    std::uint8_t trace_level = 0;
};

struct ExtFatModule {
    std::uint8_t id = 1;
    std::string name;
    std::array<ExtFatSettings, 2> modes{}; // UART, RAM
};

struct ExtFatSide {
    bool supported = true; // false (and on a Tamrin): the commands are unknown opcodes
    std::uint8_t max_log_entries = 64;
    std::uint8_t log_entry_size = 32;
    std::uint8_t logging_type = 0;
    std::uint8_t max_functions = 8;
    std::uint8_t max_ports = 2;
    std::uint8_t modes = 3;               // bit 0 UART, bit 1 RAM
    std::vector<ExtFatModule> modules;    // the firmware's own list when none are given
    std::uint32_t module_count_extra = 0; // modules the firmware claims beyond those
    bool string_table = true;             // false: the string table cannot be read
    bool accept_set = true;               // false: a set fails
    std::uint8_t log_entries = 3;         // entries a snapshot takes
    std::uint32_t snapshot_mode = 0;      // where the last configure pointed
};

struct NicSide {
    std::vector<EventEntry> event_log;
    std::uint32_t event_generated = 0;   // entries made up after the listed ones
    std::uint32_t event_count_extra = 0; // entries the firmware claims beyond those
    std::vector<PortSide> ports;         // ports not listed answer the defaults
    NcsiSide ncsi;
    bool profile_commands = true;          // false: the profile commands are unknown opcodes
    std::uint32_t profile_count_extra = 0; // Tamrin profile descriptors claimed beyond those
    std::vector<SriovSide> sriov;          // functions not listed: disabled
    std::vector<VnicSide> vnic;            // functions not listed: no vNIC
    std::vector<Erased> erased;
    ExtFatSide extfat;
};

} // namespace kxemu
