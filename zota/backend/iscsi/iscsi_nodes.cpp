// Builders and finders of the target subtree: targets, portals, sessions,
// connections. Finders compare what the last load cached in the nodes, so a
// lookup never costs a driver command.
#include "common/le.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/backend/shared/replay.h"
#include "zota/backend/shared/validators.h"
#include "zota/core/debug_log.h"
#include "zota/core/node_record.h"
#include "zota/core/status.h"
#include "zota/os/wire/iscsi_wire.h"
#include "zota/schema/builders.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

namespace st = zota::status;
using zota::walk::cached;
using zota::walk::child;
using zota::walk::instances;

// A null on either side compares unequal, so a node with nothing cached for the property never
// matches. Case is ignored.
bool equal_nocase(const char* a, const char* b) {
    return a && b && ::strcasecmp(a, b) == 0;
}
// Same null rule as equal_nocase, but case-sensitive. Portal address and port text must match
// exactly.
bool equal_exact(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// Accepts null so failure paths can call it unconditionally. delete_node's status is discarded.
void drop(zota_node* node) {
    if (node != nullptr) delete_node(node);
}

// The login options a new target inherits from: those of the SendTargets
// portal that found it, else the logical HBA's.
zota_node* inherited_options(zota_node* lhba, zota_node* origin, bool discovered) {
    // Only a discovered target whose origin is a SendTargetPortal inherits from that portal.
    // Static targets, and targets found any other way, fall back to the logical HBA's options.
    if (discovered && zota::walk::named(origin, "SendTargetPortal"))
        return child(origin, "SendTargetPortalLoginOptions");
    return child(lhba, "InitiatorLoginOptions");
}

} // namespace

// Reads the controller attributes into a zeroed array and takes the little-endian 32-bit word at
// kAttrDefaultEto. A failed read is logged and yields nullopt, so callers leave ETO unset.
std::optional<std::uint32_t> read_default_eto(const zota_cmd_addr& a) {
    std::array<std::uint8_t, zota::iscsi::kControllerAttribsBytes> attrs{};
    if (zota::iscsi::read_controller_attribs(a, attrs) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "ioctl_fetch_controller_attribs for ETO failed\n");
        return std::nullopt;
    }
    return zota::le::u32(attrs, zota::wire::kAttrDefaultEto);
}

// Costs one driver command per call. If the read fails, ETO is simply not set and the target is
// still kept.
void set_default_eto(zota_node* target) {
    std::optional<std::uint32_t> eto = read_default_eto(zota_cmd_addr_of(target));
    if (eto && set_prop_val(target, "ETO", "%u", *eto) < 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "set ETO failed\n");
}

// A case-insensitive linear scan of the cached TargetISCSIName values that returns the first
// match, or null.
zota_node* find_target(zota_node* lhba, const char* name) {
    for (zota_node* t : instances(lhba, "Target"))
        if (equal_nocase(cached(t, "TargetISCSIName"), name)) return t;
    return nullptr;
}

// Without a preset ETO, the new target reads its own default ETO from the controller attributes.
zota_node* setup_target(zota_node* lhba, const char* name, zota_node* origin,
                        zota_node* creator_action, const zota_params* params, bool discovered) {
    return setup_target(lhba, name, origin, creator_action, params, discovered, std::nullopt);
}

zota_node* setup_target(zota_node* lhba, const char* name, zota_node* origin,
                        zota_node* creator_action, const zota_params* params, bool discovered,
                        std::optional<std::uint32_t> default_eto) {
    // The duplicate check runs on the raw name first, and again on the normalised name below,
    // because a raw name unlike any existing one may still normalise to one of them.
    if (lhba == nullptr || name == nullptr || find_target(lhba, name) != nullptr) return nullptr;
    char normalised[kValueBytes] = {};
    if (validateISCSIName(name, normalised) != 0) return nullptr; // status 29 recorded
    if (find_target(lhba, normalised) != nullptr) return nullptr;
    // Failure to create the node is taken to mean the target limit was reached, and kMaxTargets is
    // recorded.
    zota_node* target = initialize_Target(lhba, origin, creator_action, params);
    if (target == nullptr) {
        zota_set_last_status(st::kMaxTargets, nullptr);
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: initialize_Target failed ,MAX Targets Reached!!\n", __func__);
        return nullptr;
    }
    set_prop_val(target, "TargetISCSIName", "%s", normalised);
    set_prop_val(target, "TargetType", "%s", discovered ? "Discovered" : "Static");
    // A caller creating many targets can read the ETO once and pass it in, saving one command per
    // target. A failed set of ETO is only logged.
    if (!default_eto)
        set_default_eto(target);
    else if (set_prop_val(target, "ETO", "%u", *default_eto) < 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "set ETO failed\n");
    // The target is kept only if its login options, their Authentication child and the inherited
    // options all exist and CHAP persistence succeeds. Otherwise it is deleted, so no half-built
    // target stays in the tree.
    zota_node* opts = child(target, "TargetLoginOptions");
    if (opts == nullptr || child(opts, "Authentication") == nullptr ||
        inherited_options(lhba, origin, discovered) == nullptr ||
        backend_chap_persistence(nullptr, nullptr, target) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: login options of %s are missing\n", __func__,
               normalised);
        drop(target);
        return nullptr;
    }
    return target;
}

