// Reading the host's counters and health facts through the library, for
// `zotactl stats`, `metrics` and `status`.
#pragma once

#include "tools/zotactl/rates.h"

#include <string>
#include <vector>

namespace zotactl {

struct AdapterSample {
    std::string path; // "Korvex0"
    std::string model, serial;
    std::string active_firmware, flash_firmware, bios, boot_code;
    std::string firmware_status;   // "Working", "Degraded", ... ("" when unread)
    std::string controller_status; // "Alive", "Dead"
    std::string temperature;       // degrees Celsius ("" when unread)
    std::string not_read;          // why the library could not read it ("" when it could)
};

struct PortSample {
    std::string adapter;
    std::string path;     // "Korvex0/iSCSIPhysicalHBA0", or the port's own group without iSCSI
    std::string number;   // the physical port number
    std::string link;     // "Up" or "Down" as the PHY reports it ("" when unread)
    std::string speed;    // "10Gb", "0 (Link Down)", ...
    std::string not_read; // why the library could not read it ("" when it could)
};

struct HostSample {
    Reading reading;
    std::vector<AdapterSample> adapters;
    std::vector<PortSample> ports;
};

// One reading of every iSCSI instance and session (with the adapters and
// ports when health is set). With refresh, each target's sessions are read
// afresh from the adapter first, so sessions made or ended since the library
// opened show.
HostSample read_host(bool refresh, bool health);

} // namespace zotactl
