// Group refresh handlers of targets, sessions, LUNs and the iSNS group, and
// the initiator name load.
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/transport.h"

#include <cstdio>

namespace {

namespace st = zota::status;
using namespace zota::iscsi;
using zota::walk::child;
using zota::walk::instances;

std::uint32_t refresh_session(zota_node* session) {
    const auto* rec = zota_record_as<zota_session_record>(session);
    if (rec == nullptr) return st::kFailed;
    zota_cmd_addr a = zota_cmd_addr_of(session);
    return get_session_attribs(rec->port, a.domain, a.port_number, session, 1);
}

// The host's SCSI layer keeps its own view of the target's devices; on the
// hosts served it rescans by itself, so there is nothing to ask.
void scan_from_os(zota_node*) {}

} // namespace

std::uint32_t group_Target(zota_node* target) {
    zota_node* lhba = target ? target->parent : nullptr;
    if (lhba == nullptr) return st::kFailed;
    // Each step keeps what it could not read again, and goes on: a failed
    // step is what the refresh reports (its status recorded), never a
    // reason to drop what the hierarchy shows.
    bool failed = false;
    std::uint32_t s = get_all_sessions(lhba, zota_cmd_addr_of(target), target);
    if (s == kZotaStatusPortsChanged) return st::kFailed;
    failed = s != 0;
    // Only a session the firmware says is gone goes; a read that failed for
    // any other reason says nothing about the session.
    std::vector<zota_node*> gone;
    for (zota_node* session : instances(target, "Session")) {
        s = refresh_session(session);
        if (s == st::kSessionGone)
            gone.push_back(session);
        else if (s != 0)
            failed = true;
    }
    for (zota_node* session : gone)
        delete_node(session);
    bool changed = false;
    s = get_all_luns(target, &changed);
    // A target without a session has no LUNs: an answer, not a failure.
    if (s != 0 && s != st::kNoSession) failed = true;
    if (changed) scan_from_os(target);
    if (failed) return st::kFailed;
    zota_clear_last_status(); // what was skipped or dropped on the way is no failure
    return 0;
}

std::uint32_t group_Session(zota_node* session) {
    const std::uint32_t s = refresh_session(session);
    if (s == st::kSessionGone) zota_set_last_status(s, nullptr);
    return s == 0 ? 0 : st::kFailed;
}

std::uint32_t group_LUN(zota_node* lun) {
    zota_node* target = lun ? lun->parent : nullptr;
    bool any = false;
    for (zota_node* session : instances(target, "Session"))
        any = refresh_session(session) == 0 || any;
    return any ? 0 : 1;
}

std::uint32_t group_iSNS(zota_node* isns) {
    zota_node* phba = isns ? isns->parent : nullptr;
    if (phba == nullptr) return 1;
    zota_cmd_addr a = zota_cmd_addr_of(isns);
    return get_all_isns(phba, a.port, a.domain, a.port_number, isns) == 0 ? 0 : 1;
}

std::uint32_t get_name_params(std::uint32_t port, std::uint32_t domain, std::uint32_t port_number,
                              zota_node* lhba, std::uint32_t /*mode*/) {
    zota_node* g = child(lhba, "InitiatoriSCSIName");
    if (g == nullptr) return st::kFailed;
    if (domain != 0) {
        // Only the first logical HBA has a name record; the others' names
        // live in the host's initiator name file.
        std::string name, alias;
        if (zota_read_initiator_name(lhba, name, alias) != 0) return st::kFailed;
        set_prop_val(g, "InitiatoriSCSIName", "%s", name.c_str());
        set_prop_val(g, "InitiatorAlias", "%s", alias.c_str());
        return 0;
    }
    std::vector<std::uint8_t> record;
    std::uint32_t s = read_initiator_name({port, domain, port_number}, record);
    if (s != 0) return s;
    std::optional<InitiatorName> n = parse_initiator_name(record);
    if (!n) return fail_because(st::kGetInitiatorName);
    set_prop_val(g, "InitiatoriSCSIName", "%s", n->name.c_str());
    set_prop_val(g, "InitiatorAlias", "%s", n->alias.c_str());
    return 0;
}

std::uint32_t get_initiator_name(zota_node* lhba, char* name) {
    zota_node* g = child(lhba, "InitiatoriSCSIName");
    if (g == nullptr || name == nullptr) return st::kFailed;
    return internal_get_property(g, "InitiatoriSCSIName", name);
}
