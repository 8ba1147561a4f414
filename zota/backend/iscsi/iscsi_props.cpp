// Property handlers of the iSCSI attribute and statistics groups. Each finds
// where its node's commands go, runs one fetcher that refreshes the whole
// group, and answers the property's fresh cached value.
#include "common/le.h"
#include "zota/backend/backend.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_stats.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/login/login.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/backend/shared/validators.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/schema/handlers.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

namespace st = zota::status;
using namespace zota::iscsi;
using zota::walk::child;
using zota::walk::instances;

using Fetcher = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, zota_node*,
                                  std::uint32_t);

// The property's freshly cached value, handed to the caller.
std::uint32_t answer(zota_node* property, char* value) {
    // A node without a property record, or a null value buffer, gives kFailed. Otherwise the value
    // is the one the fetcher just cached.
    if (zota_property_of(property) == nullptr || value == nullptr) return st::kFailed;
    copy_cached(property, value);
    return 0;
}

// Statistics of the property's group, fetched for the group's parent.
std::uint32_t statistics(zota_node* property, char* value, Fetcher fetch) {
    // The chain is property, then its group, then the group's parent, and that parent is the node
    // the fetcher refreshes. For a Session owner, commands go to the port kept in its session
    // record, not the port of the node's address.
    zota_node* group = property ? property->parent : nullptr;
    zota_node* owner = group ? group->parent : nullptr;
    if (owner == nullptr) return st::kFailed;
    zota_cmd_addr a = zota_cmd_addr_of(property);
    if (zota::walk::named(owner, "Session")) {
        const auto* rec = zota_record_as<zota_session_record>(owner);
        if (rec == nullptr) return st::kFailed;
        a.port = rec->port;
    }
    std::uint32_t s = fetch(a.port, a.domain, a.port_number, owner, 0);
    // A session the firmware no longer has says so; every other failure is 1.
    if (s == st::kSessionGone) return s;
    return s == 0 ? answer(property, value) : st::kFailed;
}

// The session attributes, for a property of the session or of its connection.
std::uint32_t session_attributes(zota_node* property, zota_node* session, char* value) {
    if (!zota::walk::named(session, "Session")) return st::kFailed;
    const auto* rec = zota_record_as<zota_session_record>(session);
    if (rec == nullptr) return st::kFailed;
    zota_cmd_addr a = zota_cmd_addr_of(session);
    std::uint32_t s = get_session_attribs(rec->port, a.domain, a.port_number, session, 1);
    // The firmware's "no such session" comes back unrecorded: the loads take
    // it as an answer. A client reading the session is told what it means.
    if (s == st::kSessionGone) zota_set_last_status(s, nullptr);
    // Unlike the statistics path, every nonzero status is returned as is, not collapsed to
    // kFailed.
    return s == 0 ? answer(property, value) : s;
}

} // namespace

// op is ignored, so every call, set included, fetches the group and answers the cached value.
std::uint32_t handle_NodeAttr_properties(zota_node* property, char* value, std::uint32_t) {
    return statistics(property, value, get_NodeAttr_Params);
}
std::uint32_t handle_intrInstStat_properties(zota_node* property, char* value, std::uint32_t) {
    return statistics(property, value, get_intr_stats_Params);
}
std::uint32_t handle_intrLoginStat_properties(zota_node* property, char* value, std::uint32_t) {
    return statistics(property, value, get_login_stats_Params);
}
std::uint32_t handle_SsnAttr_properties(zota_node* property, char* value, std::uint32_t) {
    return statistics(property, value, get_ssnAttr_Params);
}

// A session property's parent is the session itself.
std::uint32_t handle_session_properties(zota_node* property, char* value, std::uint32_t) {
    return session_attributes(property, property ? property->parent : nullptr, value);
}

// A connection property reaches its session through its grandparent.
std::uint32_t handle_connection_properties(zota_node* property, char* value, std::uint32_t) {
    zota_node* connection = property ? property->parent : nullptr;
    return session_attributes(property, connection ? connection->parent : nullptr, value);
}

// A get refreshes the name parameters on the ancestor logical HBA before answering. Ops other than
// get and set return 0 and do nothing. A successful set marks the configuration sign for that
// logical HBA's port.
std::uint32_t handle_name_params(zota_node* property, char* value, std::uint32_t op) {
    zota_node* lhba = zota::walk::ancestor(property, "LogicalHBA");
    if (lhba == nullptr) return st::kFailed;
    if (op == ZOTA_PROP_GET) {
        zota_cmd_addr a = zota_cmd_addr_of(lhba);
        if (get_name_params(a.port, a.domain, a.port_number, lhba, 1) != 0) return st::kFailed;
        return answer(property, value);
    }
    if (op != ZOTA_PROP_SET) return 0;
    std::uint32_t s = ZOTA_set_initatorIQN_alias(property, value);
    if (s != 0) return s;
    set_config_sign(get_port_number(lhba), 1, get_kx_instance(lhba));
    return 0;
}

