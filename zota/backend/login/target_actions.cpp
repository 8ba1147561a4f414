// Logout of a session, static targets and target portals added and deleted,
// and the session checks a deletion makes first.
#include "common/le.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/validators.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/devices.h"
#include "zota/os/wire/iscsi_wire.h"
#include "zota/os/wire/login_wire.h"

#include <string>

namespace {

namespace st = zota::status;
namespace w = zota::wire;
namespace le = zota::le;
using namespace zota::login;
using zota::walk::child;
using zota::walk::instances;

// Used when the port slot is empty.
constexpr const char* kDefaultPort = "3260";
// The number of times a logout command is sent before its failure is returned.
constexpr int kLogoutTries = 3;

// What a new target or portal is checked for: a portal address and a port
// (empty means 3260), both in their canonical form.
bool portal_slots(const zota_params& params, std::size_t address_slot, std::string& address,
                  std::string& port) {
    // The port slot is the one after the address slot. The port is rewritten in decimal ("03260"
    // becomes "3260"). The address is only validated, not rewritten. A port of "0" or "70000" is
    // refused.
    address = params[address_slot];
    const char* p = *params[address_slot + 1] ? params[address_slot + 1] : kDefaultPort;
    auto value = port_number(p);
    std::array<std::uint8_t, 4> ip{};
    if (!value || validateIPAddress(address, ip, kIpModeAny) != 1) return false;
    port = std::to_string(*value);
    return true;
}

// Returns "" when the names node is missing, the read fails or the name is empty. Callers treat ""
// as failure.
std::string initiator_name(zota_node* lhba) {
    zota_node* names = child(lhba, "InitiatoriSCSIName");
    if (names == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Failed to get the initiator iscsi node.\n",
               __func__);
        return {};
    }
    bool ok = false;
    std::string name = read_text(names, "InitiatoriSCSIName", &ok);
    if (!ok || name.empty()) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Failed to get InitiatoriSCSIName.\n", __func__);
        return {};
    }
    return name;
}

// The adapter's persistent entries of the sessions saved for a target (and
// one portal, or all): they go with the target, or it would come back at
// the adapter's next start.
void forget_saved_sessions(zota_node* target, const std::string& name,
                           const zota::files::Portal* only) {
    zota_node* lhba = zota::walk::ancestor(target, "LogicalHBA");
    zota::files::HbaNames hba;
    if (!zota::files::hba_names(lhba, hba)) return;
    std::vector<std::string> lines;
    zota::files::read_lines(zota::files::File::SavedTargets, lines);
    for (const std::string& l : lines) {
        if (!zota::files::belongs_to(l, hba)) continue;
        zota::files::TargetLine t = zota::files::parse_target_line(l);
        auto q = zota::files::parse_number(t.qualifier, 0xFFFF);
        if (!q || !same(t.target_name.c_str(), name.c_str())) continue;
        if (only && (!same(t.address.c_str(), only->address.c_str()) ||
                     !same_port(t.port.c_str(), only->port.c_str())))
            continue;
        delete_persistent(target, name.c_str(), t.address.c_str(), t.port.c_str(), *q,
                          t.initiator_name.c_str(), 1);
    }
}

// The target's lines for one portal (or every portal) out of the file.
std::uint32_t remove_lines(zota_node* target, const std::string& name, zota_node* portal) {
    zota_node* lhba = zota::walk::ancestor(target, "LogicalHBA");
    for (const zota::files::Portal& p : zota::files::target_portals(target)) {
        if (portal != nullptr && p.node != portal) continue;
        auto port = port_number(p.port.c_str());
        if (!port) continue;
        if (std::uint32_t s = remove_target_from_file(lhba, name.c_str(), p.address.c_str(), *port);
            s != 0)
            return keep_or_fail(s, st::kFailed);
    }
    return 0;
}

