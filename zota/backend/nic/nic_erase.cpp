// Configuration erase: a NIC function's region, a physical port's port and
// discovery region, and the whole adapter, which checks everything that
// could refuse it before it erases anything.
#include "common/le.h"
#include "zota/backend/adapter/port_function.h"
#include "zota/backend/iscsi/iscsi_erase.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/hierarchy.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/handlers.h"

#include <array>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
namespace ns = zota::nic_status;

namespace {

bool refuse_on_vf() {
    if (vm_flag != 1) return false;
    zota_set_last_status(ns::kVirtualFunction, nullptr);
    return true;
}

void log_address(const char* who, std::uint32_t port, std::uint32_t domain,
                 std::uint32_t port_number) {
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:kx_port_number = %d domainid = %d phba_port = %d\n",
           who, static_cast<int>(port), static_cast<int>(domain), static_cast<int>(port_number));
}

std::uint32_t do_EraseNICConfiguration(zota_node* nic, zota_node*, zota_params&) {
    if (refuse_on_vf()) return st::kFailed;
    const std::uint32_t s = ZOTA_EraseNICConfiguration(nic);
    return s == ns::kRebootNow ? st::kOk : s;
}

std::uint32_t do_ErasePortandDiscoveryConfiguration(zota_node* group, zota_node*, zota_params&) {
    if (refuse_on_vf()) return st::kFailed;
    zota_port_function f;
    if (!zota_node_port_function(group, f)) return fail_because(ns::kErasePortFailed);
    log_address(__func__, f.port, f.domain, f.port_number);
    const std::uint32_t s =
        zota_erase_region(f.port, f.port_number, f.protocol, wire::kRegionPortDiscovery);
    zota_set_last_status(s == 0 ? ns::kErased : ns::kErasePortFailed, nullptr);
    return s;
}

// Everything that would stop the adapter's erase part of the way through,
// checked before the first region goes: whatever would refuse the erase of
// an iSCSI port (a session, in the tree or only in the firmware), a port no
// function carries, an action node missing.
bool erase_can_run(zota_node* adapter) {
    for (zota_node* port : zota::walk::instances(adapter, "iSCSIPhysicalHBA")) {
        if (internal_get_node(port, "EraseConfiguration", NODE_ACTION) == nullptr) return false;
        if (zota_iscsi_erase_ready(port) != 0) return false;
    }
    for (zota_node* port : zota::walk::instances(adapter, "PortDiscoveryAndConfiguration")) {
        zota_port_function f;
        if (!zota_node_port_function(port, f)) {
            zota_set_last_status(ns::kErasePortFailed, nullptr);
            return false;
        }
    }
    return true;
}

std::uint32_t do_EraseAllConfiguration(zota_node* adapter, zota_node*, zota_params&) {
    if (refuse_on_vf() || !erase_can_run(adapter)) return st::kFailed;
    // The iSCSI erase is the iSCSI side's action; it answers for itself.
    zota_action_handler iscsi_erase = zota_find_action_handler("do_EraseConfiguration");
    for (zota_node* port : zota::walk::instances(adapter, "iSCSIPhysicalHBA")) {
        zota_node* action = internal_get_node(port, "EraseConfiguration", NODE_ACTION);
        zota_params all{};
        if (iscsi_erase == nullptr || iscsi_erase(port, action, all) != 0) return st::kFailed;
    }
    for (zota_node* port : zota::walk::instances(adapter, "PortDiscoveryAndConfiguration")) {
        zota_params none{};
        if (do_ErasePortandDiscoveryConfiguration(port, nullptr, none) != 0) return st::kFailed;
    }
    // A NIC region that would not erase does not stop the others, but the
    // erase as a whole then did not happen and is not reported as done.
    std::uint32_t failed = 0;
    bool reboot_now = false;
    for (zota_node* nic : zota::walk::instances(adapter, "NICPhysicalHBA")) {
        const std::uint32_t s = ZOTA_EraseNICConfiguration(nic);
        if (s == ns::kRebootNow) {
            reboot_now = true;
            if (zota::walk::instance_number(nic) == 1) break;
            continue;
        }
        if (s != 0 && failed == 0) failed = s;
    }
    if (failed != 0) return fail_because(ns::kEraseNicFailed);
    // A region that asked for a reboot at once is what the user must hear,
    // not the plain "erased" of a region erased after it.
    if (reboot_now) zota_set_last_status(ns::kRebootImmediately, nullptr);
    return st::kOk;
}

} // namespace

std::uint32_t zota_erase_region(std::uint32_t port, std::uint32_t port_number,
                                std::uint32_t protocol, std::uint32_t region) {
    std::array<std::uint8_t, wire::kEraseBytes> request{};
    le::put_u32(request, wire::kEraseMarker, wire::kEraseMarkerValue);
    le::put_u32(request, wire::kEraseRegion, region);
    return ioctl_erase_ROM(port, request, 0, port_number, protocol);
}

std::uint32_t ZOTA_EraseNICConfiguration(zota_node* nic) {
    const std::uint32_t port = get_port_number(nic);
    const std::uint32_t port_number = get_phba_port_number(nic);
    log_address(__func__, port, 0, port_number);
    const std::uint32_t s =
        zota_erase_region(port, port_number, wire::kProtocolNic, wire::kRegionNic);
    if (s == 0) {
        zota_set_last_status(ns::kErased, nullptr);
        return st::kOk;
    }
    if (s == ns::kRebootNow) {
        zota_set_last_status(ns::kRebootImmediately, nullptr);
        return s;
    }
    zota_set_last_status(ns::kEraseNicFailed, nullptr);
    return s;
}

void zota_register_erase_handlers() {
    zota_register_action_handler("do_EraseNICConfiguration", do_EraseNICConfiguration);
    zota_register_action_handler("do_ErasePortandDiscoveryConfiguration",
                                 do_ErasePortandDiscoveryConfiguration);
    zota_register_action_handler("do_EraseAllConfiguration", do_EraseAllConfiguration);
}
