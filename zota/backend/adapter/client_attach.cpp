// A client that attaches to a running library: the hierarchy is brought in
// line with the adapters as they are now, and a client that leaves puts
// the ports back the way it found them.
#include "zota/backend/adapter/adapters.h"
#include "zota/backend/adapter/port_facts.h"
#include "zota/backend/backend.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/backend.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/lock.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/core/unread.h"
#include "zota/os/devices.h"
#include "zota/os/glob.h"
#include "zota/os/wire/driver_wire.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace wire = zota::wire;
namespace st = zota::status;

namespace {

// Adapters that keep changing while we look are not waited for forever.
constexpr int kMaxRebuilds = 8;
constexpr std::uint32_t kPhysicalPorts = 4;

bool same_hex(zota_node* port_node, const char* property, unsigned value) {
    char want[16];
    std::snprintf(want, sizeof want, "0x%x", value);
    const char* have = zota::walk::cached(zota::walk::child(port_node, "PCI"), property);
    return have != nullptr && ::strcasecmp(have, want) == 0;
}

std::vector<zota_node*> port_nodes(const char* kind) {
    std::vector<zota_node*> out;
    for (zota_node* adapter : zota::walk::instances(get_node(0), "Korvex"))
        for (zota_node* port : zota::walk::instances(adapter, kind))
            out.push_back(port);
    return out;
}

// Does the hierarchy still describe the adapters? Logs the first difference.
bool matches_hardware() {
    std::array<std::uint32_t, wire::kMaxPortInstances> probe;
    const std::uint32_t iscsi = os_get_port_instances(probe);
    os_put_port_instances(probe);
    if (iscsi != zota_glob.valid_hba) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "No driver Found\n");
        return false;
    }
    std::uint32_t nic = 0;
    const bool counted = os_count_nic_ports(zota_glob.nic_port_instances, &nic) == 0;
    os_put_nic_port_instances(zota_glob.nic_port_instances);
    // NIC functions that start-up could not list are rebuilt as soon as they
    // can be, whatever their number.
    if (counted && (nic != zota_glob.nic_valid_hba || zota_nic_unlisted())) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:There is change in NICPhysicalHBA.\n", __func__);
        return false;
    }
    for (zota_node* port : port_nodes("NICPhysicalHBA")) {
        const std::uint32_t p = get_port_number(port);
        if (p < 1 || p > zota_glob.nic_valid_hba) continue;
        std::uint32_t vfs = 0;
        if (ZOTA_Get_VF_Info(p, &vfs, 0, nullptr) == 0 && vfs != zota_glob.nic_lhba[p - 1]) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:There is change in NICLogicalHBA.\n",
                   __func__);
            return false;
        }
        const wire::PciLocation at = zota_glob.nic_port_pci[p - 1];
        if (counted && (!same_hex(port, "BusNumber", at.bus) ||
                        !same_hex(port, "FunctionNumber", at.function)))
            return false;
    }
    for (zota_node* port : port_nodes("iSCSIPhysicalHBA")) {
        if (zota_unread_reason(port) != nullptr) continue; // asked for below
        char bus[16], device[16], function[16];
        if (ZOTA_get_pci_bdf(get_port_number(port), bus, device, function, 1) != 0) continue;
        unsigned b = 0, f = 0;
        if (std::sscanf(bus, "%x", &b) != 1 || std::sscanf(function, "%x", &f) != 1) continue;
        if (!same_hex(port, "BusNumber", b) || !same_hex(port, "FunctionNumber", f)) return false;
    }
    // A port that could not be read at start-up and now can be.
    if (zota_unread_ports_readable()) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "%s: a port that could not be read now can be\n",
               __func__);
        return false;
    }
    return true;
}

// Runs one of a group's actions in place, as the library would for a client.
std::uint32_t run_action(zota_node* group, const char* name, zota_params& params) {
    zota_node* action = group ? internal_get_node(group, name, NODE_ACTION) : nullptr;
    const zota_action* a = zota_action_of(action);
    if (a == nullptr || a->handler == nullptr) return st::kFailed;
    return a->handler(group, action, params);
}

} // namespace

std::uint32_t backend_client_init(std::uint32_t mode) {
    if (mode > 1) return st::kOk;
    zota_lock_guard lock(zota_library_mutex());
    for (int rebuilds = 0; !matches_hardware(); ++rebuilds) {
        if (rebuilds == kMaxRebuilds) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: the adapters keep changing\n", __func__);
            return st::kFailed;
        }
        exit_hm();
        if (init_hm() != 0) return st::kFailed;
    }
    if (zota_glob.valid_hba == 0 && zota_glob.nic_valid_hba == 0)
        return fail_because(st::kNoController);
    for (zota_node* port : port_nodes("NICPhysicalHBA")) {
        ZOTA_update_nic_ifname(port, get_port_number(port));
        ZOTA_update_nic_port_number(port, get_port_number(port));
    }
    return st::kOk;
}

std::uint32_t backend_refresh_adapters() {
    // The library lock is held (the refresh is an entry point): nothing is
    // rebuilt under the caller, only asked for.
    if (!matches_hardware()) zota_request_rebuild();
    return st::kOk;
}

void backend_client_exit(std::uint32_t mode) {
    zota_lock_guard lock(zota_library_mutex());
    if (mode == 0) {
        for (zota_node* adapter : zota::walk::instances(get_node(0), "Korvex")) {
            for (zota_node* port :
                 zota::walk::instances(adapter, "PortDiscoveryAndConfiguration")) {
                char state[kValueBytes] = {};
                if (internal_get_property(port, "BeaconState", state) != 0 ||
                    std::strcmp(state, "Enabled") != 0)
                    continue;
                zota_params off{};
                std::snprintf(off[0], kParamBytes, "Disabled");
                run_action(port, "Beacon", off);
            }
            zota_node* diagnostics = zota::walk::child(adapter, "Diagnostics");
            for (std::uint32_t from = 0; diagnostics && from < kPhysicalPorts; ++from)
                for (std::uint32_t to = 0; to < kPhysicalPorts; ++to) {
                    zota_params ports{};
                    std::snprintf(ports[0], kParamBytes, "%u", from);
                    std::snprintf(ports[1], kParamBytes, "%u", to);
                    run_action(diagnostics, "ExitLoopBackMode", ports);
                }
        }
    }
    os_put_port_instances(zota_glob.port_instances);
    os_put_nic_port_instances(zota_glob.nic_port_instances);
}