// A new portal's line, persistent session and the logical HBA's session
// reload, as AddTarget and AddTargetPortal both make them. A new target takes
// the logical HBA's options; a further portal's line carries the target's
// own, which stay as they are.
std::uint32_t save_new_portal(zota_node* lhba, zota_node* target, const std::string& name,
                              const std::string& address, const std::string& port,
                              const std::string& initiator, const char* boot, bool new_target) {
    auto p = port_number(port.c_str());
    if (std::uint32_t s =
            new_target
                ? add_target_into_file(lhba, target, name.c_str(), address.c_str(), *p, nullptr)
                : add_portal_into_file(lhba, target, name.c_str(), address.c_str(), *p);
        s != 0)
        return keep_or_fail(s, st::kFailed);
    std::uint32_t q = generate_isid_qualifier(name.c_str(), initiator.c_str());
    if (make_session_persistent(target, address.c_str(), port.c_str(), q, nullptr, boot,
                                initiator.c_str(), nullptr) != 0)
        return keep_or_fail(st::kFailed, st::kFailed);
    get_all_sessions(lhba, zota_cmd_addr_of(lhba), lhba);
    signature(lhba);
    zota_clear_last_status();
    return 0;
}

} // namespace

// In mode 1, only sessions whose first connection reaches the portal count. Any open session sets
// *logged_in and returns with nothing changed. Otherwise each closed or failed session loses its
// adapter boot flag and then its persistent entry and file line.
std::uint32_t ZOTA_check_session_status(zota_node* target, bool* logged_in, zota_node* portal,
                                        std::uint32_t mode) {
    if (target == nullptr || logged_in == nullptr || (mode == 1 && portal == nullptr))
        return fail_with(st::kFailed);
    *logged_in = false;
    std::vector<zota_node*> affected;
    for (zota_node* s : instances(target, "Session")) {
        if (mode == 1) {
            std::string a, p;
            destination(s, a, p);
            if (!same(a.c_str(), text_of(portal, "TargetIPAddress").c_str()) ||
                !same_port(p.c_str(), text_of(portal, "TargetPortNumber").c_str()))
                continue;
        }
        if (!closed_or_failed(s)) {
            *logged_in = true;
            return 0; // decided before anything is touched
        }
        affected.push_back(s);
    }
    std::string name = text_of(target, "TargetISCSIName");
    for (zota_node* s : affected) {
        // The boot flag as the adapter holds it; a session the adapter no
        // longer has has none left to clear.
        std::uint32_t flags = 0;
        std::uint32_t r = ZOTA_get_session_params(s, &flags);
        // A session the adapter no longer has keeps flags at 0 and goes straight to deletion.
        if (r != 0 && r != st::kSessionGone) return keep_or_fail(r, st::kFailed);
        if (r == 0 && (flags & w::kSsnFlagBoot) != 0 && set_session_boot_flag(s, flags, false) != 0)
            return keep_or_fail(st::kFailed, st::kFailed);
        std::string a, p;
        auto q = parse_isid_qualifier(text_of(s, "ISIDQualifier"));
        // Sessions without a destination or qualifier keep their persistent entry. The deletion
        // status below is ignored.
        if (!destination(s, a, p) || !q) continue;
        delete_persistent(target, name.c_str(), a.c_str(), p.c_str(), *q,
                          text_of(s, "SessionInitiatorName").c_str(), 0);
    }
    return 0;
}

