/*
 * Reads and writes values held in the node hierarchy on behalf of the host-file code. It finds
 * child groups, walks up through parents, and follows instance chains. Property values sit in
 * fixed buffers of kValueBytes, read up to the first NUL and written only with room left for one.
 * Login options are moved between a LoginOptions array and the nodes by the table that
 * login_option() gives, each entry sending its value either to the options group or to its
 * Authentication child.
 */
#include "zota/backend/host_file_nodes.h"

#include "zota/core/property.h"

#include <cstring>
#include <strings.h>

namespace zota::files {

namespace {

bool display_name(zota_node* node, std::string& out) {
    char name[kNameBytes] = {};
    // The buffer starts zeroed. On failure out is left unchanged.
    if (node == nullptr || !zota_display_name(node, name, sizeof name)) return false;
    out = name;
    return true;
}

bool named(const zota_node* node, const char* name) {
    // Names are compared without regard to case. A null node or a node without a name never
    // matches.
    return node != nullptr && node->name != nullptr && ::strcasecmp(node->name, name) == 0;
}

} // namespace

zota_node* child_group(zota_node* parent, const char* name) {
    return parent ? internal_get_node(parent, name, NODE_GROUP) : nullptr;
}

zota_node* enclosing(zota_node* node, const char* name) {
    // A node whose tag is 0 ends the walk before it is compared, so it can never be returned.
    for (; node != nullptr && node->tag != 0; node = node->parent)
        if (named(node, name)) return node;
    return nullptr;
}

std::vector<zota_node*> instances(zota_node* parent, const char* name) {
    std::vector<zota_node*> out;
    for (zota_node* n = get_first_instance(parent, name); n != nullptr;) {
        zota_instance* inst = zota_instance_of(n);
        // The chain ends at a null link, at a node without instance data, or at the node numbered
        // kAnchorNumber. That node is not included in the result.
        if (inst == nullptr || inst->number == kAnchorNumber) break;
        out.push_back(n);
        n = inst->next_instance;
    }
    return out;
}

std::string cached(zota_node* group, const char* property) {
    zota_node* node = group ? internal_get_node(group, property, NODE_PROPERTY) : nullptr;
    zota_property* p = zota_property_of(zota_resolve_link(node));
    // strnlen keeps a value that fills its whole buffer without a NUL to kValueBytes characters.
    return p ? std::string(p->value, strnlen(p->value, kValueBytes)) : std::string();
}

bool set_cached(zota_node* group, const char* property, std::string_view value) {
    // One byte must stay free for the NUL, so at most kValueBytes - 1 characters are accepted.
    if (value.size() >= kValueBytes) return false;
    zota_node* node = group ? internal_get_node(group, property, NODE_PROPERTY) : nullptr;
    zota_property* p = zota_property_of(zota_resolve_link(node));
    if (p == nullptr) return false;
    value.copy(p->value, value.size());
    p->value[value.size()] = '\0';
    return true;
}

bool hba_names(zota_node* lhba, HbaNames& out) {
    if (lhba == nullptr || !named(lhba, "LogicalHBA")) return false;
    zota_node* phba = lhba->parent;
    zota_node* korvex = phba ? phba->parent : nullptr;
    // A logical HBA counts only when its parent is an iSCSIPhysicalHBA and that group's parent has
    // the top group's name.
    if (!named(phba, "iSCSIPhysicalHBA") || !named(korvex, "Korvex")) return false;
    // The names are filled in order, so a failure part-way can leave out partly set.
    return display_name(korvex, out.korvex) && display_name(phba, out.phba) &&
           display_name(lhba, out.lhba);
}

bool read_login_options(zota_node* options, LoginOptions& out) {
    zota_node* auth = child_group(options, "Authentication");
    if (options == nullptr || auth == nullptr) return false;
    for (std::size_t i = 0; i < kLoginOptionCount; ++i) {
        const LoginOptionSpec& spec = login_option(static_cast<LoginOption>(i));
        // Each spec decides whether its property lives in the Authentication child or in the
        // options group itself.
        out[i] = cached(spec.authentication ? auth : options, spec.property);
    }
    return true;
}

bool write_login_options(zota_node* options, const LoginOptions& in) {
    zota_node* auth = child_group(options, "Authentication");
    if (options == nullptr || auth == nullptr) return false;
    for (std::size_t i = 0; i < kLoginOptionCount; ++i) {
        const LoginOptionSpec& spec = login_option(static_cast<LoginOption>(i));
        // A group without one of the options (InitialR2T is read-only on
        // some) simply does not show it; that is not a failure.
        set_cached(spec.authentication ? auth : options, spec.property, in[i]);
    }
    return true;
}

bool login_option_index(const char* property, LoginOption& out) {
    if (property == nullptr) return false;
    for (std::size_t i = 0; i < kLoginOptionCount; ++i) {
        // Matching ignores case, and the first matching option in table order wins.
        if (::strcasecmp(login_option(static_cast<LoginOption>(i)).property, property) == 0) {
            out = static_cast<LoginOption>(i);
            return true;
        }
    }
    return false;
}

std::vector<Portal> target_portals(zota_node* target) {
    std::vector<Portal> out;
    for (zota_node* p : instances(target, "TargetPortal"))
        out.push_back({p, cached(p, "TargetIPAddress"), cached(p, "TargetPortNumber")});
    return out;
}

Portal send_target_portal(zota_node* stp) {
    return {stp, cached(stp, "IPAddress"), cached(stp, "PortNumber")};
}

} // namespace zota::files

namespace zota::files {

void record_chap_state(zota_node*, zota_node*, zota_node*) {}

} // namespace zota::files
