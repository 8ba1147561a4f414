// What logins, logouts and target actions share: ISID qualifiers, the
// persistent target entries in the adapter with their lines in the saved
// target file, the boot session, the extended timeout of a new session, and
// re-persisting sessions after a CHAP change.
#include "common/le.h"
#include "zota/backend/backend.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/backend/shared/validators.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/wire/login_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

namespace st = zota::status;

// The session configuration word that a change passes through from offset 272.
constexpr std::size_t kSsnCfgWord272 = 272;
namespace w = zota::wire;
namespace le = zota::le;
using zota::walk::cached;
using zota::walk::child;
using zota::walk::instances;

namespace zota::login {

// Reads only the cached text and never calls the property's handler. A missing node, property or
// value all give "", so callers can use c_str() and compare without checking for null.
std::string text_of(zota_node* group, const char* property) {
    const char* v = cached(group, property);
    return v ? v : "";
}

// Asks the property's handler through internal_get_property into a zeroed buffer of kValueBytes.
// When the group is null or the read fails, it falls back to the cached text, so the caller always
// gets a string and only *ok shows where it came from. ok may be null.
std::string read_text(zota_node* group, const char* property, bool* ok) {
    char buffer[kValueBytes] = {};
    bool good = group != nullptr && internal_get_property(group, property, buffer) == 0;
    if (ok) *ok = good;
    return good ? buffer : text_of(group, property);
}

// Two nulls are unequal, so a value missing on both sides never counts as a match.
bool same(const char* a, const char* b) {
    return a && b && ::strcasecmp(a, b) == 0;
}

// The status is read through the handler. A status that can be neither read nor found in the cache
// gives "", which counts as open.
bool closed_or_failed(zota_node* session) {
    std::string state = read_text(session, "SessionStatus", nullptr);
    return same(state.c_str(), "Closed") || same(state.c_str(), "Login Failed");
}

// Only the first Connection instance is used. Every destination check in these actions therefore
// looks at one connection per session.
zota_node* first_connection(zota_node* session) {
    std::vector<zota_node*> c = instances(session, "Connection");
    return c.empty() ? nullptr : c.front();
}

// On false, address and port are left as they were. On true, either may still be "" when the
// connection has no cached value.
bool destination(zota_node* session, std::string& address, std::string& port) {
    zota_node* c = first_connection(session);
    if (c == nullptr) return false;
    address = text_of(c, "DestinationIPAddress");
    port = text_of(c, "DestinationPortNumber");
    return true;
}

// Accepts one to five decimal digits with no sign or blanks. The length check keeps v within
// 99999, so it cannot overflow. For example, "03260" gives 3260, while "0", "65536" and "123456"
// give nullopt.
std::optional<std::uint16_t> port_number(const char* text) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 5) return std::nullopt;
    std::uint32_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    if (v == 0 || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

// Compares the numbers, not the texts, so "3260" and "03260" are the same port. An invalid text on
// either side gives false.
bool same_port(const char* a, const char* b) {
    auto x = port_number(a), y = port_number(b);
    return x && y && *x == *y;
}

const zota_session_record* session_record(zota_node* session) {
    return zota_record_as<zota_session_record>(session);
}

// The whole slot is zeroed first, and n is at most kParamBytes - 1, so the slot always ends with a
// NUL. For example, max 3 and "65535" leave "655".
void put_slot(zota_params& params, std::size_t slot, std::string_view value, std::size_t max) {
    std::size_t n = std::min({value.size(), max, kParamBytes - 1});
    std::memset(params[slot], 0, kParamBytes);
    std::memcpy(params[slot], value.data(), n);
}

// Slot 0 is rewritten to its canonical number before the search. It is changed even when no
// instance matches. The first instance whose number equals the parsed value is returned.
zota_node* numbered(zota_node* parent, const char* group, zota_params& params) {
    auto n = zota::files::parse_number(params[0], 0xFFFF);
    if (!n) return nullptr;
    put_slot(params, 0, std::to_string(*n), kParamBytes);
    for (zota_node* node : zota::walk::instances(parent, group))
        if (zota::walk::instance_number(node) == *n) return node;
    return nullptr;
}

// Passes the node's port number and instance to set_config_sign and returns its status unchanged.
std::uint32_t signature(zota_node* node) {
    return set_config_sign(get_port_number(node), 1, get_kx_instance(node));
}

} // namespace zota::login

