// Saved targets back into the hierarchy: at start-up, when a refresh adds
// what the file names (add_target_from_file), and the reverse, dropping the
// targets the file no longer names (sync_targets_with_file).
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/replay.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/core/validate.h"

#include <cstring>

using namespace zota::files;
using zota::status::kFailed;

namespace {

constexpr std::uint32_t kMaxPort = 65535;
constexpr std::uint32_t kMaxQualifier = 65535;
constexpr std::size_t kMaxAddress = 15;
constexpr std::size_t kMaxTargetName = 223;

void put_param(zota_params& params, std::size_t slot, std::string_view value) {
    std::size_t n = std::min(value.size(), kParamBytes - 1);
    std::memcpy(params[slot], value.data(), n);
    params[slot][n] = '\0';
}

// A saved line's target and portal, checked before anything is built from it.
struct SavedTarget {
    TargetLine line;
    std::string port; // canonical decimal
    bool usable = false;
};

SavedTarget read_saved(std::string_view l) {
    SavedTarget s{parse_target_line(l), {}, false};
    auto port = parse_number(s.line.port, kMaxPort);
    bool qualifier_ok =
        s.line.qualifier.empty() || parse_number(s.line.qualifier, kMaxQualifier).has_value();
    s.usable = port && qualifier_ok && !s.line.target_name.empty() &&
               s.line.target_name.size() <= kMaxTargetName &&
               s.line.address.size() <= kMaxAddress &&
               zota_validate_ip(s.line.address.c_str()) == ZOTA_VALID;
    if (port) s.port = std::to_string(*port);
    return s;
}

// Logs in a saved persistent session through the target's Login action.
void log_in(zota_node* target, const SavedTarget& s) {
    zota_node* action = internal_get_node(target, "Login", NODE_ACTION);
    const zota_action* login = zota_action_of(zota_resolve_link(action));
    if (login == nullptr || login->handler == nullptr) return;
    zota_params params = {};
    put_param(params, 0, s.line.address);
    put_param(params, 1, s.port);
    put_param(params, 2, s.line.initiator_name);
    put_param(params, 3, s.line.qualifier);
    std::uint32_t status = login->handler(target, action, params);
    if (status != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "Saved session to %s at %s:%s (qualifier %s) not logged in: status %u\n",
               s.line.target_name.c_str(), s.line.address.c_str(), s.port.c_str(),
               s.line.qualifier.c_str(), status);
}

// What one pass over the file has built, so that its own work does not count
// as "already there" for the lines after.
struct Made {
    std::vector<std::pair<zota_node*, std::string>> portals; // target, "address:port"
    bool has(zota_node* target, const SavedTarget& s) const {
        std::string key = s.line.address + ":" + s.port;
        for (const auto& [t, k] : portals)
            if (t == target && same(k, key)) return true;
        return false;
    }
    void add(zota_node* target, const SavedTarget& s) {
        portals.emplace_back(target, s.line.address + ":" + s.port);
    }
};

// 0 done or skipped (logged; the line stays in the file), 1 a node the
// schema always builds is missing.
std::uint32_t restore_line(zota_node* lhba, const SavedTarget& s, Made& made, bool may_log_in) {
    const TargetLine& t = s.line;
    const char* address = t.address.c_str();
    const char* port = s.port.c_str();
    bool created = false;
    bool represented = false;
    zota_node* target = find_target(lhba, t.target_name.c_str());
    if (target != nullptr) {
        bool there = find_session(target, address, port) != nullptr ||
                     find_target_portal(target, address, port) != nullptr;
        represented = there && !made.has(target, s);
        if (!there) {
            if (setup_portal(target, address, port, "0") == nullptr) {
                pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:setup_portal Failed\n", __func__);
                return 0;
            }
            made.add(target, s);
        }
    } else {
        zota_params params = {};
        put_param(params, 0, t.target_name);
        put_param(params, 1, t.address);
        put_param(params, 2, s.port);
        zota_node* action = internal_get_node(lhba, "AddTarget", NODE_ACTION);
        bool discovered = same(t.target_type, "Discovered");
        target = setup_target(lhba, t.target_name.c_str(), lhba, action, &params, discovered);
        if (target == nullptr) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:setup_target failed for %s\n", __func__,
                   t.target_name.c_str());
            return 0;
        }
        if (setup_portal(target, address, port, "0") == nullptr) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:setup_portal Failed\n", __func__);
            delete_node(target);
            return 0;
        }
        set_cached(target, "TargetType", discovered ? "Discovered" : "Static");
        created = true;
        made.add(target, s);
    }

    // A target line holds the target's options; a session line those its
    // session was made with, which describe the target only when the target
    // is made from it.
    if (t.qualifier.empty() || created) {
        zota_node* options = zota::walk::child(target, "TargetLoginOptions");
        if (options == nullptr || zota::walk::child(options, "Authentication") == nullptr) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:get node of TargetLoginOptions failed\n",
                   __func__);
            return fail_with(kFailed);
        }
        // A line with a value outside its list: the target is shown, marked,
        // and neither logged in now nor by a Login until its options are set.
        // A later sound line of the same target does not lift the mark.
        if (saved_options_fault(options) != nullptr ||
            !apply_saved_options(options, t.options, OptionSource::Target, "savetgt.txt",
                                 t.target_name + " " + t.address + ":" + t.port))
            return 0;
        backend_chap_persistence(nullptr, nullptr, target);
    }
    if (!t.qualifier.empty() && !represented && may_log_in) log_in(target, s);
    return 0;
}

std::uint32_t restore_targets(zota_node* lhba, bool startup) {
    HbaNames hba;
    if (!hba_names(lhba, hba)) return fail_with(kFailed);
    std::vector<std::string> lines;
    Read r = read_lines(File::SavedTargets, lines);
    if (r == Read::Missing) return 0;
    if (r != Read::Ok)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "savetgt.txt read in part: a line is too long\n");
    // Logical HBA 0's sessions are the firmware's own persistent ones.
    bool may_log_in = !startup || zota::walk::instance_number(lhba) != 0;
    Made made;
    for (const std::string& l : lines) {
        if (!belongs_to(l, hba)) continue;
        SavedTarget s = read_saved(l);
        if (!s.usable) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "A saved target line of %s skipped: invalid\n",
                   hba.lhba.c_str());
            continue;
        }
        if (std::uint32_t status = restore_line(lhba, s, made, may_log_in); status != 0)
            return status;
    }
    return 0;
}

} // namespace

std::uint32_t zota_restore_saved_targets(zota_node* lhba) {
    char enabled[kValueBytes] = {};
    if (internal_get_property(lhba, "Enabled", enabled) != 0 || ::strcasecmp(enabled, "True") != 0)
        return 0;
    return restore_targets(lhba, true);
}

std::uint32_t add_target_from_file(zota_node* lhba) {
    return restore_targets(lhba, false);
}