// An empty slot 0 selects the first session's number. Everything the persistent deletion needs is
// read before the session node is deleted further down.
std::uint32_t do_Logout(zota_node* target, zota_node*, zota_params& params) {
    std::vector<zota_node*> sessions = instances(target, "Session");
    if (*params[0] == '\0') {
        if (sessions.empty()) return fail_with(st::kNoActiveSessions);
        put_slot(params, 0, std::to_string(zota::walk::instance_number(sessions.front())),
                 kParamBytes);
    }
    zota_node* session = numbered(target, "Session", params);
    if (session == nullptr) return fail_with(st::kInvalidInstance);
    std::uint32_t flags = 0;
    // An open boot session makes this fail with kActiveBootSession, so such a session is not
    // logged out.
    std::uint32_t s = ZOTA_is_boot_target(session, &flags);
    if (s != 0 && s != st::kSessionGone) return keep_or_fail(s, st::kFailed);
    // A session that is not open may still be flagged for boot in the
    // adapter (this process may never have read it): the flag goes first.
    if (s == 0 && (flags & w::kSsnFlagBoot) != 0 &&
        set_session_boot_flag(session, flags, false) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Failed to set iSCSIBoot property.\n", __func__);
        return keep_or_fail(st::kFailed, st::kBootTargetNotSet);
    }

    std::string name = text_of(target, "TargetISCSIName");
    bool ok = true;
    std::string persistent = read_text(session, "Persistent", &ok);
    std::string address, port;
    auto q = parse_isid_qualifier(text_of(session, "ISIDQualifier"));
    std::string initiator = text_of(session, "SessionInitiatorName");
    const zota_session_record* rec = session_record(session);
    if (name.empty() || !destination(session, address, port) || !q || initiator.empty() ||
        rec == nullptr)
        return fail_with(st::kFailed);
    std::uint32_t handle = rec->handle;

    // A device that cannot be prepared is only logged, and the logout goes ahead.
    for (zota_node* lun : instances(target, "LUN")) {
        if (os_prepare_device_for_removal() != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
                   "%s: could not safely remove device for vendor:%s model:%s\n", __func__,
                   text_of(lun, "DeviceVendorName").c_str(),
                   text_of(lun, "DeviceModelNumber").c_str());
    }
    std::vector<std::uint8_t> request(w::kLogoutBytes, 0);
    const zota_cmd_addr a = zota_cmd_addr_of(target);
    // The loop stops at the first success, and s keeps the last try's status.
    for (int i = 0; i < kLogoutTries; ++i) {
        le::put_u32(request, w::kLogoutHandle, handle);
        s = ioctl_logout_target(a.port, request, a.domain, a.port_number);
        if (s == 0) break;
    }
    // A failed logout leaves the session as it was, its boot flag included.
    if (s != 0) return keep_or_fail(s, st::kFailed);
    if (zota_node* cxn = first_connection(session)) delete_node(cxn);
    delete_node(session);
    zota_clear_last_status();
    bool changed = false;
    // A LUN refresh that returns kLunInfo leaves a note in the last status, but the logout still
    // succeeds.
    if (get_all_luns(target, &changed) == st::kLunInfo)
        zota_set_last_status(st::kLunInfo,
                             "Logout succeeded but could not get LUN info for some sessions.");
    // Persistent came from the handler or, when that read failed, from the cache. Only "True" in
    // any case deletes the entry and the line.
    if (same(persistent.c_str(), "True") &&
        delete_persistent(target, name.c_str(), address.c_str(), port.c_str(), *q,
                          initiator.c_str(), 0) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:delete_persistent failed\n", __func__);
        signature(target);
        return keep_or_fail(st::kFailed, st::kDeletePersistence);
    }
    signature(target);
    return 0;
}

// Uses slot 0 for the name, 1 for the address, 2 for the port and 3 for boot. The port slot is
// rewritten in canonical form before the other checks. A failed name check returns
// kInvalidIscsiName without recording it. If the portal cannot be made, the target node is
// deleted.
std::uint32_t do_AddTarget(zota_node* lhba, zota_node* action, zota_params& params) {
    std::string address, port;
    if (!portal_slots(params, 1, address, port))
        return fail_with(st::kBadValue, "Invalid IP address or port number.");
    put_slot(params, 2, port, kParamBytes);
    std::string initiator = initiator_name(lhba);
    if (initiator.empty()) return keep_or_fail(st::kFailed, st::kFailed);
    char name[kValueBytes] = {};
    if (validateISCSIName(params[0], name) != 0) return st::kInvalidIscsiName;
    if (find_target(lhba, name) != nullptr) return fail_with(st::kDuplicateTarget);
    zota_node* target = setup_target(lhba, name, lhba, action, &params, false);
    if (target == nullptr) return keep_or_fail(st::kFailed, st::kFailed);
    if (setup_portal(target, address.c_str(), port.c_str(), "0") == nullptr) {
        delete_node(target);
        return keep_or_fail(st::kFailed, st::kFailed);
    }
    const char* boot = same(params[3], "True") ? "True" : "False";
    // A target whose persistence could not be made stays, as does its line.
    return save_new_portal(lhba, target, name, address, port, initiator, boot, true);
}

// The portal is a duplicate when its address matches without regard to case and its port matches
// by number. A further portal is never made the boot target.
std::uint32_t do_AddTargetPortal(zota_node* target, zota_node*, zota_params& params) {
    std::string address, port;
    if (!portal_slots(params, 0, address, port))
        return fail_with(st::kBadValue, "Invalid IP address or port number.");
    put_slot(params, 1, port, kParamBytes);
    zota_node* lhba = zota::walk::ancestor(target, "LogicalHBA");
    std::string name = text_of(target, "TargetISCSIName");
    std::string initiator = initiator_name(lhba);
    if (name.empty() || initiator.empty()) return keep_or_fail(st::kFailed, st::kFailed);
    for (const zota::files::Portal& p : zota::files::target_portals(target))
        if (same(p.address.c_str(), address.c_str()) && same_port(p.port.c_str(), port.c_str()))
            return fail_with(st::kPortalExists);
    if (setup_portal(target, address.c_str(), port.c_str(), "0") == nullptr)
        return keep_or_fail(st::kFailed, st::kFailed);
    return save_new_portal(lhba, target, name, address, port, initiator, "False", false);
}

