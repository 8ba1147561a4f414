/*
 * Holds the table of per-adapter start-up steps the NIC side runs, defaulting to the event-log,
 * port-discovery, extended-FAT and NC-SI readers, and builds the port discovery groups. The table
 * can be replaced member by member, and a null member falls back to its default. Readers get a
 * reference to the table in force, so a later install changes what they see.
 */
#include "zota/backend/nic/nic_startup.h"

#include "zota/backend/adapter/adapters.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/property.h"
#include "zota/os/glob.h"
#include "zota/schema/builders.h"

#include <string>

namespace {

constexpr zota_nic_startup kDefaults = {
    .event_log = ZOTA_get_all_eventlog,
    .port_discovery_config = get_port_discovery_config,
    .extfat_modes = ZOTA_get_extfat_modes,
    .ncsi_attributes = ZOTA_get_all_ncsi,
};

// Mutable copy of the defaults: zota_set_nic_startup changes it, and zota_nic_startup_steps hands
// out a reference to it.
zota_nic_startup installed = kDefaults;

// Finds the adapter's group whose cached PortNumber is the decimal text of number, for example "2"
// for port 2, and returns null when no group has it.
zota_node* existing_port(zota_node* adapter, std::uint32_t number) {
    for (zota_node* port : zota::walk::instances(adapter, "PortDiscoveryAndConfiguration"))
        if (const char* v = zota::walk::cached(port, "PortNumber");
            v && std::to_string(number) == v)
            return port;
    return nullptr;
}

} // namespace

std::uint32_t get_port_discovery_config(zota_node* adapter) {
    if (adapter == nullptr) return 1;
    const std::uint32_t instance = zota::walk::instance_number(adapter);
    for (std::uint32_t p = 0; p < kZotaMaxPortsPerAdapter; ++p) {
        // A physical port that neither function carries has nothing to
        // configure and no function to ask.
        if (get_port_bitmap(instance, p) == kPortOther) continue;
        zota_node* port = existing_port(adapter, p);
        if (port == nullptr) {
            port = initialize_PortDiscoveryAndConfiguration(adapter, nullptr, nullptr, nullptr);
            if (port == nullptr) {
                pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: port %u of adapter %u not built\n",
                       __func__, p, instance);
                // Groups built for earlier ports stay in place; the loop stops at the first group
                // that cannot be made.
                return 1;
            }
            set_prop_val(port, "PortNumber", "%u", p);
        }
        // A port whose DCBX cannot be read keeps the defaults; the others
        // still load.
        zota_load_port_dcbx(port);
    }
    return 0;
}

void zota_set_nic_startup(const zota_nic_startup& steps) {
    // Members are replaced one by one, so installing a table of all nulls restores every default.
    installed.event_log = steps.event_log ? steps.event_log : kDefaults.event_log;
    installed.port_discovery_config =
        steps.port_discovery_config ? steps.port_discovery_config : kDefaults.port_discovery_config;
    installed.extfat_modes = steps.extfat_modes ? steps.extfat_modes : kDefaults.extfat_modes;
    installed.ncsi_attributes =
        steps.ncsi_attributes ? steps.ncsi_attributes : kDefaults.ncsi_attributes;
}

const zota_nic_startup& zota_nic_startup_steps() {
    return installed;
}
