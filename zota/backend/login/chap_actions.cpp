// ConfigureCHAP and DeleteCHAP on the Authentication group of a target's,
// an initiator's or a SendTargets portal's login options: the values
// checked, stored in the family's file in one rewrite, the target's closed
// sessions made persistent again with them, and the CHAP state recorded for
// replay.
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login.h"
#include "zota/backend/login/login_option_family.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/replay.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"

#include <initializer_list>
#include <string>

namespace {

namespace st = zota::status;
namespace opt = zota::files;
using namespace zota::login;

// A value that goes into a host file and a replay record: no separator of
// either (',' or '|') and no control character.
bool safe_value(const std::string& v) {
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7f || c == ',' || c == '|') return false;
    return true;
}

std::uint32_t check_secret(const char* which, const std::string& text) {
    std::string message;
    switch (zota::chap::judge_secret(text)) {
    case zota::chap::SecretText::Ok:
        return 0;
    case zota::chap::SecretText::TextLength:
        message = std::string(which) + ": Number of characters should be from 12 to 16.";
        return fail_with(st::kBadCharacterCount, message.c_str());
    case zota::chap::SecretText::HexLength:
        message = std::string(which) + ": Number of characters should be from 24 to 32.";
        return fail_with(st::kBadCharacterCount, message.c_str());
    case zota::chap::SecretText::NotHex:
        return fail_with(st::kBadValue, "Invalid value. The valid values are 0-9, a-f and A-F.");
    case zota::chap::SecretText::OddDigits:
        return fail_with(st::kBadValue, "Invalid value. Odd number of characters are not allowed.");
    }
    return fail_with(st::kBadValue);
}

// Stores the options in the family's file and nodes, then what follows a
// change: a target's closed sessions persistent again with them and the
// target refreshed, the configuration signature and the replay record.
std::uint32_t apply(const OptionsFamily& f, const opt::LoginOptions& o) {
    if (std::uint32_t s = store_all(f, o); s != 0) return keep_or_fail(s, st::kFailed);
    opt::write_login_options(f.options, o);
    zota_node* lhba = zota::walk::ancestor(f.owner, "LogicalHBA");
    if (f.kind == Family::Target) {
        ZOTA_update_session_authentication(f.owner); // 1 only when it has no session
        // The options are stored and the firmware holds them: a refresh that
        // cannot read the sessions back leaves them shown as they were, and
        // does not make the change a failure.
        if (group_Target(f.owner) != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING,
                   "%s: the target's sessions were not read back after the change\n", __func__);
    }
    signature(f.owner);
    backend_chap_persistence(lhba, f.kind == Family::SendTargetPortal ? f.owner : nullptr,
                             f.kind == Family::Target ? f.owner : nullptr);
    return 0;
}

} // namespace

std::uint32_t do_ConfigureCHAP(zota_node* auth, zota_node*, zota_params& params) {
    OptionsFamily f;
    if (auth == nullptr || !family_of(auth->parent, f)) return fail_with(st::kFailed);
    const std::string method = params[0];
    std::string initiator_name = params[1], initiator_secret = params[2];
    const std::string target_name = params[3], target_secret = params[4];
    std::string chap_param = params[5];
    for (const std::string* v : std::initializer_list<const std::string*>{
             &initiator_name, &initiator_secret, &target_name, &target_secret})
        if (!safe_value(*v))
            return fail_with(st::kBadValue,
                             "Invalid value. A CHAP name or secret may not hold ',', "
                             "'|' or a control character.");
    const bool mutual = same(method.c_str(), "Mutual Chap");
    const bool one_way = same(method.c_str(), "One-Way Chap");
    bool ignored_initiator = false;
    if (mutual || one_way) {
        if (mutual && (initiator_name.empty() || initiator_secret.empty()))
            return fail_with(st::kMutualNeedsInitiator);
        if (std::uint32_t s = check_secret("TargetSecret", target_secret); s != 0) return s;
        if (one_way && (!initiator_name.empty() || !initiator_secret.empty())) {
            ignored_initiator = true;
            initiator_name.clear();
            initiator_secret.clear();
        }
    }
    if (mutual)
        if (std::uint32_t s = check_secret("InitiatorSecret", initiator_secret); s != 0) return s;
    if (zota::chap::same_secret(initiator_secret, target_secret))
        return fail_with(st::kSameSecrets);
    // Left out, the level is what the methods the action offers need: CHAP
    // used at every login ("Prohibited" would switch it off again).
    if (chap_param.empty()) chap_param = "Required";

    reload(f); // no saved line yet: the nodes hold the options
    opt::LoginOptions o;
    if (!opt::read_login_options(f.options, o)) return fail_with(st::kFailed);
    o[opt::AuthenticationMethod] = mutual ? "Mutual CHAP" : one_way ? "One-Way CHAP" : method;
    o[opt::InitiatorCHAPName] = initiator_name;
    o[opt::InitiatorSecret] = initiator_secret;
    o[opt::TargetCHAPName] = target_name;
    o[opt::TargetSecret] = target_secret;
    o[opt::CHAPParam] = chap_param;
    if (std::uint32_t s = apply(f, o); s != 0) return s;
    zota_clear_last_status();
    if (ignored_initiator) zota_set_last_status(st::kOneWayIgnoresInitiator, nullptr);
    return 0;
}

std::uint32_t do_DeleteCHAP(zota_node* auth, zota_node*, zota_params&) {
    OptionsFamily f;
    if (auth == nullptr || !family_of(auth->parent, f)) return fail_with(st::kFailed);
    reload(f);
    opt::LoginOptions o;
    if (!opt::read_login_options(f.options, o)) return fail_with(st::kFailed);
    o[opt::AuthenticationMethod] = "None";
    o[opt::InitiatorCHAPName].clear();
    o[opt::InitiatorSecret].clear();
    o[opt::TargetCHAPName].clear();
    o[opt::TargetSecret].clear();
    o[opt::CHAPParam] = "Prohibited";
    if (std::uint32_t s = apply(f, o); s != 0) return s;
    zota_clear_last_status();
    return 0;
}
