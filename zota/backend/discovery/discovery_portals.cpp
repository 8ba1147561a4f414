// SendTargets portals added and deleted, discovery through one portal or
// all of them, and the refresh of a logical HBA's targets.
#include "zota/backend/discovery/discovery.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login_options.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/replay.h"
#include "zota/backend/shared/validators.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/schema/builders.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

namespace st = zota::status;
namespace w = zota::wire;
using namespace zota::login;
using zota::walk::child;
using zota::walk::instances;

constexpr std::size_t kMaxAddressChars = 15;
constexpr std::size_t kMacQueryBytes = 72;

// Discovery and its portals need the logical HBA's iSCSI turned on.
bool enabled(zota_node* lhba) {
    // Only the text "False" disables; empty or any other text counts as enabled.
    return !same(text_of(lhba, "Enabled").c_str(), "False");
}

std::uint32_t not_enabled() {
    return fail_with(st::kIscsiNotEnabled);
}

// "%02x-%02x-%02x-%02x-%02x-%02x" of the initiator function's MAC address.
std::uint32_t initiator_mac(zota_node* node, std::string& mac) {
    // The two selector bytes are set before the query is sent; the address is read from
    // kMacQueryAddress after it returns.
    std::array<std::uint8_t, kMacQueryBytes> query{};
    query[w::kMacQuerySelect0] = 0;
    query[w::kMacQuerySelect1] = 1;
    const zota_cmd_addr a = zota_cmd_addr_of(node);
    if (std::uint32_t s =
            ioctl_get_mac_query(a.port, query, a.domain, a.port_number, w::kProtocolIscsi);
        s != 0)
        return keep_or_fail(s, st::kFailed);
    const std::uint8_t* m = query.data() + w::kMacQueryAddress;
    // 17 characters for six two-digit bytes with five dashes, plus the terminating null.
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    mac = text;
    return 0;
}

} // namespace

// params[0] is the portal's address and params[1] its port. A portal already in the tree or in the
// host file is refused. The initiator MAC is read before the node is made, so a failed query
// creates nothing.
std::uint32_t do_AddSendTargetPortal(zota_node* discovery, zota_node* action, zota_params& params) {
    zota_node* lhba = zota::walk::ancestor(discovery, "LogicalHBA");
    if (lhba == nullptr) return fail_with(st::kFailed);
    if (!enabled(lhba)) return not_enabled();
    std::string address = std::string(params[0]).substr(0, kMaxAddressChars);
    std::array<std::uint8_t, 4> ip{};
    auto port = port_number(params[1]);
    if (!port || validateIPAddress(address, ip, kIpModeHost) != 1)
        return fail_with(st::kInvalidValue);
    // The trimmed address and parsed port are written back before initialize_SendTargetPortal,
    // which is given the parameters.
    put_slot(params, 0, address, kMaxAddressChars);
    put_slot(params, 1, std::to_string(*port), kParamBytes);
    if (check_for_stp_in_ZOTA(discovery, address.c_str(), *port) ||
        check_for_duplicate_stp_in_file(lhba, address.c_str(), *port))
        return fail_with(st::kSendTargetPortalExists);

    std::string mac;
    if (std::uint32_t s = initiator_mac(discovery, mac); s != 0) return s;
    zota_node* stp = initialize_SendTargetPortal(discovery, discovery, action, &params);
    if (stp == nullptr) return fail_with(st::kFailed);
    set_prop_val(stp, "IPAddress", "%s", address.c_str());
    set_prop_val(stp, "PortNumber", "%u", *port);
    set_prop_val(stp, "PortMacAddress", "%s", mac.c_str());
    // The new portal starts with a copy of the logical HBA's initiator login options.
    std::uint32_t s = copy_login_options(child(stp, "SendTargetPortalLoginOptions"),
                                         child(lhba, "InitiatorLoginOptions"), 0);
    if (s == 0) s = add_stp_into_file(stp);
    if (s == 0) s = backend_chap_persistence(nullptr, stp, nullptr);
    // Any failure after the node was made removes the node, so the tree keeps no portal whose
    // setup failed.
    if (s != 0) {
        delete_node(stp);
        return keep_or_fail(s, st::kFailed);
    }
    signature(discovery);
    zota_clear_last_status();
    return 0;
}

