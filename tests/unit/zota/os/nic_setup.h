// A fake host with NIC ports: the NIC node opens, chip information reports
// the devices the test asks for, and esx.conf names every port.
#pragma once

#include "common/le.h"
#include "fake_driver.h"
#include "test_env.h"
#include "zota/os/devices.h"
#include "zota/os/wire/driver_wire.h"

#include <vector>

// One chip device as the fake chip-information answer lists it; each entry of functions becomes
// one NIC port, so {3, 0, {0, 1}} stands for two ports on bus 3, device 0.
struct ChipDevice {
    std::uint8_t bus, device;
    std::vector<std::uint8_t> functions;
};

// Fills the record in place: first the device count, then for each device its bus, device number,
// function count and each function, at offsets the wire layout derives from the indexes. Counts
// are cast to one byte, so they must stay below 256.
inline void answer_chip_info(std::span<std::uint8_t> rec, const std::vector<ChipDevice>& devs) {
    zota::le::put_u8(rec, zota::wire::kChipDeviceCount, static_cast<std::uint8_t>(devs.size()));
    for (std::size_t i = 0; i < devs.size(); ++i) {
        zota::le::put_u8(rec, zota::wire::chip_bus(i), devs[i].bus);
        zota::le::put_u8(rec, zota::wire::chip_device(i), devs[i].device);
        zota::le::put_u8(rec, zota::wire::chip_function_count(i),
                         static_cast<std::uint8_t>(devs[i].functions.size()));
        for (std::size_t j = 0; j < devs[i].functions.size(); ++j)
            zota::le::put_u8(rec, zota::wire::chip_function(i, j), devs[i].functions[j]);
    }
}

// Writes one vmkname line per function, numbering ports in list order. For example, {{3, 0, {0,
// 1}}} gives /device/003:00.0 as vmnic0 and /device/003:00.1 as vmnic1, which is how the NIC port
// count in the transport tests comes to two.
inline void write_esx_conf(const HostRoot& root, const std::vector<ChipDevice>& devs) {
    std::string text;
    int n = 0;
    for (const auto& d : devs)
        for (auto f : d.functions) {
            char line[96];
            std::snprintf(line, sizeof line, "/device/%03d:%02d.%d/vmkname = \"vmnic%d\"\n", d.bus,
                          d.device, f, n++);
            text += line;
        }
    root.write("/etc/vmware/esx.conf", text);
}