// Applies a new initiator name or alias to every physical HBA, under every Korvex node of node 0,
// whose first logical HBA is instance 0. Each port is a read, modify and write of its name record,
// so the field not being set keeps its current value.
std::uint32_t ZOTA_set_initatorIQN_alias(zota_node* property, const char* value) {
    if (property == nullptr || value == nullptr) return st::kFailed;
    const bool is_name = zota::walk::named(property, "InitiatoriSCSIName");
    std::vector<zota_node*> adapters = instances(get_node(0), "Korvex");
    if (adapters.empty()) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Failed to get korvex node.\n", __func__);
        return st::kFailed;
    }
    // One check for every port: a name the check refuses changes none of them.
    char normalised[kValueBytes] = {};
    // The name is validated once, before any port is touched. A refused name therefore changes
    // nothing and gives kInvalidIscsiName.
    if (is_name && validateISCSIName(value, normalised) != 0) return st::kInvalidIscsiName;
    for (zota_node* korvex : adapters) {
        for (zota_node* phba : instances(korvex, "iSCSIPhysicalHBA")) {
            std::vector<zota_node*> lhbas = instances(phba, "LogicalHBA");
            // Ports with no logical HBA, or whose first logical HBA is not instance 0, are
            // skipped.
            if (lhbas.empty() || zota::walk::instance_number(lhbas.front()) != 0) continue;
            const zota_cmd_addr a = zota_cmd_addr_of(lhbas.front());
            std::vector<std::uint8_t> record;
            std::uint32_t s = read_initiator_name(a, record);
            // A read or parse failure stops the loop. Ports written before it keep the new value.
            if (s != 0) return s;
            std::optional<InitiatorName> current = parse_initiator_name(record);
            if (!current) return fail_because(st::kGetInitiatorName);
            std::string name = current->name, alias = current->alias;
            if (is_name) {
                // A port already holding the wanted value is skipped with no write.
                if (name == normalised) continue;
                name = normalised;
            } else {
                if (alias == value) continue;
                alias = value;
            }
            // Both fields are rewritten, each cut to its field width.
            zota::le::put_text(record, kNameOffset, kNameWidth, name.substr(0, kNameWidth));
            zota::le::put_text(record, kAliasOffset, kAliasWidth, alias.substr(0, kAliasWidth));
            // Bit 0 of the record's leading little-endian 16-bit word is cleared on every write.
            zota::le::put_u16(record, 0, zota::le::u16(record, 0) & ~std::uint16_t{1});
            pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:iscsiname=%s iscsialias=%s\n", __func__,
                   name.c_str(), alias.c_str());
            s = write_initiator_name(a, record);
            if (s != 0) return s;
        }
    }
    return 0;
}

// The alias comes from SessionTargetAlias in the first session's statistics. With no sessions, an
// empty alias is stored. A missing statistics node, or a failed read of it, gives kFailed.
std::uint32_t handle_TargetAlias(zota_node* property, char* value, std::uint32_t) {
    zota_node* target = property ? property->parent : nullptr;
    if (target == nullptr) return st::kFailed;
    std::vector<zota_node*> sessions = instances(target, "Session");
    char alias[kValueBytes] = {};
    if (!sessions.empty()) {
        zota_node* stats = child(sessions.front(), "iSCSISessionStatistics");
        if (stats == nullptr || internal_get_property(stats, "SessionTargetAlias", alias) != 0)
            return st::kFailed;
    }
    set_prop_val(target, "TargetAlias", "%s", alias);
    return answer(property, value);
}

// Every op other than set only answers the cached value. A set passes the text to
// write_logical_hba_enabled with the property's parent.
std::uint32_t handle_iSCSIPhysicalHBA_LogicalHBA_Enabled(zota_node* property, char* value,
                                                         std::uint32_t op) {
    zota_property* p = zota_property_of(property);
    if (p == nullptr || value == nullptr) return st::kFailed;
    if (op != ZOTA_PROP_SET) return answer(property, value);
    return write_logical_hba_enabled(property->parent, value);
}

// Refresh handlers and property handlers are registered under these exact strings, and are found
// later by the same strings.
void zota_register_session_handlers() {
    zota_register_refresh_handler("group_Target", group_Target);
    zota_register_refresh_handler("group_Session", group_Session);
    zota_register_refresh_handler("group_LUN", group_LUN);
    zota_register_refresh_handler("group_iSNS", group_iSNS);
    static constexpr zota_named_property kProps[] = {
        {"handle_NodeAttr_properties", handle_NodeAttr_properties},
        {"handle_intrInstStat_properties", handle_intrInstStat_properties},
        {"handle_intrLoginStat_properties", handle_intrLoginStat_properties},
        {"handle_SsnAttr_properties", handle_SsnAttr_properties},
        {"handle_session_properties", handle_session_properties},
        {"handle_connection_properties", handle_connection_properties},
        {"handle_name_params", handle_name_params},
        {"handle_TargetAlias", handle_TargetAlias},
        {"handle_iSCSIPhysicalHBA_LogicalHBA_Enabled", handle_iSCSIPhysicalHBA_LogicalHBA_Enabled},
    };
    zota_register_property_handlers(kProps);
}