// The session check also clears the persistence of closed sessions. Adapter entries then go before
// the file lines and the node. A failure while removing lines leaves the node in place.
std::uint32_t do_DeleteTarget(zota_node* lhba, zota_node*, zota_params& params) {
    zota_node* target = numbered(lhba, "Target", params);
    if (target == nullptr) return fail_with(st::kInvalidInstance);
    bool logged_in = false;
    if (std::uint32_t s = ZOTA_check_session_status(target, &logged_in, nullptr, 0); s != 0)
        return s;
    if (logged_in) return fail_with(st::kSessionLoggedIn);
    std::string name = text_of(target, "TargetISCSIName");
    forget_saved_sessions(target, name, nullptr);
    if (std::uint32_t s = remove_lines(target, name, nullptr); s != 0) return s;
    delete_node(target);
    signature(lhba);
    zota_clear_last_status();
    return 0;
}

// The portal's address and port are taken from the cache before its node is deleted, since
// forget_saved_sessions matches lines against them.
std::uint32_t do_DeleteTargetPortal(zota_node* target, zota_node*, zota_params& params) {
    zota_node* portal = numbered(target, "TargetPortal", params);
    if (portal == nullptr) return fail_with(st::kInvalidInstance);
    bool logged_in = false;
    if (std::uint32_t s = ZOTA_check_session_status(target, &logged_in, portal, 1); s != 0)
        return s;
    if (logged_in) return fail_with(st::kSessionLoggedIn);
    std::string name = text_of(target, "TargetISCSIName");
    zota::files::Portal p = {portal, text_of(portal, "TargetIPAddress"),
                             text_of(portal, "TargetPortNumber")};
    forget_saved_sessions(target, name, &p);
    if (std::uint32_t s = remove_lines(target, name, portal); s != 0) return s;
    delete_node(portal);
    signature(target);
    zota_clear_last_status();
    return 0;
}

// Returns kFailed without recording it when there are no sessions. Open sessions are skipped. Each
// session's node is deleted before make_session_persistent, which would otherwise find its own
// qualifier taken.
std::uint32_t ZOTA_update_session_authentication(zota_node* target) {
    std::vector<zota_node*> sessions = instances(target, "Session");
    if (sessions.empty()) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO,
               "%s:There are no session to update the authentication details.\n", __func__);
        return st::kFailed;
    }
    std::string name = text_of(target, "TargetISCSIName");
    // Read before any session node goes: the target's timeout is its first
    // session's.
    bool ok = false;
    // A failed read stops everything before any session is touched.
    const std::string eto = read_text(target, "ETO", &ok);
    if (!ok) return keep_or_fail(st::kFailed, st::kFailed);
    for (zota_node* s : sessions) {
        if (!closed_or_failed(s)) continue;
        // The entry is made again with the boot flag the adapter holds, not
        // the one this process last saw (or never read).
        const std::string boot = read_text(s, "iSCSIBoot", &ok);
        if (!ok) return keep_or_fail(st::kFailed, st::kFailed);
        auto q = parse_isid_qualifier(text_of(s, "ISIDQualifier"));
        std::string initiator = text_of(s, "SessionInitiatorName");
        std::string address, port;
        if (!q || !destination(s, address, port)) return fail_with(st::kFailed);
        // The session's line already holds the new options: only the
        // adapter's entry is made again.
        delete_persistent(target, name.c_str(), address.c_str(), port.c_str(), *q,
                          initiator.c_str(), 1);
        if (zota_node* cxn = first_connection(s)) delete_node(cxn);
        delete_node(s);
        // The session comes back with its old qualifier, address, port and initiator, the boot
        // value read from its handler, and the target's ETO. The options come from
        // TargetLoginOptions.
        if (make_session_persistent(target, address.c_str(), port.c_str(), *q, nullptr,
                                    boot.c_str(), initiator.c_str(), eto.c_str()) != 0)
            return keep_or_fail(st::kFailed, st::kFailed);
    }
    return 0;
}
