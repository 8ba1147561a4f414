// Enabling iSCSI on a logical HBA: everything the firmware knows about it,
// loaded into the hierarchy in one go.
#include "zota/backend/adapter/controller_attributes.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/replay.h"
#include "zota/backend/tcpip/tcpip.h"
#include "zota/core/debug_log.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/transport.h"

namespace {

namespace st = zota::status;
using zota::walk::child;
using zota::walk::instances;

} // namespace

std::uint32_t setup_iscsi(zota_node* lhba, const char* enabled) {
    zota_node* phba = lhba ? lhba->parent : nullptr;
    if (phba == nullptr || enabled == nullptr) return st::kFailed;
    set_prop_val(lhba, "Enabled", "%s", enabled);
    const zota_cmd_addr a = zota_cmd_addr_of(lhba);
    std::uint32_t s = get_cntr_attribs(a.port, a.port_number, a.domain, phba, 0, 1);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Error in get_cntr_attributes\n");
        return s;
    }
    zota_node* tcpip = child(child(phba, "Network"), "TCPIPConfiguration");
    if (tcpip == nullptr) return st::kFailed;
    get_all_interfaces(a.port, a.port_number, a.domain, tcpip);
    // What a replay of the hierarchy must redo to bring this state back.
    backend_special_persistance(lhba, phba);
    backend_chap_persistence(lhba, nullptr, nullptr);
    get_routeEntry_attribs(a.port, a.port_number, a.domain, child(tcpip, "RouteTable"));
    get_Arp_Entry_attribs(a.port, a.port_number, a.domain, child(tcpip, "ARPTable"));

    // Sessions and LUNs are loaded as far as they go, even when some target
    // could not be read: the targets that did load are shown with their
    // sessions. The target load's failure is still what this returns.
    const std::uint32_t targets = get_all_targets(lhba, a, false);
    if (targets == kZotaStatusPortsChanged) return targets;
    if (targets != 0) pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "%s: target load failed\n", __func__);
    // The target load's status is the one reported: the later steps only log.
    char kept[kLastStatusBytes] = {};
    std::uint32_t kept_code = 0;
    zota_get_last_status(&kept_code, kept);
    if (get_all_sessions(lhba, a, lhba) != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "%s: session load failed\n", __func__);
    for (zota_node* target : instances(lhba, "Target")) {
        bool changed = false;
        get_all_luns(target, &changed);
    }
    if (targets != 0) zota_set_last_status(kept_code, kept);
    return targets;
}