std::uint32_t do_DeleteSendTargetPortal(zota_node* discovery, zota_node*, zota_params& params) {
    zota_node* stp = numbered(discovery, "SendTargetPortal", params);
    if (stp == nullptr) return fail_with(st::kInvalidInstance);
    // The file entry is removed first; when that fails, the node stays in the tree.
    if (std::uint32_t s = delete_STP_FromFile(stp); s != 0) return keep_or_fail(s, st::kFailed);
    delete_node(stp);
    signature(discovery);
    zota_clear_last_status();
    return 0;
}

// params[0] names one target; empty asks for every target the portal offers.
std::uint32_t do_DiscoverTargets(zota_node* stp, zota_node* action, zota_params& params) {
    zota_node* lhba = zota::walk::ancestor(stp, "LogicalHBA");
    if (lhba == nullptr) return fail_with(st::kFailed);
    if (!enabled(lhba)) return not_enabled();
    zota_clear_last_status();
    zota_discovery_tally tally;
    if (std::uint32_t s = discover_targets(stp, action, params[0], &tally); s != 0) return s;
    signature(stp);
    // Success says what it did; the targets left out are in the log, with why.
    char text[kLastStatusBytes];
    // For example, a reply that offered 5 targets, of which 3 are now in the tree, gives "3 of 5
    // targets added."
    std::snprintf(text, sizeof text, "%zu of %zu targets added.", tally.added, tally.offered);
    zota_set_last_status(0, text);
    return 0;
}

// Order: firmware targets, discovery through each SendTargets portal, sessions, LUNs, then the
// saved target file. When the firmware targets fail to load, portal discovery, sessions and LUNs
// are skipped, but the file steps and the extended timeout refresh still run.
std::uint32_t refresh_targets(zota_node* lhba, const char* target_name) {
    const zota_cmd_addr a = zota_cmd_addr_of(lhba);
    bool ok = get_all_targets(lhba, a, true) == 0;
    std::size_t portals = 0, failed = 0;
    if (ok) {
        for (zota_node* stp : instances(child(lhba, "Discovery"), "SendTargetPortal")) {
            ++portals;
            zota_node* action = internal_get_node(stp, "DiscoverTargets", NODE_ACTION);
            // A portal's failure is counted and the loop goes on with the next portal.
            if (discover_targets(stp, action, target_name) != 0) ++failed;
        }
        ok = get_all_sessions(lhba, a, lhba) == 0;
        for (zota_node* target : instances(lhba, "Target")) {
            bool changed = false;
            std::uint32_t s = get_all_luns(target, &changed);
            // A target without a session (kNoSession) is not a failure of the LUN reload.
            ok = ok && (s == 0 || s == st::kNoSession);
        }
    }
    // The call stands left of ok, so the file steps run even after an earlier step failed.
    ok = add_target_from_file(lhba) == 0 && ok;
    ok = sync_targets_with_file(lhba) == 0 && ok;
    refresh_eto(lhba);
    // A failed step outranks failed portals: with 2 of 5 portals failing and every step
    // succeeding, the result is kSomePortalsFailed with "2 out of 5 ...".
    if (!ok) return keep_or_fail(st::kFailed, st::kFailed);
    if (failed != 0) {
        char text[kValueBytes];
        std::snprintf(text, sizeof text,
                      "%zu out of %zu SendTargetsPortals are failed to discover targets.", failed,
                      portals);
        return fail_because(st::kSomePortalsFailed, text);
    }
    return 0;
}

std::uint32_t do_RefreshAvailableTargets(zota_node* discovery, zota_node*, zota_params&) {
    zota_node* lhba = zota::walk::ancestor(discovery, "LogicalHBA");
    if (lhba == nullptr) return fail_with(st::kFailed);
    if (!enabled(lhba)) return not_enabled();
    zota_clear_last_status();
    // A null target name refreshes every target of the logical HBA.
    if (std::uint32_t s = refresh_targets(lhba, nullptr); s != 0) return s;
    signature(discovery);
    return 0;
}
