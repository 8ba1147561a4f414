// The Login action of a Target: the portal, initiator name and ISID
// qualifier chosen, then the attempts the CHAP and digest levels call for,
// each made persistent before it is sent and its persistence deleted again
// when it fails; on success the Session and Connection nodes.
#include "common/le.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/validators.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/wire/login_wire.h"

#include <cstring>

namespace {

namespace st = zota::status;
namespace w = zota::wire;
namespace le = zota::le;
using namespace zota::login;
using zota::walk::child;
using zota::walk::instances;

// At this many standing Session instances under the target, a new login is refused with
// kMaxSessions.
constexpr std::size_t kMaxSessionsPerTarget = 64;
// Addresses longer than this are refused. The limit also bounds what is written back into
// parameter slot 0.
constexpr std::size_t kMaxAddressChars = 15;
// One byte of the alias field is kept for the terminating NUL.
constexpr std::size_t kMaxAliasChars = w::kIscsiAliasBytes - 1;

// With both address and port empty, the portal with instance number 0 is chosen. Otherwise the
// result is the first portal whose address text matches exactly and whose port matches by
// same_port, or any port when port is empty. Null when no portal fits.
zota_node* choose_portal(zota_node* target, const char* address, const char* port) {
    std::vector<zota_node*> portals = instances(target, "TargetPortal");
    bool any = *address == '\0' && *port == '\0';
    for (zota_node* p : portals) {
        if (any) {
            if (zota::walk::instance_number(p) == 0) return p;
            continue;
        }
        // An exact string comparison, unlike the port check, which goes through same_port.
        if (text_of(p, "TargetIPAddress") != address) continue;
        if (*port == '\0' || same_port(text_of(p, "TargetPortNumber").c_str(), port)) return p;
    }
    return nullptr;
}

// The initiator name of an existing session to the same portal, if any.
std::string initiator_of_portal_sessions(zota_node* target, const std::string& address,
                                         const std::string& port) {
    // Sessions whose destination cannot be read, or that carry an empty initiator name, are passed
    // over. The first match in instance order wins.
    for (zota_node* s : instances(target, "Session")) {
        std::string a, p;
        if (destination(s, a, p) && same(a.c_str(), address.c_str()) &&
            same_port(p.c_str(), port.c_str())) {
            std::string name = text_of(s, "SessionInitiatorName");
            if (!name.empty()) return name;
        }
    }
    return {};
}

// The choices made for one login. The qualifier is filled by ZOTA_get_isid and may be replaced
// between failed attempts.
struct Login {
    zota_node* target;
    zota_node* action;
    std::string target_name, initiator, address, port, boot, tag;
    std::uint32_t qualifier = 0;
};

// Builds the nodes of a session the adapter has just opened. Null when a
// node cannot be made (the last status says why).
zota_node* build_session(const Login& l, zota_params& params, std::span<const std::uint8_t> reply) {
    const zota_cmd_addr a = zota_cmd_addr_of(l.target);
    std::span<const std::uint8_t> sess = reply.subspan(w::kLoginRepSessOpts, w::kSessOptsBytes);
    std::span<const std::uint8_t> conn = reply.subspan(w::kLoginRepConnOpts, w::kConnOptsBytes);
    // The session is made first and the connection hangs under it. If the connection cannot be
    // made, the session is deleted so no half-built hierarchy remains.
    zota_node* session = setup_session(l.target, a.port, le::u32(reply, w::kLoginRepHandle), sess,
                                       l.target, l.action, &params, l.tag.c_str());
    zota_node* cxn =
        session ? setup_connection(session, le::u32(reply, w::kLoginRepConnId), conn) : nullptr;
    if (cxn == nullptr) {
        if (session != nullptr) delete_node(session);
        return nullptr;
    }
    // Written as four hex digits with the high byte first, so a qualifier of 0x1234 becomes
    // "1234".
    set_prop_val(session, "ISIDQualifier", "%02x%02x", l.qualifier >> 8 & 0xFF, l.qualifier & 0xFF);
    set_prop_val(session, "SessionInitiatorName", "%s", l.initiator.c_str());
    setup_initiator_target_loginopts(session, conn);
    set_prop_val(cxn, "DestinationIPAddress", "%s", l.address.c_str());
    set_prop_val(cxn, "DestinationPortNumber", "%s", l.port.c_str());
    return session;
}

// A reused session's nodes take the new login's handle and options.
void renew_session(zota_node* session, std::span<const std::uint8_t> reply) {
    // The handle is updated only when the node carries a session record. Without a first
    // connection, only the session's options are renewed.
    if (auto* rec = zota_record_as<zota_session_record>(session))
        rec->handle = le::u32(reply, w::kLoginRepHandle);
    set_session_login_options(child(session, "SessionNegotiatedLoginOptions"),
                              reply.subspan(w::kLoginRepSessOpts, w::kSessOptsBytes));
    zota_node* cxn = first_connection(session);
    if (cxn == nullptr) return;
    if (auto* rec = zota_record_as<zota_connection_record>(cxn))
        rec->connection_id = le::u32(reply, w::kLoginRepConnId);
    set_connection_login_options(child(cxn, "ConnectionNegotiatedLoginOptions"),
                                 reply.subspan(w::kLoginRepConnOpts, w::kConnOptsBytes));
}

// Only the handle is set; every other byte of the logout request stays zero.
void log_out(zota_node* target, std::uint32_t handle) {
    std::vector<std::uint8_t> request(w::kLogoutBytes, 0);
    le::put_u32(request, w::kLogoutHandle, handle);
    zota_cmd_addr a = zota_cmd_addr_of(target);
    ioctl_logout_target(a.port, request, a.domain, a.port_number);
}

// The values a level tries, in order.
std::vector<bool> chap_tries(const std::string& level) {
    // "Preferred" tries with CHAP first and then without, "Discouraged" the reverse, and
    // "Required" only with CHAP. Any other level, including empty text, tries only without CHAP.
    if (same(level.c_str(), "Preferred")) return {true, false};
    if (same(level.c_str(), "Discouraged")) return {false, true};
    if (same(level.c_str(), "Required")) return {true};
    return {false};
}
std::vector<bool> digest_tries(const std::string& level) {
    // Only "Preferred" tries the digest both on and off; any other level tries it off only.
    if (same(level.c_str(), "Preferred")) return {true, false};
    return {false};
}

} // namespace

