#include "zota/backend/adapter/hierarchy_refresh.h"

#include "zota/core/backend.h"
#include "zota/os/devices.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"

#include <span>

namespace {

void rebuild_when_safe(std::uint32_t, std::uint32_t) {
    zota_request_rebuild();
}

} // namespace

void zota_backend_watch_ports() {
    zota_os_set_port_change_handler(rebuild_when_safe);
}

std::uint32_t refresh_zota_hierarchy() {
    // A count that failed (esx.conf unreadable) is no change of ports.
    std::uint32_t changed = zota_os_refresh_nic_ports() == kZotaStatusPortsChanged ? 1 : 0;
    // The NIC device is opened per command; nobody sends one now.
    os_put_nic_port_instances(std::span(zota_glob.nic_port_instances));
    return changed;
}
