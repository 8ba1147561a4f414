// The SendTargets discovery session: a login to the portal with the
// portal's login options, the SendTargets request, and the targets and
// portals its reply names.
#include "common/le.h"
#include "zota/backend/discovery/discovery.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login_options.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/validators.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/wire/discovery_wire.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

namespace {

namespace st = zota::status;
namespace w = zota::wire;
namespace le = zota::le;
using namespace zota::login;
using zota::walk::child;

constexpr std::size_t kMaxAliasChars = w::kIscsiAliasBytes - 1;

// Every discovery login takes the next ISID qualifier, so two discovery
// sessions never share an ISID.
std::atomic<std::uint16_t> discovery_qualifier{0};

// The discovery login: the attempts the portal's CHAP and digest levels call
// for. 0 with the reply in *reply, or the driver's status with its message.
std::uint32_t discovery_login(zota_node* stp, zota::login::LoginRequest& r,
                              std::vector<std::uint8_t>& reply) {
    zota_node* options = child(stp, "SendTargetPortalLoginOptions");
    zota_node* auth = child(options, "Authentication");
    if (auth == nullptr) return fail_with(st::kFailed);
    // Saved options that were not applied would log in with the defaults,
    // without the authentication the portal's line asks for.
    if (const std::string* why = zota::files::saved_options_fault(options)) {
        const std::string message =
            *why + "; set the SendTargets portal's login options again before discovering.";
        return fail_with(st::kBadValue, message.c_str());
    }
    const std::vector<Attempt> plan = login_attempts(read_text(auth, "CHAPParam", nullptr),
                                                     read_text(options, "HeaderParam", nullptr),
                                                     read_text(options, "DataParam", nullptr));
    const zota_cmd_addr a = zota_cmd_addr_of(stp);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        LoginBlock block = get_default_login_options();
        if (std::uint32_t s = update_chap_details(options, block, plan[i].chap ? 1 : 0); s != 0)
            return s;
        update_header_digest_details(options, block, plan[i].header_digest ? 1 : 0);
        update_data_digest_details(options, block, plan[i].data_digest ? 1 : 0);
        r.options = block;
        r.qualifier = discovery_qualifier.fetch_add(1);
        reply = build_login_request(r, w::kLoginFlagsDiscovery);
        std::uint32_t s = ioctl_login_target(a.port, reply, a.domain, a.port_number);
        if (s == 0) return 0;
        if (s != st::kAuthenticationFailure && s != st::kDigestMismatch) return fail_with(s);
        if (i + 1 == plan.size()) return fail_with(s);
    }
    return fail_with(st::kSendTargetsFailed);
}

// The SendTargets request and its reply, read within the size the firmware
// reports for it. A command that failed leaves nothing to read.
std::uint32_t send_targets(zota_node* stp, std::uint32_t handle, const std::string& key,
                           std::vector<std::uint8_t>& reply, std::size_t& length) {
    const zota_cmd_addr a = zota_cmd_addr_of(stp);
    // The answer comes back in the request's buffer: each command gets a
    // request of its own.
    auto request = [&](std::size_t bytes) {
        std::vector<std::uint8_t> r(bytes, 0);
        le::put_u32(r, w::kStReqHandle, handle);
        le::put_u32(r, w::kStReqOne, w::kStReqOneValue);
        le::put_text(r, w::kStReqKey, w::kStReqKeyBytes, key);
        return r;
    };
    std::vector<std::uint8_t> query = request(w::kStReqBytes);
    std::uint16_t size = 0;
    std::uint32_t s =
        ioctl_get_sendtargetsresponsesize(a.port, query, &size, a.domain, a.port_number);
    if (s != 0 || size < w::kStEntries) return s != 0 ? s : st::kSendTargetsFailed;
    reply = request(w::kStReplyBytes);
    s = ioctl_sendtargets(a.port, reply, static_cast<std::uint32_t>(reply.size()), a.domain,
                          a.port_number);
    length = std::min<std::size_t>(size, reply.size());
    return s;
}

void log_out(zota_node* stp, std::uint32_t handle, std::uint32_t& status) {
    std::vector<std::uint8_t> request(w::kLogoutBytes, 0);
    le::put_u32(request, w::kLogoutHandle, handle);
    const zota_cmd_addr a = zota_cmd_addr_of(stp);
    std::uint32_t s = ioctl_logout_target(a.port, request, a.domain, a.port_number);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: discovery session 0x%x not logged out\n",
               __func__, handle);
        if (status == 0) status = fail_with(s);
    }
}

// A new address of a target the logical HBA has: a portal with the entry's
// group tag, and a saved line with the target's own options.
std::uint32_t add_missing_portals(zota_node* lhba, zota_node* target,
                                  const zota::discovery::Target& t, bool known, zota_node* stp) {
    const std::string name = text_of(target, "TargetISCSIName");
    for (const zota::discovery::Address& addr : t.addresses) {
        const std::string port = std::to_string(addr.port);
        if (find_target_portal(target, addr.address.c_str(), port.c_str()) != nullptr) continue;
        // The target keeps the portals that fit; the others are not shown,
        // and so not saved either.
        if (zota::walk::full(target, "TargetPortal")) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING,
                   "%s: portal %s:%s of target %s not shown: the target holds no more portals\n",
                   __func__, addr.address.c_str(), port.c_str(), name.c_str());
            continue;
        }
        if (addr.port == 0 || setup_portal(target, addr.address.c_str(), port.c_str(),
                                           std::to_string(addr.group_tag).c_str()) == nullptr)
            return keep_or_fail(st::kFailed, st::kFailed);
        std::uint32_t s = known ? add_portal_into_file(lhba, target, name.c_str(),
                                                       addr.address.c_str(), addr.port)
                                : add_target_into_file(lhba, target, name.c_str(),
                                                       addr.address.c_str(), addr.port, stp);
        if (s != 0) return keep_or_fail(s, st::kFailed);
    }
    return 0;
}

} // namespace