namespace zota::login {

std::vector<Attempt> login_attempts(const std::string& chap, const std::string& header,
                                    const std::string& data) {
    std::vector<Attempt> out;
    // Loops nest with CHAP outermost and the data digest innermost. For example, CHAP "Preferred",
    // header "Preferred" and data "None" give four attempts: (on,on,off), (on,off,off),
    // (off,on,off), (off,off,off). Each level yields at least one value, so the plan has at least
    // one attempt.
    for (bool c : chap_tries(chap))
        for (bool h : digest_tries(header))
            for (bool d : digest_tries(data))
                out.push_back({c, h, d});
    return out;
}

std::vector<std::uint8_t> build_login_request(const LoginRequest& r, std::uint32_t flags) {
    // Zero-filled, so every field not set below goes out as zero. Multi-byte values are written
    // little-endian by le.
    std::vector<std::uint8_t> q(w::kLoginReqBytes, 0);
    le::put_text(q, w::kLoginTargetName, w::kIscsiNameBytes, r.target_name);
    le::put_u16(q, w::kLoginConstWord, w::kLoginConstWordValue);
    le::put_u8(q, w::kLoginConstByte, w::kLoginConstByteValue);
    std::copy(r.address.begin(), r.address.end(), q.begin() + w::kLoginAddress);
    le::put_u16(q, w::kLoginPort, r.port);
    le::put_u32(q, w::kLoginFlags, flags);
    le::put_u32(q, w::kLoginEto, r.eto);
    le::put_u16(q, w::kLoginQualifier, r.qualifier);
    std::copy(r.options.begin(), r.options.end(), q.begin() + w::kLoginOptions);
    le::put_text(q, w::kLoginInitiator, w::kIscsiNameBytes, r.initiator_name);
    le::put_text(q, w::kLoginAlias, w::kIscsiAliasBytes, r.alias);
    le::put_u16(q, w::kLoginTailWordA, w::kLoginTailValue);
    le::put_u16(q, w::kLoginTailWordB, w::kLoginTailValue);
    return q;
}

} // namespace zota::login