using namespace zota::login;

// Takes one to four hexadecimal digits in either case, with no "0x", so the result never exceeds
// 0xFFFF. For example, "1a" gives 26, while "", "12345" and "0x1" give nullopt.
std::optional<std::uint16_t> parse_isid_qualifier(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return static_cast<std::uint16_t>(v);
}

// Searches every Korvex, physical HBA, logical HBA and target under node 0. Only targets whose
// name matches without regard to case are looked at. The result is 1 when any of their sessions
// has the same initiator name and qualifier, else 0.
std::uint32_t check_for_isid_existence(std::uint32_t qualifier, const char* target_name,
                                       const char* initiator_name) {
    for (zota_node* korvex : instances(get_node(0), "Korvex"))
        for (zota_node* phba : instances(korvex, "iSCSIPhysicalHBA"))
            for (zota_node* lhba : instances(phba, "LogicalHBA"))
                for (zota_node* target : instances(lhba, "Target")) {
                    // A null target_name or an uncached target name never matches, so that target
                    // is skipped.
                    if (!same(cached(target, "TargetISCSIName"), target_name)) continue;
                    for (zota_node* s : instances(target, "Session")) {
                        const char* name = cached(s, "SessionInitiatorName");
                        const char* q = cached(s, "ISIDQualifier");
                        // A session with no cached initiator name or qualifier makes every
                        // qualifier count as taken for this target, whatever initiator is asked
                        // about.
                        if (name == nullptr || q == nullptr) return 1;
                        auto parsed = parse_isid_qualifier(q);
                        if (same(name, initiator_name) && parsed && *parsed == qualifier) return 1;
                    }
                }
    return 0;
}

// Probes from 0 upward and returns the first qualifier that no session holds. Each probe walks the
// whole tree. When 0 to 0xFFFE are all taken, 0xFFFF is returned without being probed.
std::uint32_t generate_isid_qualifier(const char* target_name, const char* initiator_name) {
    for (std::uint32_t q = 0; q < 0xFFFF; ++q)
        if (check_for_isid_existence(q, target_name, initiator_name) == 0) return q;
    return 0xFFFF;
}

// Chooses the qualifier for a login to target at address:port. It reuses a closed or failed
// session to that destination (setting *found and *session), otherwise uses the given qualifier
// when it is free, otherwise generates one.
std::uint32_t ZOTA_get_isid(zota_node* target, const char* qualifier_text, const char* target_name,
                            const char* initiator_name, const char* address, const char* port,
                            bool* found, std::uint32_t* qualifier, zota_node** session) {
    if (!target || !target_name || !initiator_name || !address || !port || !found || !qualifier ||
        !session)
        return fail_with(st::kFailed);
    *found = false;
    *session = nullptr;
    std::vector<zota_node*> sessions = instances(target, "Session");
    bool given = qualifier_text != nullptr && *qualifier_text != '\0';
    std::uint32_t wanted = 0;
    if (given) {
        // An action's parameter: decimal, "0x" hexadecimal or octal with a
        // leading 0, its low 16 bits kept.
        char* end = nullptr;
        errno = 0;
        // With base 0, "0x1F" gives 31, "010" gives 8, and "70000" passes and becomes 70000 &
        // 0xFFFF = 4464. Signs are refused explicitly because strtoul accepts them. Trailing
        // characters are caught by *end.
        unsigned long v = std::strtoul(qualifier_text, &end, 0);
        if (*end != '\0' || errno != 0 || *qualifier_text == '-' || *qualifier_text == '+')
            return fail_with(st::kBadCharacterCount,
                             "ISIDQualifier: Value out of range. Valid range is from 0 to 65535");
        wanted = static_cast<std::uint32_t>(v & 0xFFFF);
    }
    // *qualifier is set before the existence check, so it holds the given value even when
    // kIsidTaken is returned.
    if (sessions.empty()) {
        *qualifier = given ? wanted : generate_isid_qualifier(target_name, initiator_name);
        if (given && check_for_isid_existence(wanted, target_name, initiator_name) != 0)
            return fail_with(st::kIsidTaken);
        return 0;
    }
    // Sessions are tried in instance order, and the first that qualifies is reused. It must be
    // closed or failed, have a connection to the same address (case ignored) and the same numeric
    // port, and have a parseable qualifier. When a qualifier is given, it must equal that too.
    // Open sessions are never reused.
    for (zota_node* s : sessions) {
        std::string a, p;
        if (!closed_or_failed(s) || !destination(s, a, p)) continue;
        if (!same(a.c_str(), address) || !same_port(p.c_str(), port)) continue;
        auto q = parse_isid_qualifier(text_of(s, "ISIDQualifier"));
        if (!q || (given && *q != wanted)) continue;
        *found = true;
        *qualifier = *q;
        *session = s;
        return 0;
    }
    if (!given) {
        *qualifier = generate_isid_qualifier(target_name, initiator_name);
        return 0;
    }
    // A given qualifier that matched no reusable session must be free across the whole tree,
    // including other logical HBAs' targets with the same name.
    if (check_for_isid_existence(wanted, target_name, initiator_name) != 0)
        return fail_with(st::kIsidTaken);
    *qualifier = wanted;
    return 0;
}

