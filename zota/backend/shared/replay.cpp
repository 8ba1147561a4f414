#include "zota/backend/shared/replay.h"

#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/property.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

// Where a recorded value comes from: the property read as a client reads it
// (through its handler, so from the adapter where the handler asks it), or
// the value the tree holds now.
enum class Source { Read, Held };

bool read_one(zota_node* group, const char* name, char* out, Source from) {
    if (from == Source::Read) return internal_get_property(group, name, out) == 0;
    const char* held = zota::walk::cached(group, name);
    if (held == nullptr) return false;
    std::snprintf(out, kParamBytes, "%s", held);
    return true;
}

// Reads the named properties of group into consecutive slots; false when
// one cannot be read.
bool read_into(zota_node* group, std::initializer_list<const char*> names, zota_params& params,
               std::size_t first = 0, Source from = Source::Read) {
    std::size_t slot = first;
    for (const char* name : names) {
        if (slot >= kParamCount || !read_one(group, name, params[slot], from)) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: cannot read %s\n", __func__, name);
            return false;
        }
        ++slot;
    }
    return true;
}

bool starts_with(const char* text, std::string_view prefix) {
    return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// Records `action_name` of `owner` on `group`, with the given slots.
std::uint32_t record(zota_node* group, zota_node* owner, const char* action_name,
                     const zota_params* params) {
    zota_node* action = owner ? internal_get_node(owner, action_name, NODE_ACTION) : nullptr;
    if (action == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no action %s\n", __func__, action_name);
        return 1;
    }
    return backend_make_persistent(group, owner, action, params);
}

} // namespace

std::uint32_t backend_make_persistent(zota_node* group, zota_node* node, zota_node* action,
                                      const zota_params* params) {
    zota_group* g = zota_group_of(group);
    if (g == nullptr || (action != nullptr && zota_group_of(node) == nullptr)) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: not a group node\n", __func__);
        return 1;
    }
    if (g->persist_priority == 0) g->persist_priority = persistency_priority++;
    if (action == nullptr) return 0;
    g->creator_group = zota_ref_to(node);
    g->creator_action = zota_ref_to(action);
    return zota_keep_creation_params(g, params) ? 0 : 1;
}

std::uint32_t backend_chap_persistence(zota_node* logical_hba, zota_node* send_target_portal,
                                       zota_node* target) {
    zota_node* options = nullptr;
    if (send_target_portal != nullptr) {
        options = zota::walk::child(send_target_portal, "SendTargetPortalLoginOptions");
    } else if (target != nullptr) {
        options = zota::walk::child(target, "TargetLoginOptions");
    } else {
        options = zota::walk::child(logical_hba, "InitiatorLoginOptions");
    }
    zota_node* auth = zota::walk::child(options, "Authentication");
    if (auth == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no Authentication group\n", __func__);
        return 1;
    }
    zota_params params{};
    if (!read_into(auth, {"AuthenticationMethod"}, params)) return 1;
    if (std::strcmp(params[0], "None") == 0) return record(auth, auth, "DeleteCHAP", nullptr);
    if (!read_into(auth, {"InitiatorCHAPName", "InitiatorSecret", "TargetCHAPName", "TargetSecret"},
                   params, 1))
        return 1;
    // The level goes with every family: replayed without it, the portal's
    // CHAP would come back at another level than the one it was given.
    if (!read_into(auth, {"CHAPParam"}, params, 5)) return 1;
    return record(auth, auth, "ConfigureCHAP", &params);
}

namespace {

std::uint32_t record_tcpip_state(zota_node* logical_hba, zota_node* physical_hba, Source from) {
    zota_node* network = zota::walk::child(physical_hba, "Network");
    zota_node* tcpip = zota::walk::child(network, "TCPIPConfiguration");
    if (tcpip == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no TCPIPConfiguration group\n", __func__);
        return 1;
    }
    // One recorded action a group: the VLAN is kept on Network, the address
    // on TCPIPConfiguration, both replayed through TCPIPConfiguration's actions.
    zota_params state{};
    if (!read_into(tcpip, {"VLANEnabled", "DHCPEnabled"}, state, 0, from)) return 1;
    std::uint32_t result = 0;
    if (starts_with(state[0], "True")) {
        zota_params vlan{};
        if (!read_into(tcpip, {"VLANId", "Priority"}, vlan, 0, from)) return 1;
        result |= record(network, tcpip, "ConfigureVLAN", &vlan);
    } else {
        result |= record(network, tcpip, "VLANDisable", nullptr);
    }
    if (starts_with(state[1], "False")) {
        zota_params address{};
        if (!read_into(tcpip, {"InitiatorIPAddress", "InitiatorSubnetMask"}, address, 0, from))
            return 1;
        result |= record(tcpip, tcpip, "ConfigureIPAddress", &address);
    } else {
        result |= record(tcpip, tcpip, "DHCPEnable", nullptr);
    }
    if (logical_hba != nullptr)
        result |= backend_make_persistent(logical_hba, nullptr, nullptr, nullptr);
    return result != 0 ? 1 : 0;
}

} // namespace

std::uint32_t backend_special_persistance(zota_node* logical_hba, zota_node* physical_hba) {
    return record_tcpip_state(logical_hba, physical_hba, Source::Read);
}

std::uint32_t zota_tcpip_state_persistence_held(zota_node* physical_hba) {
    return record_tcpip_state(nullptr, physical_hba, Source::Held);
}