std::uint32_t BuildTargetInfoList(const std::vector<zota::discovery::Target>& reply,
                                  zota_node* lhba, zota_node* stp, zota_node* action,
                                  const char* target_name, zota_discovery_tally* tally) {
    std::size_t added = 0;
    for (const zota::discovery::Target& t : reply) {
        if (zota_node* known = find_target(lhba, t.name.c_str())) {
            if (add_missing_portals(lhba, known, t, true, stp) != 0) return st::kFailed;
            ++added;
            continue;
        }
        zota_params params = {};
        put_slot(params, 0, target_name ? target_name : "", kParamBytes);
        // Why a target is left out goes to the log; the status it recorded
        // is not the discovery's.
        std::uint32_t kept_code = 0;
        char kept[kLastStatusBytes] = {};
        zota_get_last_status(&kept_code, kept);
        zota_clear_last_status();
        zota_node* target = setup_target(lhba, t.name.c_str(), stp, action, &params, true);
        if (target == nullptr || add_missing_portals(lhba, target, t, false, stp) != 0) {
            std::uint32_t code = 0;
            char why[kLastStatusBytes] = {};
            zota_get_last_status(&code, why);
            // A target whose first portals were made is kept with them: their
            // lines are saved already, and a deleted target would leave them
            // naming a target the tree does not show.
            const bool kept_target =
                target != nullptr && !zota::walk::instances(target, "TargetPortal").empty();
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: target %s %s: %s\n", __func__, t.name.c_str(),
                   kept_target ? "added without all its portals" : "not added",
                   why[0] ? why : "it could not be made");
            if (target != nullptr && !kept_target) delete_node(target);
            zota_set_last_status(kept_code, kept);
            if (kept_target) ++added;
            continue;
        }
        zota_set_last_status(kept_code, kept);
        ++added;
    }
    if (added != reply.size())
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "Only %zu of %zu targets added.\n", added,
               reply.size());
    if (tally != nullptr) {
        tally->offered += reply.size();
        tally->added += added;
    }
    return 0;
}

std::uint32_t discover_targets(zota_node* stp, zota_node* action, const char* target_name,
                               zota_discovery_tally* tally) {
    zota_node* lhba = zota::walk::ancestor(stp, "LogicalHBA");
    zota_node* names = child(lhba, "InitiatoriSCSIName");
    if (names == nullptr) return fail_with(st::kFailed);
    std::string key = "SendTargets=All";
    char normalised[kValueBytes] = {};
    const bool one = target_name != nullptr && *target_name != '\0';
    if (one) {
        if (validateISCSIName(target_name, normalised) != 0) return st::kInvalidIscsiName;
        key = std::string("SendTargets=") + normalised;
    }

    LoginRequest r;
    r.target_name = w::kDiscoveryTargetName;
    bool ok = true;
    r.initiator_name = read_text(names, "InitiatoriSCSIName", &ok);
    r.alias = read_text(names, "InitiatorAlias", nullptr).substr(0, kMaxAliasChars);
    auto port = port_number(text_of(stp, "PortNumber").c_str());
    if (!ok || !port || validateIPAddress(text_of(stp, "IPAddress"), r.address, kIpModeAny) != 1)
        return keep_or_fail(st::kFailed, st::kFailed);
    r.port = *port;
    r.eto = w::kLoginNoEto;

    std::vector<std::uint8_t> login;
    if (std::uint32_t s = discovery_login(stp, r, login); s != 0) return s;
    // Only a session the login opened has a handle worth logging out: any
    // other word there could name a session of the initiator's.
    if ((le::u32(login, w::kLoginRepStatus) & w::kLoginRepOpen) == 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: the discovery session did not open\n", __func__);
        return fail_with(st::kSendTargetsFailed);
    }
    const std::uint32_t handle = le::u32(login, w::kLoginRepHandle);

    std::vector<std::uint8_t> reply;
    std::size_t length = 0;
    std::uint32_t s = send_targets(stp, handle, key, reply, length);
    std::uint32_t status = 0;
    if (s == 0 || s == st::kInsufficientBuffer) {
        auto targets = zota::discovery::parse_sendtargets_reply(
            std::span<const std::uint8_t>(reply.data(), length));
        if (!targets) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
                   "%s: the SendTargets reply does not hold what it counts\n", __func__);
            status = fail_with(st::kSendTargetsFailed);
        } else {
            status =
                BuildTargetInfoList(*targets, lhba, stp, action, one ? normalised : nullptr, tally);
        }
    } else {
        status = fail_with(st::kSendTargetsFailed);
    }
    log_out(stp, handle, status);
    return status;
}