// Parameter slots are 0 address, 1 port, 2 initiator name, 3 ISID qualifier and 4 boot flag. Slots
// 0 to 3 are written back with the values actually used. The steps run in order: checks, portal,
// initiator, qualifier, login attempts, then the session nodes.
std::uint32_t do_Login(zota_node* target, zota_node* action, zota_params& params) {
    // Saved options that were not applied would log in with the defaults,
    // without the authentication the line asks for.
    if (const std::string* why =
            zota::files::saved_options_fault(child(target, "TargetLoginOptions"))) {
        const std::string message =
            *why + "; set the target's login options again before logging in.";
        return fail_with(st::kBadValue, message.c_str());
    }
    if (instances(target, "Session").size() >= kMaxSessionsPerTarget)
        return fail_with(st::kMaxSessions);
    if (instances(target, "TargetPortal").empty()) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "no portal\n");
        return fail_with(st::kPortalMissing);
    }
    zota_node* portal = choose_portal(target, params[0], params[1]);
    if (portal == nullptr) return fail_with(st::kPortalMissing);
    Login l{target, action, text_of(target, "TargetISCSIName"), {}, {}, {}, {}, {}};
    l.address = text_of(portal, "TargetIPAddress");
    auto port = port_number(text_of(portal, "TargetPortNumber").c_str());
    const char* tag = zota::walk::cached(portal, "PortalGroupTag");
    // A portal without a parseable port or a cached PortalGroupTag, or one whose address is too
    // long, is treated as missing.
    if (!port || tag == nullptr || l.address.size() > kMaxAddressChars)
        return fail_with(st::kPortalMissing);
    l.port = std::to_string(*port);
    l.tag = tag;
    // Written back so the caller sees the portal that was actually chosen, including its port when
    // none was given.
    put_slot(params, 0, l.address, kMaxAddressChars);
    put_slot(params, 1, l.port, kParamBytes);

    zota_node* lhba = zota::walk::ancestor(target, "LogicalHBA");
    zota_node* names = child(lhba, "InitiatoriSCSIName");
    if (names == nullptr) return fail_with(st::kFailed);
    // The initiator name comes from slot 2 if given, else from an existing session to the same
    // portal, else from the logical HBA. Only that last read can clear ok; the alias read ignores
    // failure.
    std::string initiator = params[2];
    if (initiator.empty()) initiator = initiator_of_portal_sessions(target, l.address, l.port);
    bool ok = true;
    if (initiator.empty()) initiator = read_text(names, "InitiatoriSCSIName", &ok);
    std::string alias = read_text(names, "InitiatorAlias", nullptr);
    if (!ok || l.target_name.empty()) return keep_or_fail(st::kFailed, st::kFailed);
    // The name goes to the adapter, the saved target file and the replay
    // record: only a valid iSCSI name is taken.
    char normalised[kValueBytes] = {};
    // This returns the status directly, without fail_with, and stops before any attempt or
    // persistence is made.
    if (validateISCSIName(initiator, normalised) != 0) return st::kInvalidIscsiName;
    l.initiator = normalised;
    put_slot(params, 2, l.initiator, kIscsiNameMax);
    // Any value that same does not match to "True" is stored as "False".
    l.boot = same(params[4], "True") ? "True" : "False";

    bool found = false;
    zota_node* reused = nullptr;
    // Fills the qualifier, whether a persistence record was found, and any session to reuse. A
    // found record means the attempts below neither make nor delete persistence.
    if (std::uint32_t s =
            ZOTA_get_isid(target, params[3], l.target_name.c_str(), l.initiator.c_str(),
                          l.address.c_str(), l.port.c_str(), &found, &l.qualifier, &reused);
        s != 0)
        return s;
    // The qualifier goes back into slot 3 in decimal.
    put_slot(params, 3, std::to_string(l.qualifier), kParamBytes);

    zota_node* options = child(target, "TargetLoginOptions");
    zota_node* auth = child(options, "Authentication");
    if (auth == nullptr) return fail_with(st::kFailed);
    const std::vector<Attempt> plan = login_attempts(read_text(auth, "CHAPParam", nullptr),
                                                     read_text(options, "HeaderParam", nullptr),
                                                     read_text(options, "DataParam", nullptr));

    LoginRequest r;
    r.target_name = l.target_name;
    r.initiator_name = l.initiator;
    r.alias = alias.substr(0, kMaxAliasChars);
    if (validateIPAddress(l.address, r.address, kIpModeAny) != 1)
        return fail_with(st::kPortalMissing);
    r.port = *port;
    r.eto = w::kLoginNoEto;
    // A closed session that is reused keeps the persistence it was made
    // with: the attempts neither make nor delete any.
    const bool own_persistence = !found;
    const zota_cmd_addr a = zota_cmd_addr_of(target);
    std::string eto;
    std::vector<std::uint8_t> reply;
    // Each attempt starts from a fresh copy of the default block, so no CHAP or digest setting
    // carries over from a failed attempt.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        LoginBlock block = get_default_login_options();
        if (std::uint32_t s = update_chap_details(options, block, plan[i].chap ? 1 : 0); s != 0)
            return s;
        update_header_digest_details(options, block, plan[i].header_digest ? 1 : 0);
        update_data_digest_details(options, block, plan[i].data_digest ? 1 : 0);
        r.options = block;
        r.qualifier = static_cast<std::uint16_t>(l.qualifier);
        // Made before sending, so the record exists for this qualifier while the adapter logs in;
        // forget_own removes it again on failure.
        if (own_persistence) {
            std::uint32_t s = make_session_persistent(
                target, l.address.c_str(), l.port.c_str(), l.qualifier, &block, l.boot.c_str(),
                l.initiator.c_str(), eto.empty() ? nullptr : eto.c_str());
            if (s != 0) return keep_or_fail(s, st::kFailed);
        }
        // The same buffer carries the request to the adapter and holds its reply afterwards, which
        // the status check and handle read rely on.
        reply = build_login_request(r, w::kLoginFlagsLogin);
        std::uint32_t status = ioctl_login_target(a.port, reply, a.domain, a.port_number);
        auto forget_own = [&] {
            if (own_persistence)
                delete_persistent(target, l.target_name.c_str(), l.address.c_str(), l.port.c_str(),
                                  l.qualifier, l.initiator.c_str(), 0);
        };
        // Success needs both a zero ioctl status and the not-opened bit clear in the reply.
        if (status == 0 && (le::u32(reply, w::kLoginRepStatus) & w::kLoginRepNotOpened) == 0) break;
        // The adapter answered but left the session closed. No further attempt is made.
        if (status == 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Session status open failed.\n", __func__);
            forget_own();
            return fail_with(st::kLoginFailed);
        }
        // Apart from the target-not-at-address and unreachable cases, a failure cleans up the
        // reused session and drops it. A later success then builds new nodes.
        if (status != st::kTargetNotAtAddress && status != st::kDestinationUnreachable) {
            if (reused != nullptr) ZOTA_cleanup_sessions(target, reused);
            reused = nullptr;
        } else {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Login failed for invalid Target..\n",
                   __func__);
        }
        forget_own();
        // Only an authentication failure or a digest mismatch moves on to the next attempt; every
        // other failure ends the login.
        if (status != st::kAuthenticationFailure && status != st::kDigestMismatch)
            return fail_with(st::kLoginFailed);
        // After the last attempt, the adapter's own status is returned rather than kLoginFailed.
        if (i + 1 == plan.size()) return fail_with(status);
        // An attempt that owns its persistence gets a fresh qualifier, so its record does not
        // reuse the one just deleted.
        if (own_persistence)
            l.qualifier = generate_isid_qualifier(l.target_name.c_str(), l.initiator.c_str());
        put_slot(params, 3, std::to_string(l.qualifier), kParamBytes);
        // Later attempts record the target's ETO text in their persistence, while the first
        // attempt passes none.
        eto = read_text(target, "ETO", nullptr);
    }
    if (plan.empty()) return fail_with(st::kLoginFailed);

    // Taken from the reply of the attempt that succeeded, which is the last one the loop sent.
    std::uint32_t handle = le::u32(reply, w::kLoginRepHandle);
    // The new session takes the target's timeout: its sessions' (read from
    // the first of those standing before this one; a load does not read it),
    // else the number the target holds.
    if (!instances(target, "Session").empty() &&
        get_eto_prop(a.port, a.domain, a.port_number, target, 0) != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING, "%s: the target's ETO not read\n", __func__);
    // Read after get_eto_prop may have refreshed it, so set_eto_prop below applies the current
    // value.
    eto = text_of(target, "ETO");
    zota_node* session = reused;
    if (session != nullptr) {
        renew_session(session, reply);
    } else {
        session = build_session(l, params, reply);
        if (session == nullptr) {
            // The adapter has the session but the hierarchy cannot show it:
            // nothing is left behind.
            log_out(target, handle);
            if (own_persistence)
                delete_persistent(target, l.target_name.c_str(), l.address.c_str(), l.port.c_str(),
                                  l.qualifier, l.initiator.c_str(), 0);
            return fail_with(st::kLoginFailed);
        }
    }
    // Cleared so that only the LUN and ETO warnings below can be left as the last status of a
    // login that returns 0.
    zota_clear_last_status();
    get_session_attribs(a.port, a.domain, a.port_number, session, 0);
    bool changed = false;
    // Failing to get LUN info only leaves a warning status; the login still succeeds.
    if (get_all_luns(target, &changed) == st::kLunInfo)
        zota_set_last_status(st::kLunInfo,
                             "Login succeeded but could not get LUN info for some sessions.");
    set_prop_val(session, "Persistent", "%s", "True");
    signature(target);
    // A failure here is recorded as the last status but does not undo the login, which still
    // returns 0.
    if (set_eto_prop(target, eto.c_str(), handle) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "set_eto_prop failed\n");
        zota_set_last_status(st::kEtoNotSet, nullptr);
    }
    return 0;
}
