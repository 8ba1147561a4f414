/*
 * Holds one table of four NIC start-up step callbacks, each slot starting as a stub that logs the
 * step as skipped and returns 0. zota_set_nic_startup copies a caller's table in and puts the stub
 * back into any null slot, so every slot of the table that zota_nic_startup_steps hands out can be
 * called.
 */
#include "zota/backend/nic_startup.h"

#include "zota/core/debug_log.h"

namespace {

// One instantiation for each name constant below; the name is a template argument, so each stub is
// a distinct function pointer that carries its own log text.
template <const char* Name> std::uint32_t skipped(zota_node*) {
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s: skipped, no NIC start-up step installed\n", Name);
    return 0;
}

constexpr char kEventLog[] = "ZOTA_get_all_eventlog";
constexpr char kPortDiscovery[] = "get_port_discovery_config";
constexpr char kExtFat[] = "extended-FAT modes";
constexpr char kNcsi[] = "NC-SI attributes";

constexpr zota_nic_startup kSkipped = {
    .event_log = skipped<kEventLog>,
    .port_discovery_config = skipped<kPortDiscovery>,
    .extfat_modes = skipped<kExtFat>,
    .ncsi_attributes = skipped<kNcsi>,
};

// The shared table for this file. It starts as a copy of the stubs and is changed only by
// zota_set_nic_startup.
zota_nic_startup installed = kSkipped;

} // namespace

void zota_set_nic_startup(const zota_nic_startup& steps) {
    // A null slot falls back to the stub, not to the step installed before. A second call with
    // that slot null therefore removes an earlier step.
    installed.event_log = steps.event_log ? steps.event_log : kSkipped.event_log;
    installed.port_discovery_config =
        steps.port_discovery_config ? steps.port_discovery_config : kSkipped.port_discovery_config;
    installed.extfat_modes = steps.extfat_modes ? steps.extfat_modes : kSkipped.extfat_modes;
    installed.ncsi_attributes =
        steps.ncsi_attributes ? steps.ncsi_attributes : kSkipped.ncsi_attributes;
}

// Returns a reference to the shared table, so a later zota_set_nic_startup changes what a held
// reference sees.
const zota_nic_startup& zota_nic_startup_steps() {
    return installed;
}