// Makes the adapter's persistent entry first, then the target's line through
// ZOTA_update_tgt_entry. Without an options block, the defaults are filled from TargetLoginOptions
// in mode 0. That group must exist even when a block is given.
std::uint32_t make_session_persistent(zota_node* target, const char* address, const char* port,
                                      std::uint32_t qualifier, const LoginBlock* options,
                                      const char* boot, const char* initiator_name,
                                      const char* eto) {
    zota_node* lhba = zota::walk::ancestor(target, "LogicalHBA");
    zota_node* target_options = child(target, "TargetLoginOptions");
    auto port_value = port_number(port);
    if (!lhba || !address || !port_value || !boot || !initiator_name || !target_options)
        return fail_with(st::kFailed);
    std::string target_name = text_of(target, "TargetISCSIName");
    // This refuses a qualifier that a session node under the same target name and initiator still
    // holds. Callers re-persisting a session must delete its node first.
    if (check_for_isid_existence(qualifier, target_name.c_str(), initiator_name) != 0)
        return fail_with(st::kIsidTaken);
    LoginRequest r;
    r.target_name = target_name;
    r.initiator_name = initiator_name;
    r.alias = text_of(child(lhba, "InitiatoriSCSIName"), "InitiatorAlias");
    if (validateIPAddress(address, r.address, kIpModeAny) != 1)
        return fail_with(st::kBadValue, "Invalid IP address.");
    r.port = *port_value;
    r.qualifier = static_cast<std::uint16_t>(qualifier);
    r.flags = w::kLoginFlagPersist | (same(boot, "True") ? w::kLoginFlagBoot : 0);
    r.eto = w::kLoginNoEto;
    // Base 10 with no error check, so a non-numeric text gives 0.
    if (eto != nullptr && *eto != '\0')
        r.eto = static_cast<std::uint32_t>(std::strtoul(eto, nullptr, 10));
    if (options != nullptr) {
        r.options = *options;
    } else {
        r.options = get_default_login_options();
        if (std::uint32_t s = get_login_options(target_options, r.options, 0); s != 0) return s;
    }
    std::vector<std::uint8_t> request = build_login_request(r, w::kLoginFlagPersist);
    // The flags word written by build_login_request is replaced with r.flags, so the boot bit
    // reaches the adapter when boot is "True".
    le::put_u32(request, w::kLoginFlags, r.flags);
    zota_cmd_addr a = zota_cmd_addr_of(target);
    std::uint32_t s = ioctl_add_persistent_target(a.port, request, a.domain, a.port_number);
    // Authentication and digest failures are reported as themselves through fail_because. Any
    // other status goes through keep_or_fail.
    if (s == st::kAuthenticationFailure || s == st::kDigestMismatch) return fail_because(s);
    if (s != 0) return keep_or_fail(s, st::kFailed);
    // The adapter entry is removed with flag 1, so the saved file is not touched while the
    // half-made entry is undone.
    s = ZOTA_update_tgt_entry(lhba, target, address, *port_value, qualifier, initiator_name);
    if (s != 0) {
        // Nothing is left half made: the adapter's entry goes too.
        delete_persistent(target, target_name.c_str(), address, port, qualifier, initiator_name, 1);
        return keep_or_fail(s, st::kFailed);
    }
    return 0;
}

