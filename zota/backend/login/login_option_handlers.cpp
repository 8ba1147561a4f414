// The configurable login options of targets, initiators (logical HBAs) and
// SendTargets portals: each family reads and writes its own host file, and
// every read reloads from it. Writes check the digests against their levels.
#include "zota/backend/backend_handlers.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login.h"
#include "zota/backend/login/login_option_family.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/schema/handlers.h"

#include <cstring>
#include <string>

namespace st = zota::status;
using namespace zota::login;

namespace zota::login {

// out is reset first and then filled as far as the checks get. The kind comes from the group's
// node name and the owner from its parent. True only when the name is one of the three and an
// Authentication child exists.
bool family_of(zota_node* options, OptionsFamily& out) {
    out = OptionsFamily{};
    if (options == nullptr || options->parent == nullptr) return false;
    out.options = options;
    out.owner = options->parent;
    out.authentication = zota::walk::child(options, "Authentication");
    if (zota::walk::named(options, "TargetLoginOptions"))
        out.kind = Family::Target;
    else if (zota::walk::named(options, "InitiatorLoginOptions"))
        out.kind = Family::Initiator;
    else if (zota::walk::named(options, "SendTargetPortalLoginOptions"))
        out.kind = Family::SendTargetPortal;
    else
        return false;
    return out.authentication != nullptr;
}

// The final kFailed is reached only for a kind outside the three enumerators.
std::uint32_t reload(const OptionsFamily& f) {
    switch (f.kind) {
    case Family::Target:
        return get_target_loginoptions(f.owner);
    case Family::Initiator:
        return get_initiator_loginoptions(f.owner);
    case Family::SendTargetPortal:
        return get_stploginoptions(f.owner);
    }
    return st::kFailed;
}

std::uint32_t store_one(const OptionsFamily& f, const char* property, const char* value) {
    switch (f.kind) {
    case Family::Target:
        return set_target_loginoptions(f.owner, property, value);
    case Family::Initiator:
        return set_initiator_loginoptions(f.owner, property, value);
    case Family::SendTargetPortal:
        return set_stploginoptions(f.owner, property, value);
    }
    return st::kFailed;
}

std::uint32_t store_all(const OptionsFamily& f, const zota::files::LoginOptions& o) {
    switch (f.kind) {
    case Family::Target:
        return store_target_loginoptions(f.owner, o, true);
    case Family::Initiator:
        return store_initiator_loginoptions(f.owner, o);
    case Family::SendTargetPortal:
        return store_stploginoptions(f.owner, o);
    }
    return st::kFailed;
}

} // namespace zota::login

