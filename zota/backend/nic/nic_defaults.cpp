// The handlers that the catalogue names but whose behaviour is not
// described, so nothing here implements them. Each answers in the least
// form that claims nothing: a read hands back the cached value (its default
// until something sets it), a write of a read-write property and every
// action answer "Not Implemented" and change nothing, a group refresh
// succeeds without change. They are registered only under names that
// nothing else registered, so a real handler always wins whatever the order
// of registration.
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/schema/binding.h"
#include "zota/schema/catalogue.h"
#include "zota/schema/handlers.h"

#include <string_view>

namespace st = zota::status;
namespace schema = zota::schema;

namespace {

// Adapter, NIC, port and DCB handlers whose behaviour is not described.
constexpr std::string_view kNicProperties[] = {
    "handle_ControllerStatus",
    "handle_kx_controller_additional_properties",
    "handle_SupportedMCTypes",
    "handle_ChannelManagement_details",
    "handle_PortControllerName",
    "handle_ControllerType",
    "handle_ProtocolSupported",
    "handle_MaxSupportedController",
    "handle_CurrentPersonality",
    "handle_AvailablePersonalities",
    "handle_ConfiguredPersonality",
    "handle_oem_props",
    "handle_nic_logical_link_status",
    "handle_NICPhysicalHBA_PermanentMACAddress",
    "handle_nic_bandwidth_softcap",
    "handle_AvailableNetworkBootMethods",
    "handle_NetworkBootMethod",
    "handle_NetworkBootState",
    "handle_ProtocolIfType",
    "handle_LinkTechnology",
    "handle_Korvex_NICPhysicalHBA_CIM_Capabilities",
    "handle_EnabledCapabilities",
    "handle_niclogicalhba_macaddress",
    "handle_niclogicalhba_vlanid",
    "handle_niclogicalhba_txrate",
    "handle_TXThrottle",
    "handle_FCoEWWPN",
    "handle_10baseT_properties",
    "handle_over_temperature",
    "handle_10baseT_nvpvalue",
    "handle_LLDP_properties",
    "handle_lldp_stats_props",
    "handle_dcbx_port_vars",
    "handle_DCBXState",
    "handle_DCBXMode",
    "handle_dcbx_stats_props",
    "handle_pfc_feature_vars",
    "handle_pg_feature_vars",
    "handle_app_feature_vars",
    "handle_PortDiscoveryAndConfiguration_ChannelManagement_Channel_vNICName",
    "handle_LogicalLinkState",
    "handle_LPVID",
    "handle_PortDiscoveryAndConfiguration_ChannelManagement_Channel_OuterVLANID",
    "handle_MinBandWidth",
    "handle_MaxBandWidth",
    "handle_bwg_props",
    "handle_apptlv_feature_vars",
};
constexpr std::string_view kNicActions[] = {
    "do_ConfigureChannelManagement", "do_SetPersonality",       "do_SetNetworkBoot",
    "do_AddApplicationTLV",          "do_DeleteApplicationTLV", "do_ConfigureQoS",
    "do_ConfigurePGSettings",
};
constexpr std::string_view kNicRefreshes[] = {
    "group_NICPhysicalHBA",
    "group_AdministratorTLVSetting",
    "group_PeerTLVSetting",
    "group_OperationalTLVSettings",
};

// iSCSI-side handlers whose behaviour is not described either.
constexpr std::string_view kIscsiProperties[] = {
    "handle_MaxIosPerSecond",
    "handle_iSCSIBIOSEnable",
    "handle_logical_link_status",
    "handle_NICprop",
    "handle_iscsi_bandwidth_softcap",
    "handle_iSCSIPhysicalHBA_Network_NICConfiguration_MACAddress",
    "handle_iSCSIPhysicalHBA_Network_NICConfiguration_PermanentMACAddress",
};
// A one-entry table still goes through the actions template, which takes an array of any length.
constexpr std::string_view kIscsiActions[] = {
    "do_RefreshNICConfig",
};

// Gives "?" for a null node or one with no name, so the log lines below never print a null string.
const char* name_of(const zota_node* node) {
    return node && node->name ? node->name : "?";
}

// Both the property set path and the action path end here, so they report the same status.
std::uint32_t not_implemented() {
    return fail_with(st::kNotImplemented);
}

// Any operation other than ZOTA_PROP_SET copies the cached value into buffer and succeeds. A set
// looks up its handler's name only so the log can say which handler is missing.
std::uint32_t honest_property(zota_node* property, char* buffer, std::uint32_t operation) {
    if (operation != ZOTA_PROP_SET) {
        copy_cached(property, buffer);
        return st::kOk;
    }
    // The descriptor is found from the schema path of the property's parent group and then the
    // property's name, and if either step fails the log shows "?".
    const schema::group_desc* g =
        property ? schema::find_group(schema::schema_path(property->parent)) : nullptr;
    const schema::property_desc* p = g ? schema::find_property(*g, name_of(property)) : nullptr;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: setting %s is not implemented; nothing changed\n",
           p ? p->handler : "?", name_of(property));
    return not_implemented();
}

// The first argument, the node the action runs on, is not read; the lookup goes through the action
// node's own parent group, as in honest_property.
std::uint32_t honest_action(zota_node*, zota_node* action, zota_params&) {
    const schema::group_desc* g =
        action ? schema::find_group(schema::schema_path(action->parent)) : nullptr;
    const schema::action_desc* a = g ? schema::find_action(*g, name_of(action)) : nullptr;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: action %s is not implemented; nothing changed\n",
           a ? a->handler : "?", name_of(action));
    return not_implemented();
}

// The group node is not read, and returning kOk leaves the group's existing instances as they are.
std::uint32_t honest_refresh(zota_node*) {
    return st::kOk;
}

// The array reference carries N, so each table is walked in full without a separate count.
template <std::size_t N> void properties(const std::string_view (&names)[N]) {
    for (std::string_view n : names)
        if (zota_find_property_handler(n) == nullptr)
            zota_register_property_handler(n, honest_property);
}
template <std::size_t N> void actions(const std::string_view (&names)[N]) {
    for (std::string_view n : names)
        if (zota_find_action_handler(n) == nullptr) zota_register_action_handler(n, honest_action);
}

} // namespace

// No name appears in two of these tables, so the order of the calls does not change which handler
// any name ends up with.
void zota_register_default_handlers() {
    properties(kNicProperties);
    properties(kIscsiProperties);
    actions(kNicActions);
    actions(kIscsiActions);
    // There is a single refresh table, so its only-if-absent check is written out here rather than
    // through a template.
    for (std::string_view n : kNicRefreshes)
        if (zota_find_refresh_handler(n) == nullptr)
            zota_register_refresh_handler(n, honest_refresh);
}

// True when one of the three registries holds the default for name, which only
// zota_register_default_handlers puts there; a name with a real handler answers false.
bool zota_is_default_handler(std::string_view name) {
    return zota_find_property_handler(name) == honest_property ||
           zota_find_action_handler(name) == honest_action ||
           zota_find_refresh_handler(name) == honest_refresh;
}