// Flag 1 deletes only the adapter's entry. Any other flag also removes the target's line from the
// saved file. On an ioctl failure, the last status is set to kDeletePersistence and the ioctl's
// own status is returned, leaving the file untouched.
std::uint32_t delete_persistent(zota_node* target, const char* target_name, const char* address,
                                const char* port, std::uint32_t qualifier,
                                const char* initiator_name, std::uint32_t flag) {
    zota_node* lhba = zota::walk::ancestor(target, "LogicalHBA");
    auto port_value = port_number(port);
    std::array<std::uint8_t, 4> ip{};
    if (!lhba || !target_name || !address || !port_value || !initiator_name ||
        validateIPAddress(address, ip, kIpModeAny) != 1)
        return fail_with(st::kFailed);
    std::vector<std::uint8_t> request(w::kPdelBytes, 0);
    le::put_text(request, w::kPdelTargetName, w::kIscsiNameBytes, target_name);
    le::put_u8(request, w::kPdelConstByte, w::kPdelConstValue);
    le::put_u8(request, w::kPdelOneByte, 1);
    std::copy(ip.begin(), ip.end(), request.begin() + w::kPdelAddress);
    le::put_u16(request, w::kPdelPort, *port_value);
    // For example, qualifier 0x1A is sent as 0x1A | kPdelQualifierValid.
    le::put_u32(request, w::kPdelQualifier, (qualifier & 0xFFFF) | w::kPdelQualifierValid);
    le::put_text(request, w::kPdelInitiator, w::kIscsiNameBytes, initiator_name);
    // Every logical HBA's entries are the adapter's: each is deleted there.
    zota_cmd_addr a = zota_cmd_addr_of(target);
    std::uint32_t s = ioctl_del_persistent_target(a.port, request, a.domain, a.port_number);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:ioctl_del_persistent_target is failed\n",
               __func__);
        zota_set_last_status(st::kDeletePersistence, nullptr);
        return s;
    }
    if (flag != 1 &&
        ZOTA_remove_target_from_file(lhba, target_name, address, *port_value, qualifier) != 0)
        return keep_or_fail(st::kFailed, st::kFailed);
    return 0;
}

// A session without a connection is left in place. The LUN refresh status is ignored, so 0 is
// returned in every case.
std::uint32_t ZOTA_cleanup_sessions(zota_node* target, zota_node* session) {
    zota_node* connection = first_connection(session);
    if (connection == nullptr) return 0;
    delete_node(connection);
    delete_node(session);
    bool changed = false;
    get_all_luns(target, &changed);
    return 0;
}

// Reads the session from the adapter by the record's handle. Read failures, kSessionGone among
// them, are returned unchanged.
std::uint32_t ZOTA_get_session_params(zota_node* session, std::uint32_t* flags) {
    const zota_session_record* rec = session_record(session);
    if (rec == nullptr || flags == nullptr) return fail_with(st::kFailed);
    std::vector<std::uint8_t> raw;
    std::uint32_t s = zota::iscsi::read_session(zota_cmd_addr_of(session), rec->handle, raw);
    if (s != 0) return s;
    std::optional<zota::iscsi::SessionRecord> parsed = zota::iscsi::parse_session_record(raw);
    if (!parsed) return fail_with(st::kGetSession);
    *flags = parsed->flags;
    return 0;
}

// Fails with kActiveBootSession only for an open, boot-flagged session. *flags is filled whenever
// the record parses, so callers still see the boot bit of a session that is not open.
std::uint32_t ZOTA_is_boot_target(zota_node* session, std::uint32_t* flags) {
    const zota_session_record* rec = session_record(session);
    if (rec == nullptr) return fail_with(st::kFailed);
    std::vector<std::uint8_t> raw;
    std::uint32_t s = zota::iscsi::read_session(zota_cmd_addr_of(session), rec->handle, raw);
    if (s == st::kSessionGone) return s;
    if (s != 0) return s;
    std::optional<zota::iscsi::SessionRecord> parsed = zota::iscsi::parse_session_record(raw);
    if (!parsed) return fail_with(st::kGetSession);
    if (flags != nullptr) *flags = parsed->flags;
    if (parsed->open() && (parsed->flags & w::kSsnFlagBoot)) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Boot Target is configured.\n", __func__);
        return fail_with(st::kActiveBootSession);
    }
    return 0;
}

