/*
 * Connects hierarchy nodes to the host-file records. It reads and writes property caches directly,
 * collects the three HBA display names, and moves the twelve login options between an options
 * group (plus its Authentication child) and a LoginOptions array indexed in file order. A saved
 * line whose options fail the list check is not written to the group. Instead, a module-wide list
 * records the group reference with a full and a brief reason, which saved_options_fault and its
 * value form report. Any later write of a whole option set clears that reason.
 */
#include "zota/backend/hostfiles/host_file_nodes.h"

#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/core/validate.h"

#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace zota::files {

namespace {

// False for a null node or when the library gives no name, and out is then left as it was.
bool display_name(zota_node* node, std::string& out) {
    char name[kNameBytes] = {};
    if (node == nullptr || !zota_display_name(node, name, sizeof name)) return false;
    out = name;
    return true;
}

} // namespace

std::string cached(zota_node* group, const char* property) {
    const char* v = zota::walk::cached(group, property);
    // A null cache gives an empty string, and strnlen stops at kValueBytes even if no terminator
    // comes first.
    return v ? std::string(v, strnlen(v, kValueBytes)) : std::string();
}

bool set_cached(zota_node* group, const char* property, std::string_view value) {
    // A value needs room for its terminator, so at most kValueBytes - 1 characters are accepted. A
    // null group, a missing property or a node that resolves to no property all give false.
    if (value.size() >= kValueBytes) return false;
    zota_node* node = group ? internal_get_node(group, property, NODE_PROPERTY) : nullptr;
    zota_property* p = zota_property_of(zota_resolve_link(node));
    if (p == nullptr) return false;
    return zota_store_value(p, value);
}

bool hba_names(zota_node* lhba, HbaNames& out) {
    // Climbs exactly two parents, which must be named iSCSIPhysicalHBA and then Korvex. If a later
    // display name fails, out may already hold the earlier names.
    if (lhba == nullptr || !zota::walk::named(lhba, "LogicalHBA")) return false;
    zota_node* phba = lhba->parent;
    zota_node* korvex = phba ? phba->parent : nullptr;
    if (!zota::walk::named(phba, "iSCSIPhysicalHBA") || !zota::walk::named(korvex, "Korvex"))
        return false;
    return display_name(korvex, out.korvex) && display_name(phba, out.phba) &&
           display_name(lhba, out.lhba);
}

bool read_login_options(zota_node* options, LoginOptions& out) {
    zota_node* auth = zota::walk::child(options, "Authentication");
    if (options == nullptr || auth == nullptr) return false;
    // Each slot is read from the Authentication child or the group itself, as its descriptor says.
    // A property the group lacks reads as empty, so all twelve slots are written.
    for (std::size_t i = 0; i < kLoginOptionCount; ++i) {
        const login_option_desc& option = login_option(static_cast<LoginOption>(i));
        out[i] = cached(option.authentication ? auth : options, option.property);
    }
    return true;
}

bool write_login_options(zota_node* options, const LoginOptions& in) {
    zota_node* auth = zota::walk::child(options, "Authentication");
    if (options == nullptr || auth == nullptr) return false;
    clear_saved_options_fault(options); // a whole set of options replaces the line's
    for (std::size_t i = 0; i < kLoginOptionCount; ++i) {
        const login_option_desc& option = login_option(static_cast<LoginOption>(i));
        // A group without one of the options (InitialR2T is read-only on
        // some) simply does not show it; that is not a failure.
        set_cached(option.authentication ? auth : options, option.property, in[i]);
    }
    // True even if some stores failed: the result only says both nodes exist.
    return true;
}

namespace {

// One refused saved line. The group is kept as a reference, so a deleted group dereferences to
// null rather than to a stale node.
struct OptionsFault {
    zota_node_ref group;
    std::string why;   // "<file>: <where>: <what>"
    std::string brief; // "<file>: <what>"
};
// Held under the library lock, as every node is. A deleted group's entry
// is dropped at the next change.
std::vector<OptionsFault> options_faults;

// Erases this group's entry together with every entry whose group is gone. The list therefore
// holds at most one entry per live group.
void forget_fault(zota_node* options) {
    std::erase_if(options_faults, [options](const OptionsFault& f) {
        zota_node* n = zota_deref(f.group);
        return n == nullptr || n == options;
    });
}

} // namespace