// Address, port and tag are stored as the text given. If any one set fails, the portal is deleted
// and null is returned.
zota_node* setup_portal(zota_node* target, const char* address, const char* port,
                        const char* group_tag) {
    zota_node* portal = initialize_TargetPortal(target, nullptr, nullptr, nullptr);
    if (portal == nullptr) return nullptr;
    if (set_prop_val(portal, "TargetIPAddress", "%s", address) < 0 ||
        set_prop_val(portal, "TargetPortNumber", "%s", port) < 0 ||
        set_prop_val(portal, "PortalGroupTag", "%s", group_tag) < 0) {
        drop(portal);
        return nullptr;
    }
    return portal;
}

// The session record holds the command port, the firmware handle, 0 and the portal group tag. The
// tag is parsed as decimal, so "1" gives 1, and a null or digitless tag gives 0.
zota_node* setup_session(zota_node* target, std::uint32_t port, std::uint32_t handle,
                         std::span<const std::uint8_t> session_part, zota_node* origin,
                         zota_node* login_action, const zota_params* params,
                         const char* group_tag) {
    zota_node* session = initialize_Session(target, origin, login_action, params);
    if (session == nullptr) return nullptr;
    char* end = nullptr;
    unsigned long tag = group_tag ? std::strtoul(group_tag, &end, 10) : 0;
    // The record attach and both login option children are all required. If any is missing, the
    // session is deleted.
    if (zota_attach_new_record(
            session, zota_session_record{port, handle, 0, static_cast<std::uint32_t>(tag)}) ==
            nullptr ||
        child(target, "TargetLoginOptions") == nullptr ||
        child(session, "SessionLoginOptions") == nullptr) {
        drop(session);
        return nullptr;
    }
    // With an empty part, the negotiated options keep the values initialize_Session gave them.
    if (!session_part.empty())
        set_session_login_options(child(session, "SessionNegotiatedLoginOptions"), session_part);
    return session;
}

// The connection record carries only the connection ID, with zeros in its other fields.
zota_node* setup_connection(zota_node* session, std::uint32_t connection_id,
                            std::span<const std::uint8_t> connection_part) {
    zota_node* connection = initialize_Connection(session, nullptr, nullptr, nullptr);
    if (connection == nullptr) return nullptr;
    if (zota_attach_new_record(connection, zota_connection_record{0, connection_id, {0, 0}}) ==
        nullptr) {
        drop(connection);
        return nullptr;
    }
    if (!connection_part.empty())
        set_connection_login_options(child(connection, "ConnectionNegotiatedLoginOptions"),
                                     connection_part);
    return connection;
}

zota_node* find_target_portal(zota_node* target, const char* address, const char* port) {
    for (zota_node* p : instances(target, "TargetPortal")) {
        bool addr_ok = address == nullptr || *address == '\0' ||
                       equal_exact(cached(p, "TargetIPAddress"), address);
        bool port_ok =
            port == nullptr || *port == '\0' || equal_exact(cached(p, "TargetPortNumber"), port);
        if (addr_ok && port_ok) return p;
    }
    return nullptr;
}

// Answers 1, not a recorded status, when there is no match. An empty address is refused here even
// though the finder would treat it as a wildcard, while an empty port still matches any port.
std::uint32_t validate_target_portal(zota_node* target, std::uint32_t* instance,
                                     const char* address, const char* port) {
    if (address == nullptr || *address == '\0') return 1;
    zota_node* p = find_target_portal(target, address, port);
    if (p == nullptr) return 1;
    if (instance) *instance = zota::walk::instance_number(p);
    return 0;
}

// A session matches when any of its connections has the given destination address and port,
// compared without case. A connection with no cached address or port ends the whole search with
// null.
zota_node* find_session(zota_node* target, const char* address, const char* port) {
    for (zota_node* s : instances(target, "Session")) {
        for (zota_node* c : instances(s, "Connection")) {
            const char* a = cached(c, "DestinationIPAddress");
            const char* p = cached(c, "DestinationPortNumber");
            if (a == nullptr || p == nullptr) return nullptr;
            if (equal_nocase(a, address) && equal_nocase(p, port)) return s;
        }
    }
    return nullptr;
}

// Returns the first node in group whose cached property equals value without case. A node with no
// cached value ends the search with null.
zota_node* get_matchnode_by_propvalue(zota_node* parent, const char* group, const char* property,
                                      const char* value) {
    for (zota_node* n : instances(parent, group)) {
        const char* v = cached(n, property);
        if (v == nullptr) return nullptr;
        if (equal_nocase(v, value)) return n;
    }
    return nullptr;
}

// Returns the first nonzero status from delete_node and stops there. Nodes deleted before it stay
// deleted.
std::uint32_t purge_nodes_within(zota_node* parent, const char* group) {
    for (zota_node* n : instances(parent, group)) {
        // Deleting a node frees its subtree and every record in it.
        std::uint32_t s = delete_node(n);
        if (s != 0) return s;
    }
    return 0;
}