// Only the boot bit changes; the other bits go back as the caller passed them. The cached
// iSCSIBoot value and the signature are updated only after the adapter accepts the change.
std::uint32_t set_session_boot_flag(zota_node* session, std::uint32_t flags, bool boot) {
    const zota_session_record* rec = session_record(session);
    if (rec == nullptr) return fail_with(st::kFailed);
    flags = boot ? (flags | w::kSsnFlagBoot) : (flags & ~w::kSsnFlagBoot);
    std::vector<std::uint8_t> request(w::kBootReqBytes, 0);
    le::put_u32(request, w::kBootReqHandle, rec->handle);
    le::put_u32(request, w::kBootReqFlags, flags);
    zota_cmd_addr a = zota_cmd_addr_of(session);
    if (ioctl_set_boot_target_params(a.port, request, a.domain, a.port_number) != 0)
        return fail_with(st::kBootTargetNotSet);
    set_prop_val(session, "iSCSIBoot", "%s", boot ? "True" : "False");
    signature(session);
    return 0;
}

// Case is ignored: "True" sets the boot flag and any other text clears it.
std::uint32_t ZOTA_configure_boot_target(zota_node* session, const char* value) {
    std::uint32_t flags = 0;
    if (session_record(session) == nullptr || value == nullptr) return fail_with(st::kFailed);
    if (std::uint32_t s = ZOTA_get_session_params(session, &flags); s != 0)
        return keep_or_fail(s, st::kBootTargetNotSet);
    return set_session_boot_flag(session, flags, same(value, "True"));
}

// The session is the property's parent. Both a read and a write refresh the cached iSCSIBoot value
// from the adapter before anything else.
std::uint32_t handle_boot_session(zota_node* property, char* value, std::uint32_t op) {
    zota_node* session = property ? property->parent : nullptr;
    if (session == nullptr || value == nullptr) return fail_with(st::kFailed);
    std::uint32_t flags = 0;
    // Read and write alike start from the adapter's flags: what this process
    // has cached may be the default of a session it never read.
    if (std::uint32_t s = ZOTA_get_session_params(session, &flags); s != 0)
        return op == ZOTA_PROP_GET ? s : keep_or_fail(s, st::kBootTargetNotSet);
    const bool boot = (flags & w::kSsnFlagBoot) != 0;
    set_prop_val(session, "iSCSIBoot", "%s", boot ? "True" : "False");
    if (op == ZOTA_PROP_GET) {
        std::snprintf(value, kValueBytes, "%s", boot ? "True" : "False");
        return 0;
    }
    // Writing the value already in place returns 0 without a command. For example, flag set and
    // value "true" compare equal.
    if (same(value, "True") == boot) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:Given value is already configured.\n", __func__);
        return 0;
    }
    return set_session_boot_flag(session, flags, !boot);
}

// Builds the set request from a fresh read of the session configuration, so every field besides
// the ETO goes back as the adapter holds it. The configuration's length is checked before any
// offset is read. The ETO text is parsed with base 0 ("0x10" gives 16). The result is then read
// back through get_eto_prop.
std::uint32_t set_eto_prop(zota_node* target, const char* value, std::uint32_t handle) {
    if (target == nullptr || value == nullptr) return fail_with(st::kFailed);
    zota_cmd_addr a = zota_cmd_addr_of(target);
    std::vector<std::uint8_t> config;
    if (std::uint32_t s = zota::iscsi::read_session_config(a, handle, config); s != 0) return s;
    if (config.size() < w::kSsnCfgBytes) return fail_with(st::kGetSessionConfig);
    std::vector<std::uint8_t> request(w::kSsnCfgSetBytes, 0);
    le::put_u32(request, w::kSsnCfgSetHandle, le::u32(config, w::kSsnCfgHandle));
    le::put_u32(request, w::kSsnCfgSetOne, 1);
    le::put_u32(request, w::kSsnCfgSetEto,
                static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0)));
    le::put_u32(request, w::kSsnCfgSetWord8, le::u32(config, w::kSsnCfgWord8));
    le::put_u32(request, w::kSsnCfgSetWord12, le::u32(config, w::kSsnCfgWord12));
    std::copy_n(config.begin() + w::kSsnCfgBlob, w::kSsnCfgBlobBytes,
                request.begin() + w::kSsnCfgSetBlob);
    le::put_u32(request, w::kSsnCfgSetWord272, le::u32(config, kSsnCfgWord272));
    if (ioctl_set_session_conf(a.port, request, a.domain, a.port_number) != 0)
        return fail_with(st::kSetSessionConfig);
    return get_eto_prop(a.port, a.domain, a.port_number, target, 0);
}