bool apply_saved_options(zota_node* options, LoginOptions o, OptionSource source, const char* file,
                         const std::string& where) {
    // Substitution runs before the list check, so an empty CHAPParam becomes "Prohibited" and
    // passes rather than being refused. o is taken by value, so only this copy changes.
    substitute_on_load(o, source);
    if (std::optional<LoginOption> bad = option_outside_list(o)) {
        const login_option_desc& option = login_option(*bad);
        const std::string what =
            std::string(option.property) + " \"" + o[*bad] + "\" is not one of " + option.values;
        std::string why = std::string(file) + ": " + where + ": " + what;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s; the line's login options are not applied\n",
               why.c_str());
        // Any older reason for the group is dropped first, so only the newest one is kept.
        forget_fault(options);
        // The brief form leaves out where (for example a target name and address), so it is more
        // likely to fit in a value.
        std::string brief = file;
        brief.append(": ").append(what);
        options_faults.push_back({zota_ref_to(options), std::move(why), std::move(brief)});
        return false;
    }
    clear_saved_options_fault(options);
    return write_login_options(options, o);
}

// The pointer refers into options_faults, and the next push or erase can invalidate it; copy the
// text before another fault call.
const std::string* saved_options_fault(zota_node* options) {
    for (const OptionsFault& f : options_faults)
        if (options != nullptr && zota_deref(f.group) == options) return &f.why;
    return nullptr;
}

std::string saved_options_fault_value(zota_node* options) {
    for (const OptionsFault& f : options_faults) {
        if (options == nullptr || zota_deref(f.group) != options) continue;
        // Example: when why is shorter than kValueBytes it is shown whole. Otherwise brief is
        // used, and either one is cut to kValueBytes - 1 characters.
        const std::string& text = f.why.size() < kValueBytes ? f.why : f.brief;
        return text.substr(0, kValueBytes - 1);
    }
    return {};
}

void clear_saved_options_fault(zota_node* options) {
    if (!options_faults.empty()) forget_fault(options);
}

// A group that is still marked is skipped, so inherited options never hide the refusal of its own
// line.
void inherit_options(zota_node* target, const LoginOptions& o) {
    zota_node* options = zota::walk::child(target, "TargetLoginOptions");
    if (options != nullptr && saved_options_fault(options) == nullptr)
        write_login_options(options, o);
}

// Linear case-insensitive search over the twelve descriptors; the first match wins.
bool login_option_index(const char* property, LoginOption& out) {
    if (property == nullptr) return false;
    for (std::size_t i = 0; i < kLoginOptionCount; ++i) {
        if (::strcasecmp(login_option(static_cast<LoginOption>(i)).property, property) == 0) {
            out = static_cast<LoginOption>(i);
            return true;
        }
    }
    return false;
}

std::uint32_t options_with(zota_node* options, const char* property, const char* value,
                           LoginOptions& out) {
    LoginOption which;
    // Fails before anything is read. If Authentication is missing, read_login_options leaves out
    // as the caller passed it, and only the named slot is set.
    if (value == nullptr || !login_option_index(property, which))
        return fail_with(ZOTA_INVALID_VALUE);
    read_login_options(options, out);
    out[which] = value;
    return 0;
}

// One Portal per TargetPortal instance. A missing address or port cache gives an empty string.
std::vector<Portal> target_portals(zota_node* target) {
    std::vector<Portal> out;
    for (zota_node* p : zota::walk::instances(target, "TargetPortal"))
        out.push_back({p, cached(p, "TargetIPAddress"), cached(p, "TargetPortNumber")});
    return out;
}

// SendTargets portals keep their address and port under IPAddress and PortNumber, not under the
// TargetPortal names.
Portal send_target_portal(zota_node* stp) {
    return {stp, cached(stp, "IPAddress"), cached(stp, "PortNumber")};
}

} // namespace zota::files