namespace {

// A digest and the level that may prefer it: setting either must leave them
// consistent.
struct DigestPair {
    // Name of the digest option paired with the level option below.
    const char* digest;
    const char* level;
};
constexpr DigestPair kDigestPairs[] = {{"HeaderDigest", "HeaderParam"},
                                       {"DataDigest", "DataParam"}};

// A level cannot be set to "Preferred" while its digest is "None", and a digest cannot be set to
// "None" while its level is "Preferred". For example, with HeaderDigest "None", setting
// HeaderParam to "Preferred" fails with kDigestLevelNeedsDigest. The check reads the values just
// reloaded from the file.
std::uint32_t check_digest_levels(zota_node* options, const char* property, const char* value) {
    for (const DigestPair& d : kDigestPairs) {
        if (same(property, d.level) && same(value, "Preferred") &&
            same(text_of(options, d.digest).c_str(), "None"))
            return fail_with(st::kDigestLevelNeedsDigest);
        if (same(property, d.digest) && same(value, "None") &&
            same(text_of(options, d.level).c_str(), "Preferred"))
            return fail_with(st::kDigestNeededByLevel);
    }
    return 0;
}

// The options are reloaded for both get and set, so a set is checked against the file's values.
// The cache is updated only after the store succeeds, and the owner's signature comes between the
// two.
std::uint32_t options_property(zota_node* property, char* value, std::uint32_t op) {
    OptionsFamily f;
    if (property == nullptr || value == nullptr || !family_of(property->parent, f))
        return fail_with(st::kFailed);
    if (std::uint32_t s = reload(f); s != 0) return keep_or_fail(s, st::kFailed);
    if (op == ZOTA_PROP_GET) {
        copy_cached(property, value);
        return 0;
    }
    if (std::uint32_t s = check_digest_levels(f.options, property->name, value); s != 0) return s;
    if (std::uint32_t s = store_one(f, property->name, value); s != 0)
        return keep_or_fail(s, st::kFailed);
    signature(f.owner);
    zota::files::set_cached(f.options, property->name, value);
    return 0;
}

// A get reloads from the file, but a set changes only the cached value and leaves the files
// untouched.
std::uint32_t authentication_property(zota_node* property, char* value, std::uint32_t op) {
    OptionsFamily f;
    zota_node* auth = property ? property->parent : nullptr;
    if (auth == nullptr || value == nullptr || !family_of(auth->parent, f))
        return fail_with(st::kFailed);
    if (op == ZOTA_PROP_GET) {
        if (std::uint32_t s = reload(f); s != 0) return keep_or_fail(s, st::kFailed);
        copy_cached(property, value);
        return 0;
    }
    // The files change through ConfigureCHAP and DeleteCHAP only.
    zota::files::set_cached(auth, property->name, value);
    return 0;
}

// Why the group's saved line was not applied ("" when it was): what a Login,
// a new target or a discovery through the group is refused for, shown
// before anyone meets the refusal. Read from the mark the load left, so a
// fresh process shows it as soon as it is open; it goes when the options
// are stored again.
std::uint32_t saved_options_fault_property(zota_node* property, char* value, std::uint32_t op) {
    zota_node* options = property ? property->parent : nullptr;
    if (options == nullptr || value == nullptr) return fail_with(st::kFailed);
    // Setting is accepted and ignored.
    if (op != ZOTA_PROP_GET) return 0; // read-only: nothing to apply
    const std::string text = zota::files::saved_options_fault_value(options);
    zota::files::set_cached(options, property->name, text);
    std::memcpy(value, text.c_str(), text.size() + 1); // fits: at most kValueBytes - 1
    return 0;
}

// A get reads the type through get_target_type; a set changes only the cached TargetType.
std::uint32_t handle_target_type(zota_node* property, char* value, std::uint32_t op) {
    zota_node* target = property ? property->parent : nullptr;
    if (target == nullptr || value == nullptr) return fail_with(st::kFailed);
    if (op == ZOTA_PROP_GET) {
        if (std::uint32_t s = get_target_type(target); s != 0) return keep_or_fail(s, st::kFailed);
        copy_cached(property, value);
        return 0;
    }
    zota::files::set_cached(target, "TargetType", value);
    return 0;
}

} // namespace

void zota_register_login_handlers() {
    // The three families share one handler each, because family_of tells them apart by the options
    // node's name.
    static constexpr zota_named_property kProperties[] = {
        {"handle_target_loginoptions", options_property},
        {"handle_initiator_loginoptions", options_property},
        {"handle_stploginoptions", options_property},
        {"handle_authentication_target_loginoptions", authentication_property},
        {"handle_authentication_initiator_loginoptions", authentication_property},
        {"handle_authentication_stploginoptions", authentication_property},
        {"handle_saved_options_fault", saved_options_fault_property},
        {"handle_target_type", handle_target_type},
        {"handle_boot_session", handle_boot_session},
    };
    zota_register_property_handlers(kProperties);
    static constexpr zota_named_action kActions[] = {
        {"do_Login", do_Login},
        {"do_Logout", do_Logout},
        {"do_AddTarget", do_AddTarget},
        {"do_DeleteTarget", do_DeleteTarget},
        {"do_AddTargetPortal", do_AddTargetPortal},
        {"do_DeleteTargetPortal", do_DeleteTargetPortal},
        {"do_ConfigureCHAP", do_ConfigureCHAP},
        {"do_DeleteCHAP", do_DeleteCHAP},
    };
    zota_register_action_handlers(kActions);
}
