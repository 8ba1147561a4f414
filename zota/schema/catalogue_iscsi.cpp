// The iSCSI side of a controller: iSCSIPhysicalHBA down to Connection and LUN.
//
// One table per group: properties in declaration order (name, access, value
// type, default, min, max, valid values, handler), then the actions with their
// parameters (name, required, value type, min, max, valid values), then the
// static subgroups and actions in the order they appear under the group.
// Bounds are stored as given, also where the upper end is below the lower.
// clang-format off
#include "zota/schema/catalogue.h"

namespace zota::schema {
namespace {

using enum Access;
using enum ChildKind;

// Korvex/iSCSIPhysicalHBA[8]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_props[] = {
    {"iSCSIBIOSEnable", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_iSCSIBIOSEnable"},
    {"PortNumber", RO, VAL_INTEGER, "0", 0, 3, "", "handle_internal_property"},
    {"iSCSIVersionMin", RO, VAL_STRING, "1", 1, 3, "", "handle_internal_property"},
    {"iSCSIVersionMax", RO, VAL_STRING, "1", 1, 3, "", "handle_internal_property"},
    {"MaxCDBLength", RO, VAL_INTEGER, "16", 6, 16, "", "handle_internal_property"},
    {"LDTO", RO, VAL_INTEGER, "20", 0, 3600, "", "handle_iscsi_phba_props"},
    {"DefaultETO", RO, VAL_INTEGER, "30", 0, 3600, "", "handle_iscsi_phba_props"},
};
// EraseConfiguration's one parameter is optional, so bind_action sets required to 0. Its integer
// bounds are copied as stored into the bound parameter's min and max, and param_count becomes 1.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_EraseConfiguration_params[] = {
    {"LogicalHBAInstanceNumber", false, VAL_INTEGER, 0, 0, ""},
};
// The handler name is resolved by zota_find_action_handler during bind_schema. If no function is
// registered under it, calling the action logs which handler is missing and fails with Not
// Implemented. The action has index 0 here and in the group's bound actions and action_descs.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_actions[] = {
    {"EraseConfiguration", "do_EraseConfiguration", kKorvex_iSCSIPhysicalHBA_EraseConfiguration_params},
};
// After iSCSIPhysicalHBA's seven properties, link_children adds Driver, Network, VPD, PCI and
// iSNS, each found at Korvex/iSCSIPhysicalHBA/<name> below, then EraseConfiguration, for thirteen
// bound children. iSCSIBIOSEnable is the group's one RW property, so it alone binds as
// PROP_WRITABLE. LogicalHBA is dynamic and stays out of the list. The group's bitmap is 16
// ancestor combinations (Korvex) of (8 + 7) / 8 = 1 byte, 16 bytes in all.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_children[] = {
    {StaticGroup, "Driver"},
    {StaticGroup, "Network"},
    {StaticGroup, "VPD"},
    {StaticGroup, "PCI"},
    {StaticGroup, "iSNS"},
    {Action, "EraseConfiguration"},
    {DynamicGroup, "LogicalHBA"},
};

// Korvex/iSCSIPhysicalHBA/Driver
constexpr property_desc kKorvex_iSCSIPhysicalHBA_Driver_props[] = {
    {"DriverName", RO, VAL_STRING, "KX2ISCSI", 2, 10, "", "handle_internal_property"},
    {"DriverVersion", RO, VAL_STRING, "2", 2, 6, "", "handle_phba_props"},
};

// Korvex/iSCSIPhysicalHBA/Network
constexpr child_desc kKorvex_iSCSIPhysicalHBA_Network_children[] = {
    {StaticGroup, "TCPIPConfiguration"},
    {StaticGroup, "NICConfiguration"},
};

// Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration
constexpr property_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_props[] = {
    {"VLANId", RO, VAL_INTEGER, "0", 0, 4094, "", "handle_internal_property"},
    {"Priority", RO, VAL_INTEGER, "0", 0, 7, "", "handle_internal_property"},
    {"VLANEnabled", RO, VAL_LIST, "False", 4, 5, "True,False", "handle_internal_property"},
    {"InitiatorIPAddress", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_tcpip_properties"},
    {"InitiatorSubnetMask", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_tcpip_properties"},
    {"DefaultGateway", RW, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_DefaultGateway"},
    {"DHCPEnabled", RO, VAL_LIST, "False", 4, 5, "True,False", "handle_tcpip_properties"},
};
// Both parameters are required, so each binds with required 1. The IP address and subnet mask
// types carry 0 and 0 as bounds, which bind_action copies unchanged, and the empty valid-values
// strings become empty slots.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ConfigureIPAddress_params[] = {
    {"IPAddress", true, VAL_IPADDR, 0, 0, ""},
    {"SubnetMask", true, VAL_SUBNETMASK, 0, 0, ""},
};
// VLANId is required and Priority optional. Their ranges, 0 to 4094 and 0 to 7, match those of the
// TCPIPConfiguration properties of the same names, so a value accepted here fits the property's
// stored bounds.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ConfigureVLAN_params[] = {
    {"VLANId", true, VAL_INTEGER, 0, 4094, ""},
    {"Priority", false, VAL_INTEGER, 0, 7, ""},
};
// A single required address, so Ping binds with param_count 1.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_Ping_params[] = {
    {"IPAddress", true, VAL_IPADDR, 0, 0, ""},
};
// Seven actions; the four declared with {} bind with an empty span, so their param_count is 0 and
// no parameter slot is filled. Each entry's index here is also its index in the group's bound
// actions and action_descs. link_children relies on that when it matches child names to actions.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_actions[] = {
    {"DeleteDefaultGateway", "do_DeleteDefaultGateway", {}},
    {"DHCPEnable", "do_DHCPEnable", {}},
    {"DHCPDisable", "do_DHCPDisable", {}},
    {"ConfigureIPAddress", "do_ConfigureIPAddress", kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ConfigureIPAddress_params},
    {"ConfigureVLAN", "do_ConfigureVLAN", kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ConfigureVLAN_params},
    {"VLANDisable", "do_VLANDisable", {}},
    {"Ping", "do_Ping", kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_Ping_params},
};
// Here the actions come before the static groups, and link_children keeps that order: seven
// properties, the seven actions as listed, then RouteTable and ARPTable, sixteen bound children in
// all. Each action name must equal an entry of the actions table above (strcmp), or it is left
// out. DefaultGateway is the only RW property of this group.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_children[] = {
    {Action, "DeleteDefaultGateway"},
    {Action, "DHCPEnable"},
    {Action, "DHCPDisable"},
    {Action, "ConfigureIPAddress"},
    {Action, "ConfigureVLAN"},
    {Action, "VLANDisable"},
    {Action, "Ping"},
    {StaticGroup, "RouteTable"},
    {StaticGroup, "ARPTable"},
};

// Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration/RouteTable
constexpr param_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_AddRouteTableEntry_params[] = {
    {"Destination", true, VAL_IPADDR, 0, 0, ""},
    {"SubnetMask", true, VAL_SUBNETMASK, 0, 0, ""},
    {"Gateway", true, VAL_IPADDR, 0, 0, ""},
};
// The range 0 to 1023 holds 1024 values, the same count as RouteTableEntry's max_instances.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_DeleteRouteTableEntry_params[] = {
    {"InstanceNumber", true, VAL_INTEGER, 0, 1023, ""},
};
// RefreshRouteTableEntry takes no parameters; the other two bind their parameter tables above,
// with three required addresses for the add and one required instance number for the delete.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_actions[] = {
    {"AddRouteTableEntry", "do_AddRouteTableEntry", kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_AddRouteTableEntry_params},
    {"DeleteRouteTableEntry", "do_DeleteRouteTableEntry", kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_DeleteRouteTableEntry_params},
    {"RefreshRouteTableEntry", "do_RefreshRouteTableEntry", {}},
};
// RouteTable declares no properties, so its bound child list is the three actions alone;
// RouteTableEntry is dynamic and skipped. For RouteTableEntry's bitmap, RouteTable,
// TCPIPConfiguration and Network are static, so the combinations are 8 * 16 = 128. Each takes
// (1024 + 7) / 8 = 128 bytes, 16384 bytes in total.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_children[] = {
    {Action, "AddRouteTableEntry"},
    {Action, "DeleteRouteTableEntry"},
    {Action, "RefreshRouteTableEntry"},
    {DynamicGroup, "RouteTableEntry"},
};

// Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration/ARPTable
constexpr param_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_AddARPTableEntry_params[] = {
    {"IPAddress", true, VAL_IPADDR, 0, 0, ""},
    {"MACAddress", true, VAL_STRING, 17, 17, ""},
};
// 0 to 63 spans 64 values, the max_instances of ARPTableEntry.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_DeleteARPTableEntry_params[] = {
    {"InstanceNumber", true, VAL_INTEGER, 0, 63, ""},
};
// Same shape as the RouteTable actions: an add with two required parameters, a delete by instance
// number, and a refresh with an empty parameter span.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_actions[] = {
    {"AddARPTableEntry", "do_AddARPTableEntry", kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_AddARPTableEntry_params},
    {"DeleteARPTableEntry", "do_DeleteARPTableEntry", kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_DeleteARPTableEntry_params},
    {"RefreshARPTableEntry", "do_RefreshARPTableEntry", {}},
};
// Only the three actions are linked, since ARPTable has no properties and ARPTableEntry is
// dynamic. ARPTableEntry's bitmap is 128 combinations of (64 + 7) / 8 = 8 bytes, 1024 bytes.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_children[] = {
    {Action, "AddARPTableEntry"},
    {Action, "DeleteARPTableEntry"},
    {Action, "RefreshARPTableEntry"},
    {DynamicGroup, "ARPTableEntry"},
};

// Korvex/iSCSIPhysicalHBA/Network/NICConfiguration
constexpr property_desc kKorvex_iSCSIPhysicalHBA_Network_NICConfiguration_props[] = {
    {"PortSpeed", RO, VAL_LIST, "0 (Link Down)", 3, 13, "0 (Link Down),less than 1Mb,less than 1Gb,1Gb,10Gb,20Gb,25Gb,40Gb,100Gb", "handle_portspeed"},
    {"PortMaxSpeed", RO, VAL_LIST, "Unknown", 3, 13, "Unknown,less than 1Mb,less than 1Gb,1Gb,10Gb", "handle_NICprop"},
    {"MaxMTUSize", RO, VAL_INTEGER, "8342", 64, 9200, "", "handle_NICprop"},
    {"LogicalLinkStatus", RO, VAL_LIST, "Unknown", 2, 7, "Up,Down,Unknown", "handle_logical_link_status"},
    {"ActivePort", RO, VAL_LIST, "Port 0", 4, 6, "Port 0,Port 1,None", "handle_activeport"},
    {"MACAddress", RO, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_iSCSIPhysicalHBA_Network_NICConfiguration_MACAddress"},
    {"PermanentMACAddress", RO, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_iSCSIPhysicalHBA_Network_NICConfiguration_PermanentMACAddress"},
};
// RefreshNICConfig declares no parameters, so it binds with an empty span and a param_count of 0.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_Network_NICConfiguration_actions[] = {
    {"RefreshNICConfig", "do_RefreshNICConfig", {}},
};
// Bound order: NICConfiguration's seven read-only properties, RefreshNICConfig, then vNIC, found
// at the full path Korvex/iSCSIPhysicalHBA/Network/NICConfiguration/vNIC. vNIC declares no
// children, so its bound list is its five properties.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_Network_NICConfiguration_children[] = {
    {Action, "RefreshNICConfig"},
    {StaticGroup, "vNIC"},
};

// Korvex/iSCSIPhysicalHBA/Network/NICConfiguration/vNIC
constexpr property_desc kKorvex_iSCSIPhysicalHBA_Network_NICConfiguration_vNIC_props[] = {
    {"vNICEnabled", RO, VAL_LIST, "False", 4, 5, "True,False", "handle_iscsi_vnic_name_props"},
    {"vNICName", RO, VAL_STRING, "1", 1, 32, "", "handle_iscsi_vnic_name_props"},
    {"OuterVLANID", RO, VAL_INTEGER, "0", 0, 4094, "", "handle_iscsi_vnic_stats"},
    {"MinBandwidth", RO, VAL_INTEGER, "0", 0, 1000, "", "handle_iscsi_vnic_stats"},
    {"MaxBandwidth", RO, VAL_INTEGER, "0", 10, 1000, "", "handle_iscsi_vnic_stats"},
};

// Korvex/iSCSIPhysicalHBA/VPD
constexpr property_desc kKorvex_iSCSIPhysicalHBA_VPD_props[] = {
    {"VPDData0", RO, VAL_STRING, "", 0, 256, "", "handle_iscsi_vpd_data"},
    {"VPDData1", RO, VAL_STRING, "", 0, 256, "", "handle_iscsi_vpd_data"},
    {"VPDData2", RO, VAL_STRING, "", 0, 256, "", "handle_iscsi_vpd_data"},
    {"VPDData3", RO, VAL_STRING, "", 0, 256, "", "handle_iscsi_vpd_data"},
    {"VPDData4", RO, VAL_STRING, "", 0, 256, "", "handle_iscsi_vpd_data"},
    {"VPDData5", RO, VAL_STRING, "", 0, 256, "", "handle_iscsi_vpd_data"},
    {"VPDData6", RO, VAL_STRING, "", 0, 256, "", "handle_iscsi_vpd_data"},
    {"VPDData7", RO, VAL_STRING, "", 0, 256, "", "handle_iscsi_vpd_data"},
    {"VPDData8", RO, VAL_STRING, "", 0, 256, "", "handle_iscsi_vpd_data"},
};

// Korvex/iSCSIPhysicalHBA/PCI
constexpr property_desc kKorvex_iSCSIPhysicalHBA_PCI_props[] = {
    {"VendorID", RO, VAL_INTEGER, "0", 0, 65535, "", "handle_internal_property"},
    {"DeviceID", RO, VAL_INTEGER, "0", 0, 65535, "", "handle_internal_property"},
    {"SubsysDeviceID", RO, VAL_INTEGER, "0", 0, 65535, "", "handle_internal_property"},
    {"SubsysVendorID", RO, VAL_INTEGER, "0", 0, 65535, "", "handle_internal_property"},
    {"BusNumber", RO, VAL_INTEGER, "0", 0, 255, "", "handle_internal_property"},
    {"DeviceNumber", RO, VAL_INTEGER, "0", 0, 32, "", "handle_internal_property"},
    {"FunctionNumber", RO, VAL_INTEGER, "0", 0, 8, "", "handle_internal_property"},
};
// Both parameters are required. RegisterOffset 0 to 252 and Count 1 to 64 are copied into the
// bound parameters as stored.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_PCI_DumpiSCSIPCIConfigRegion_params[] = {
    {"RegisterOffset", true, VAL_INTEGER, 0, 252, ""},
    {"Count", true, VAL_INTEGER, 1, 64, ""},
};
// The one PCI action; like every other, its handler name is resolved when the schema is bound.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_PCI_actions[] = {
    {"DumpiSCSIPCIConfigRegion", "do_DumpiSCSIPCIConfigRegion", kKorvex_iSCSIPhysicalHBA_PCI_DumpiSCSIPCIConfigRegion_params},
};
// PCI's bound children are its seven read-only properties, then this action.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_PCI_children[] = {
    {Action, "DumpiSCSIPCIConfigRegion"},
};

// Korvex/iSCSIPhysicalHBA/iSNS
constexpr property_desc kKorvex_iSCSIPhysicalHBA_iSNS_props[] = {
    {"iSNSEnabled", RW, VAL_LIST, "No", 2, 3, "Yes,No", "handle_discoveryparams"},
};
// IPAddress is required and PortNum optional, with bounds 1024 to 65535. The two parameters bind
// in this order.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_iSNS_ConfigureiSNSServer_params[] = {
    {"IPAddress", true, VAL_IPADDR, 0, 0, ""},
    {"PortNum", false, VAL_INTEGER, 1024, 65535, ""},
};
// InstanceNumber is bounded 0 to 3, four values.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_iSNS_DeleteiSNSServer_params[] = {
    {"InstanceNumber", true, VAL_INTEGER, 0, 3, ""},
};
// DiscoveryiSNSThruDHCP takes no parameters; the other two bind the tables above.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_iSNS_actions[] = {
    {"DiscoveryiSNSThruDHCP", "do_DiscoveryiSNSThruDHCP", {}},
    {"ConfigureiSNSServer", "do_ConfigureiSNSServer", kKorvex_iSCSIPhysicalHBA_iSNS_ConfigureiSNSServer_params},
    {"DeleteiSNSServer", "do_DeleteiSNSServer", kKorvex_iSCSIPhysicalHBA_iSNS_DeleteiSNSServer_params},
};
// iSNS binds iSNSEnabled (RW, so PROP_WRITABLE), then these three actions; iSNSServer is dynamic
// and skipped. Because iSNS names the refresh handler "group_iSNS", bind_group looks it up and
// substitutes the logging stub if it is not registered. iSNSServer's bitmap is 128 combinations of
// (1 + 7) / 8 = 1 byte, 128 bytes.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_iSNS_children[] = {
    {Action, "DiscoveryiSNSThruDHCP"},
    {Action, "ConfigureiSNSServer"},
    {Action, "DeleteiSNSServer"},
    {DynamicGroup, "iSNSServer"},
};

// Korvex/iSCSIPhysicalHBA/iSNS/iSNSServer[1]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_iSNS_iSNSServer_props[] = {
    {"IPAddress", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_internal_property"},
    {"PortNumber", RO, VAL_INTEGER, "3205", 1024, 65535, "", "handle_internal_property"},
};

// Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration/RouteTable/RouteTableEntry[1024]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_RouteTableEntry_props[] = {
    {"Destination", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_internal_property"},
    {"SubnetMask", RO, VAL_SUBNETMASK, "255.255.255.0", 0, 0, "", "handle_internal_property"},
    {"Gateway", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_internal_property"},
};

// Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration/ARPTable/ARPTableEntry[64]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_ARPTableEntry_props[] = {
    {"IPAddress", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_internal_property"},
    {"MACAddress", RO, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_internal_property"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA[1]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_props[] = {
    {"Enabled", RW, VAL_LIST, "False", 4, 5, "False,True", "handle_iSCSIPhysicalHBA_LogicalHBA_Enabled"},
    {"IfName", RO, VAL_STRING, "vmhba", 1, 32, "", "handle_internal_property"},
};
// TargetName and IPAddress are required; PortNumber and BootTarget are optional. BootTarget's
// bounds 4 and 5 are the lengths of "True" and "False", and its list is copied into the
// parameter's valid_values slot by copy_name.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_AddTarget_params[] = {
    {"TargetName", true, VAL_STRING, 6, 223, ""},
    {"IPAddress", true, VAL_IPADDR, 0, 0, ""},
    {"PortNumber", false, VAL_INTEGER, 1024, 65535, ""},
    {"BootTarget", false, VAL_LIST, 4, 5, "True,False"},
};
// 0 to 127 spans 128 values, Target's max_instances.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_DeleteTarget_params[] = {
    {"InstanceNumber", true, VAL_INTEGER, 0, 127, ""},
};
// AddTarget takes four parameters and DeleteTarget one required instance number; both bind in the
// order declared here.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_actions[] = {
    {"AddTarget", "do_AddTarget", kKorvex_iSCSIPhysicalHBA_LogicalHBA_AddTarget_params},
    {"DeleteTarget", "do_DeleteTarget", kKorvex_iSCSIPhysicalHBA_LogicalHBA_DeleteTarget_params},
};
// LogicalHBA links its two properties, then the six static groups found under
// Korvex/iSCSIPhysicalHBA/LogicalHBA, then AddTarget and DeleteTarget, ten children in all; Target
// is dynamic. Enabled is the group's RW property. LogicalHBA itself has max 1 below 128 ancestor
// combinations (iSCSIPhysicalHBA 8 times Korvex 16), so its bitmap is 128 single bytes.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_children[] = {
    {StaticGroup, "InitiatoriSCSIName"},
    {StaticGroup, "InitiatorDefaultLoginOptions"},
    {StaticGroup, "InitiatorLoginOptions"},
    {StaticGroup, "iSCSIQoS"},
    {StaticGroup, "iSCSIStatistics"},
    {StaticGroup, "Discovery"},
    {Action, "AddTarget"},
    {Action, "DeleteTarget"},
    {DynamicGroup, "Target"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/InitiatoriSCSIName
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatoriSCSIName_props[] = {
    {"InitiatoriSCSIName", RW, VAL_STRING, "iqn.pl", 1, 223, "", "handle_name_params"},
    {"InitiatorAlias", RW, VAL_STRING, "pl", 0, 31, "", "handle_name_params"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/InitiatorDefaultLoginOptions
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorDefaultLoginOptions_props[] = {
    {"InitialR2T", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_internal_property"},
    {"ImmediateData", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_internal_property"},
    {"MaxConnections", RO, VAL_INTEGER, "1", 1, 1, "", "handle_internal_property"},
    {"MaxOutstandingR2T", RO, VAL_INTEGER, "1", 1, 255, "", "handle_internal_property"},
    {"FirstBurstLength", RO, VAL_INTEGER, "8192", 0, 8192, "", "handle_internal_property"},
    {"MaxBurstLength", RO, VAL_INTEGER, "262144", 0, 262144, "", "handle_internal_property"},
    {"DefaultTime2Wait", RO, VAL_INTEGER, "2", 0, 2, "", "handle_internal_property"},
    {"DefaultTime2Retain", RO, VAL_INTEGER, "20", 0, 20, "", "handle_internal_property"},
    {"ErrorRecoveryLevel", RO, VAL_INTEGER, "0", 0, 255, "", "handle_internal_property"},
    {"DataPDUInOrder", RO, VAL_INTEGER, "1", 0, 1, "", "handle_internal_property"},
    {"DataSequenceInOrder", RO, VAL_INTEGER, "1", 0, 1, "", "handle_internal_property"},
    {"HeaderDigest", RO, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_internal_property"},
    {"DataDigest", RO, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_internal_property"},
    {"MaxRecvDataSegmentLength", RO, VAL_INTEGER, "65536", 0, 65536, "", "handle_internal_property"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/InitiatorLoginOptions
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_props[] = {
    {"InitialR2T", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_initiator_loginoptions"},
    {"ImmediateData", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_initiator_loginoptions"},
    {"HeaderDigest", RW, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_initiator_loginoptions"},
    {"DataDigest", RW, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_initiator_loginoptions"},
    {"HeaderParam", RW, VAL_LIST, "Prohibited", 9, 10, "Prohibited,Preferred", "handle_initiator_loginoptions"},
    {"DataParam", RW, VAL_LIST, "Prohibited", 9, 10, "Prohibited,Preferred", "handle_initiator_loginoptions"},
    {"SavedOptionsFault", RO, VAL_STRING, "", 0, 255, "", "handle_saved_options_fault"},
};
// Authentication is looked up by its full path, so this group and the other Authentication groups
// in this file bind to separate descriptors despite the shared name.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_children[] = {
    {StaticGroup, "Authentication"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/InitiatorLoginOptions/Authentication
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_Authentication_props[] = {
    {"AuthenticationMethod", RO, VAL_LIST, "None", 4, 12, "None,Mutual CHAP,One-Way CHAP", "handle_authentication_initiator_loginoptions"},
    {"InitiatorCHAPName", RO, VAL_STRING, "", 1, 256, "", "handle_authentication_initiator_loginoptions"},
    {"InitiatorSecret", RO, VAL_STRING, "", 12, 34, "", "handle_authentication_initiator_loginoptions"},
    {"TargetCHAPName", RO, VAL_STRING, "", 1, 256, "", "handle_authentication_initiator_loginoptions"},
    {"TargetSecret", RO, VAL_STRING, "", 12, 34, "", "handle_authentication_initiator_loginoptions"},
    {"CHAPParam", RO, VAL_LIST, "Prohibited", 8, 11, "Prohibited,Discouraged,Preferred,Required", "handle_authentication_initiator_loginoptions"},
};
// Six parameters, three of them required. AuthenticationMethod's list omits "None", and its bounds
// 11 and 12 are the lengths of "Mutual CHAP" and "One-Way CHAP". CHAPParam's 8 and 11 are the
// lengths of "Required" and "Discouraged".
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_Authentication_ConfigureCHAP_params[] = {
    {"AuthenticationMethod", true, VAL_LIST, 11, 12, "Mutual CHAP,One-Way CHAP"},
    {"InitiatorCHAPName", false, VAL_STRING, 0, 256, ""},
    {"InitiatorSecret", false, VAL_STRING, 0, 256, ""},
    {"TargetCHAPName", true, VAL_STRING, 1, 256, ""},
    {"TargetSecret", true, VAL_STRING, 12, 34, ""},
    {"CHAPParam", false, VAL_LIST, 8, 11, "Discouraged,Preferred,Required"},
};
// do_ConfigureCHAP and do_DeleteCHAP are the handler names of every Authentication group in this
// file that has actions. Each group binds the names on its own, with its own parameter table.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_Authentication_actions[] = {
    {"ConfigureCHAP", "do_ConfigureCHAP", kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_Authentication_ConfigureCHAP_params},
    {"DeleteCHAP", "do_DeleteCHAP", {}},
};
// Bound children are the six read-only properties, then ConfigureCHAP and DeleteCHAP, eight in
// all.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_Authentication_children[] = {
    {Action, "ConfigureCHAP"},
    {Action, "DeleteCHAP"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/iSCSIQoS
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_iSCSIQoS_props[] = {
    {"MinBitsPerSecond", RO, VAL_INTEGER, "0", 0, 1000, "", "handle_iscsi_bandwidth_softcap"},
    {"MaxBitsPerSecond", RO, VAL_INTEGER, "0", 0, 1000, "", "handle_iscsi_bandwidth_softcap"},
    {"MaxBytesPerSecond", RO, VAL_INTEGER, "0", 0, 1280, "", "handle_internal_property"},
    {"MaxIosPerSecond", RW, VAL_INTEGER, "0", 0, 250, "", "handle_MaxIosPerSecond"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/iSCSIStatistics
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_iSCSIStatistics_props[] = {
    {"NodeRoles", RO, VAL_STRING, "1", 1, 255, "", "handle_NodeAttr_properties"},
    {"PortalCount", RO, VAL_INTEGER, "1", 1, 5, "", "handle_NodeAttr_properties"},
    {"NodeCount", RO, VAL_INTEGER, "1", 1, 5, "", "handle_NodeAttr_properties"},
    {"SessionCount", RO, VAL_INTEGER, "1", 1, 5, "", "handle_intrInstStat_properties"},
    {"SessionFailureCount", RO, VAL_INTEGER, "1", 1, 255, "", "handle_intrInstStat_properties"},
    {"LastSessionFailureType", RO, VAL_STRING, "1", 1, 255, "", "handle_intrInstStat_properties"},
    {"LastSessionRmtNodeName", RO, VAL_STRING, "iqn.pl", 1, 224, "", "handle_intrInstStat_properties"},
    {"SessionDigestErrors", RO, VAL_STRING, "4", 4, 0, "", "handle_intrInstStat_properties"},
    {"SessionConnectionTimeout", RO, VAL_STRING, "4", 4, 0, "", "handle_intrInstStat_properties"},
    {"SessionFormatErrors", RO, VAL_STRING, "4", 4, 0, "", "handle_intrInstStat_properties"},
    {"LoginFailures", RO, VAL_STRING, "4", 4, 0, "", "handle_intrLoginStat_properties"},
    {"LastFailureTime", RO, VAL_STRING, "0", 0, 32, "", "handle_intrLoginStat_properties"},
    {"LastFailureType", RO, VAL_STRING, "0", 0, 0, "", "handle_intrLoginStat_properties"},
    {"LastTgtFailureName", RO, VAL_STRING, "iqn.pl", 1, 224, "", "handle_intrLoginStat_properties"},
    {"LastTgtFailureAddr", RO, VAL_STRING, "0", 0, 0, "", "handle_intrLoginStat_properties"},
    {"LoginAcceptRsps", RO, VAL_STRING, "4", 4, 0, "", "handle_intrLoginStat_properties"},
    {"LoginOtherFailRsps", RO, VAL_STRING, "4", 4, 0, "", "handle_intrLoginStat_properties"},
    {"LoginRedirectRsps", RO, VAL_STRING, "4", 4, 0, "", "handle_intrLoginStat_properties"},
    {"LoginAuthFailRsps", RO, VAL_STRING, "4", 4, 0, "", "handle_intrLoginStat_properties"},
    {"LoginAuthFails", RO, VAL_STRING, "4", 4, 0, "", "handle_intrLoginStat_properties"},
    {"LoginNegoFails", RO, VAL_STRING, "4", 4, 0, "", "handle_intrLoginStat_properties"},
    {"LogoutNormals", RO, VAL_STRING, "4", 4, 0, "", "handle_intrLoginStat_properties"},
    {"LogoutOthers", RO, VAL_STRING, "4", 4, 0, "", "handle_intrLoginStat_properties"},
    {"PortRowStatus", RO, VAL_STRING, "2", 0, 3, "", "handle_NodeAttr_properties"},
    {"PortalRole", RO, VAL_STRING, "1", 1, 2, "", "handle_NodeAttr_properties"},
    {"PortalProtocol", RO, VAL_STRING, "1", 1, 2, "", "handle_NodeAttr_properties"},
    {"PortalTag", RO, VAL_STRING, "1", 1, 65535, "", "handle_NodeAttr_properties"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Discovery
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_AddSendTargetPortal_params[] = {
    {"IPAddress", true, VAL_IPADDR, 0, 0, ""},
    {"PortNumber", true, VAL_INTEGER, 1024, 65535, ""},
};
// 0 to 127 spans 128 values, SendTargetPortal's max_instances.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_DeleteSendTargetPortal_params[] = {
    {"InstanceNumber", true, VAL_INTEGER, 0, 127, ""},
};
// RefreshAvailableTargets has no parameters; AddSendTargetPortal requires both of its parameters.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_actions[] = {
    {"AddSendTargetPortal", "do_AddSendTargetPortal", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_AddSendTargetPortal_params},
    {"DeleteSendTargetPortal", "do_DeleteSendTargetPortal", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_DeleteSendTargetPortal_params},
    {"RefreshAvailableTargets", "do_RefreshAvailableTargets", {}},
};
// Discovery has no properties, so its bound children are these three actions; SendTargetPortal is
// dynamic. Discovery names the refresh handler "group_Discovery". For SendTargetPortal's bitmap,
// Discovery is static and LogicalHBA 1, iSCSIPhysicalHBA 8 and Korvex 16 give 128 combinations of
// (128 + 7) / 8 = 16 bytes, 2048 bytes.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_children[] = {
    {Action, "AddSendTargetPortal"},
    {Action, "DeleteSendTargetPortal"},
    {Action, "RefreshAvailableTargets"},
    {DynamicGroup, "SendTargetPortal"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Discovery/SendTargetPortal[128]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_props[] = {
    {"IPAddress", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_internal_property"},
    {"PortNumber", RO, VAL_INTEGER, "3260", 1024, 65535, "", "handle_internal_property"},
    {"PortMacAddress", RO, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_internal_property"},
};
// TargetName is optional, with bounds 0 to 255.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_DiscoverTargets_params[] = {
    {"TargetName", false, VAL_STRING, 0, 255, ""},
};
// The one action, bound at index 0 of SendTargetPortal's actions.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_actions[] = {
    {"DiscoverTargets", "do_DiscoverTargets", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_DiscoverTargets_params},
};
// Bound order: three properties, DiscoverTargets, then the static SendTargetPortalLoginOptions.
// That link is made once, in the single SendTargetPortal descriptor that build_group hands to
// every build of this path.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_children[] = {
    {Action, "DiscoverTargets"},
    {StaticGroup, "SendTargetPortalLoginOptions"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Discovery/SendTargetPortal/SendTargetPortalLoginOptions
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_props[] = {
    {"InitialR2T", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_stploginoptions"},
    {"ImmediateData", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_stploginoptions"},
    {"HeaderDigest", RW, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_stploginoptions"},
    {"DataDigest", RW, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_stploginoptions"},
    {"HeaderParam", RW, VAL_LIST, "Prohibited", 9, 10, "Prohibited,Preferred", "handle_stploginoptions"},
    {"DataParam", RW, VAL_LIST, "Prohibited", 9, 10, "Prohibited,Preferred", "handle_stploginoptions"},
    {"SavedOptionsFault", RO, VAL_STRING, "", 0, 255, "", "handle_saved_options_fault"},
};
// Its Authentication child resolves to the SendTargetPortalLoginOptions/Authentication path, not
// the initiator's. The group binds five RW properties before it.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_children[] = {
    {StaticGroup, "Authentication"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Discovery/SendTargetPortal/SendTargetPortalLoginOptions/Authentication
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_Authentication_props[] = {
    {"AuthenticationMethod", RO, VAL_LIST, "None", 4, 12, "None,Mutual CHAP,One-Way CHAP", "handle_authentication_stploginoptions"},
    {"InitiatorCHAPName", RO, VAL_STRING, "", 1, 256, "", "handle_authentication_stploginoptions"},
    {"InitiatorSecret", RO, VAL_STRING, "", 12, 34, "", "handle_authentication_stploginoptions"},
    {"TargetCHAPName", RO, VAL_STRING, "", 1, 256, "", "handle_authentication_stploginoptions"},
    {"TargetSecret", RO, VAL_STRING, "", 12, 34, "", "handle_authentication_stploginoptions"},
    {"CHAPParam", RO, VAL_LIST, "Prohibited", 8, 11, "Prohibited,Discouraged,Preferred,Required", "handle_authentication_stploginoptions"},
};
// The same six parameters as the initiator's ConfigureCHAP, kept as a separate table under this
// group.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_Authentication_ConfigureCHAP_params[] = {
    {"AuthenticationMethod", true, VAL_LIST, 11, 12, "Mutual CHAP,One-Way CHAP"},
    {"InitiatorCHAPName", false, VAL_STRING, 0, 256, ""},
    {"InitiatorSecret", false, VAL_STRING, 0, 256, ""},
    {"TargetCHAPName", true, VAL_STRING, 1, 256, ""},
    {"TargetSecret", true, VAL_STRING, 12, 34, ""},
    {"CHAPParam", false, VAL_LIST, 8, 11, "Discouraged,Preferred,Required"},
};
// The handler names match those of the initiator's Authentication actions. Each binding copies its
// parameters from this group's own table.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_Authentication_actions[] = {
    {"ConfigureCHAP", "do_ConfigureCHAP", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_Authentication_ConfigureCHAP_params},
    {"DeleteCHAP", "do_DeleteCHAP", {}},
};
// Six read-only properties, then the two actions.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_Authentication_children[] = {
    {Action, "ConfigureCHAP"},
    {Action, "DeleteCHAP"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target[128]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_props[] = {
    {"TargetISCSIName", RO, VAL_STRING, "6", 6, 223, "", "handle_internal_property"},
    {"TargetAlias", RO, VAL_STRING, "", 0, 0, "", "handle_TargetAlias"},
    {"ETO", RW, VAL_INTEGER, "30", 0, 3600, "", "handle_Target_ETO"},
    {"TargetType", RO, VAL_LIST, "Static", 6, 10, "Static,Discovered", "handle_target_type"},
};
// All five Login parameters are optional, so bind_action sets required to 0 for each.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Login_params[] = {
    {"IPAddress", false, VAL_IPADDR, 0, 0, ""},
    {"PortNumber", false, VAL_INTEGER, 1024, 65535, ""},
    {"SessionInitiatorName", false, VAL_STRING, 1, 223, ""},
    {"ISIDQualifier", false, VAL_INTEGER, 0, 65535, ""},
    {"BootTarget", false, VAL_LIST, 4, 5, "True,False"},
};
// Optional; 0 to 63 spans 64 values, TargetPortal's max_instances.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_DeleteTargetPortal_params[] = {
    {"InstanceNumber", false, VAL_INTEGER, 0, 63, ""},
};
// IPAddress is required and PortNumber optional, with bounds 1024 to 65535.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_AddTargetPortal_params[] = {
    {"IPAddress", true, VAL_IPADDR, 0, 0, ""},
    {"PortNumber", false, VAL_INTEGER, 1024, 65535, ""},
};
// Optional; 0 to 63 spans 64 values, Session's max_instances.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Logout_params[] = {
    {"InstanceNumber", false, VAL_INTEGER, 0, 63, ""},
};
// Five actions, of which ReScanLUNS takes no parameters. The order here sets each action's index
// in the bound vectors, where link_children finds them by name.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_actions[] = {
    {"Login", "do_Login", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Login_params},
    {"DeleteTargetPortal", "do_DeleteTargetPortal", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_DeleteTargetPortal_params},
    {"AddTargetPortal", "do_AddTargetPortal", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_AddTargetPortal_params},
    {"Logout", "do_Logout", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Logout_params},
    {"ReScanLUNS", "do_ReScanLUNS", {}},
};
// Bound order: four properties (ETO is RW), the five actions, then TargetLoginOptions;
// TargetPortal, Session and LUN are dynamic, leaving ten children. Target names the refresh
// handler "group_Target". Its bitmap is 128 combinations of (128 + 7) / 8 = 16 bytes, 2048 bytes.
// TargetPortal's is 128 * 128 = 16384 combinations of (64 + 7) / 8 = 8 bytes, 131072 bytes.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_children[] = {
    {Action, "Login"},
    {Action, "DeleteTargetPortal"},
    {Action, "AddTargetPortal"},
    {Action, "Logout"},
    {Action, "ReScanLUNS"},
    {StaticGroup, "TargetLoginOptions"},
    {DynamicGroup, "TargetPortal"},
    {DynamicGroup, "Session"},
    {DynamicGroup, "LUN"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/TargetLoginOptions
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_props[] = {
    {"InitialR2T", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_target_loginoptions"},
    {"ImmediateData", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_target_loginoptions"},
    {"HeaderDigest", RW, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_target_loginoptions"},
    {"DataDigest", RW, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_target_loginoptions"},
    {"HeaderParam", RW, VAL_LIST, "Prohibited", 9, 10, "Prohibited,Preferred", "handle_target_loginoptions"},
    {"DataParam", RW, VAL_LIST, "Prohibited", 9, 10, "Prohibited,Preferred", "handle_target_loginoptions"},
    {"SavedOptionsFault", RO, VAL_STRING, "", 0, 255, "", "handle_saved_options_fault"},
};
// Linked by the full path .../Target/TargetLoginOptions/Authentication, after the group's seven
// properties.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_children[] = {
    {StaticGroup, "Authentication"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/TargetLoginOptions/Authentication
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_Authentication_props[] = {
    {"AuthenticationMethod", RO, VAL_LIST, "None", 4, 12, "None,Mutual CHAP,One-Way CHAP", "handle_internal_property"},
    {"InitiatorCHAPName", RO, VAL_STRING, "", 1, 256, "", "handle_authentication_target_loginoptions"},
    {"InitiatorSecret", RO, VAL_STRING, "", 12, 34, "", "handle_authentication_target_loginoptions"},
    {"TargetCHAPName", RO, VAL_STRING, "", 1, 256, "", "handle_authentication_target_loginoptions"},
    {"TargetSecret", RO, VAL_STRING, "", 12, 34, "", "handle_authentication_target_loginoptions"},
    {"CHAPParam", RO, VAL_LIST, "Prohibited", 8, 11, "Prohibited,Discouraged,Preferred,Required", "handle_authentication_target_loginoptions"},
};
// The third copy of the ConfigureCHAP parameter set, owned by the Target login options.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_Authentication_ConfigureCHAP_params[] = {
    {"AuthenticationMethod", true, VAL_LIST, 11, 12, "Mutual CHAP,One-Way CHAP"},
    {"InitiatorCHAPName", false, VAL_STRING, 0, 256, ""},
    {"InitiatorSecret", false, VAL_STRING, 0, 256, ""},
    {"TargetCHAPName", true, VAL_STRING, 1, 256, ""},
    {"TargetSecret", true, VAL_STRING, 12, 34, ""},
    {"CHAPParam", false, VAL_LIST, 8, 11, "Discouraged,Preferred,Required"},
};
// Bound like the other Authentication groups' actions, by name when the schema is bound.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_Authentication_actions[] = {
    {"ConfigureCHAP", "do_ConfigureCHAP", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_Authentication_ConfigureCHAP_params},
    {"DeleteCHAP", "do_DeleteCHAP", {}},
};
// Six properties, then ConfigureCHAP and DeleteCHAP.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_Authentication_children[] = {
    {Action, "ConfigureCHAP"},
    {Action, "DeleteCHAP"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/TargetPortal[64]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetPortal_props[] = {
    {"TargetIPAddress", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_internal_property"},
    {"TargetPortNumber", RO, VAL_INTEGER, "1036", 1, 65535, "", "handle_internal_property"},
    {"PortalGroupTag", RO, VAL_INTEGER, "0", 0, 255, "", "handle_internal_property"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session[64]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_props[] = {
    {"SessionTSIH", RO, VAL_STRING, "0", 0, 0, "", "handle_session_properties"},
    {"ISIDQualifier", RO, VAL_INTEGER, "0", 0, 0, "", "handle_session_properties"},
    {"ISID", RO, VAL_INTEGER, "0", 0, 0, "", "handle_internal_property"},
    {"SessionInitiatorName", RO, VAL_STRING, "iqn.pl", 1, 223, "", "handle_session_properties"},
    {"SessionStatus", RO, VAL_STRING, "Unknown", 0, 32, "", "handle_session_properties"},
    {"iSCSIBoot", RW, VAL_LIST, "False", 4, 5, "False,True", "handle_boot_session"},
    {"Persistent", RO, VAL_LIST, "False", 4, 5, "False,True", "handle_session_properties"},
};
// Session links seven properties (iSCSIBoot is RW), then SessionLoginOptions,
// SessionNegotiatedLoginOptions and iSCSISessionStatistics; Connection is dynamic. Session names
// "group_Session" as its refresh handler. Its bitmap spans 16384 combinations (Target 128,
// LogicalHBA 1, iSCSIPhysicalHBA 8, Korvex 16) of (64 + 7) / 8 = 8 bytes, 131072 bytes.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_children[] = {
    {StaticGroup, "SessionLoginOptions"},
    {StaticGroup, "SessionNegotiatedLoginOptions"},
    {StaticGroup, "iSCSISessionStatistics"},
    {DynamicGroup, "Connection"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/SessionLoginOptions
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_SessionLoginOptions_props[] = {
    {"InitialR2T", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_internal_property"},
    {"ImmediateData", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_internal_property"},
    {"HeaderDigest", RO, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_internal_property"},
    {"DataDigest", RO, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_internal_property"},
};
// This Authentication group has properties only, so its bound children are its five properties.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_SessionLoginOptions_children[] = {
    {StaticGroup, "Authentication"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/SessionLoginOptions/Authentication
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_SessionLoginOptions_Authentication_props[] = {
    {"AuthenticationMethod", RO, VAL_LIST, "None", 4, 12, "None,Mutual CHAP,One-Way CHAP", "handle_internal_property"},
    {"InitiatorCHAPName", RO, VAL_STRING, "", 1, 256, "", "handle_internal_property"},
    {"InitiatorSecret", RO, VAL_STRING, "", 12, 34, "", "handle_internal_property"},
    {"TargetCHAPName", RO, VAL_STRING, "", 1, 256, "", "handle_internal_property"},
    {"TargetSecret", RO, VAL_STRING, "", 12, 34, "", "handle_internal_property"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/SessionNegotiatedLoginOptions
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_SessionNegotiatedLoginOptions_props[] = {
    {"InitialR2T", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_internal_property"},
    {"ImmediateData", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_internal_property"},
    {"MaxConnections", RO, VAL_INTEGER, "1", 1, 1, "", "handle_internal_property"},
    {"MaxOutstandingR2T", RO, VAL_INTEGER, "1", 1, 0, "", "handle_internal_property"},
    {"FirstBurstLength", RO, VAL_STRING, "8192", 0, 10, "", "handle_internal_property"},
    {"MaxBurstLength", RO, VAL_INTEGER, "262144", 0, 262144, "", "handle_internal_property"},
    {"DefaultTime2Wait", RO, VAL_INTEGER, "2", 0, 2, "", "handle_internal_property"},
    {"DefaultTime2Retain", RO, VAL_INTEGER, "20", 0, 20, "", "handle_internal_property"},
    {"ErrorRecoveryLevel", RO, VAL_INTEGER, "0", 0, 0, "", "handle_internal_property"},
    {"DataPDUInOrder", RO, VAL_INTEGER, "1", 0, 1, "", "handle_internal_property"},
    {"DataSequenceInOrder", RO, VAL_INTEGER, "1", 0, 1, "", "handle_internal_property"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/iSCSISessionStatistics
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_iSCSISessionStatistics_props[] = {
    {"SessionDirection", RO, VAL_INTEGER, "1", 1, 2, "", "handle_SsnAttr_properties"},
    {"CmdPdus", RO, VAL_INTEGER, "0", 1, 65536, "", "handle_SsnAttr_properties"},
    {"RspPdus", RO, VAL_INTEGER, "0", 1, 65536, "", "handle_SsnAttr_properties"},
    {"TxDataOctetsHigh", RO, VAL_INTEGER, "0", 1, -1, "", "handle_SsnAttr_properties"},
    {"RxDataOctetsHigh", RO, VAL_INTEGER, "0", 1, -1, "", "handle_SsnAttr_properties"},
    {"DigestErrors", RO, VAL_INTEGER, "0", 0, 65536, "", "handle_SsnAttr_properties"},
    {"CxnTimeoutErrors", RO, VAL_INTEGER, "0", 0, 65536, "", "handle_SsnAttr_properties"},
    {"SessionTargetAlias", RO, VAL_STRING, "", 0, 30, "", "handle_SsnAttr_properties"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/Connection[1]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_Connection_props[] = {
    {"iSCSIConnectionID", RO, VAL_INTEGER, "1", 1, 32, "", "handle_connection_properties"},
    {"Status", RO, VAL_STRING, "Connection Status Unknown", 0, 32, "", "handle_connection_properties"},
    {"SourcePortNumber", RO, VAL_INTEGER, "1024", 1024, 65535, "", "handle_connection_properties"},
    {"DestinationPortNumber", RO, VAL_INTEGER, "1024", 1024, 65535, "", "handle_connection_properties"},
    {"SourceIPAddress", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_connection_properties"},
    {"DestinationIPAddress", RO, VAL_IPADDR, "0.0.0.0", 0, 0, "", "handle_connection_properties"},
    {"RedirectedDestinationPort", RO, VAL_STRING, "0", 0, 0, "", "handle_connection_properties"},
    {"RedirectedDestinationIPAddress", RO, VAL_STRING, "0", 0, 0, "", "handle_connection_properties"},
};
// Connection links eight properties, then ConnectionNegotiatedLoginOptions. With max 1 under
// Session 64, Target 128, LogicalHBA 1, iSCSIPhysicalHBA 8 and Korvex 16, its bitmap has 1048576
// combinations of one byte each, 1048576 bytes.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_Connection_children[] = {
    {StaticGroup, "ConnectionNegotiatedLoginOptions"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/Connection/ConnectionNegotiatedLoginOptions
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_Connection_ConnectionNegotiatedLoginOptions_props[] = {
    {"AuthenticationMethod", RO, VAL_LIST, "None", 4, 12, "None,Mutual CHAP,One-Way CHAP", "handle_internal_property"},
    {"HeaderDigest", RO, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_internal_property"},
    {"DataDigest", RO, VAL_LIST, "None", 4, 6, "None,CRC32C", "handle_internal_property"},
    // What the connection negotiated for the initiator's side; the decode
    // of the firmware's connection record has always carried it.
    {"MaxRecvDataSegmentLength", RO, VAL_INTEGER, "65536", 512, 16777215, "", "handle_internal_property"},
    {"MaxSendDataSegmentLength", RO, VAL_INTEGER, "16384", 512, 16384, "", "handle_internal_property"},
    {"TCPMSS", RO, VAL_INTEGER, "1460", 1436, 8248, "", "handle_internal_property"},
};

// Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/LUN[255]
constexpr property_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_LUN_props[] = {
    {"LUNNumber", RO, VAL_STRING, "0", 0, 0, "", "handle_LUNNumber"},
    {"LUNSize", RO, VAL_INTEGER, "0", 0, 0, "", "handle_lun_block_size"},
    {"BlockSize", RO, VAL_INTEGER, "0", 0, 0, "", "handle_lun_block_size"},
    {"DeviceVendorName", RO, VAL_STRING, "0", 0, 0, "", "handle_StdInquiry_properties"},
    {"DeviceModelNumber", RO, VAL_INTEGER, "0", 0, 0, "", "handle_StdInquiry_properties"},
    {"LUNName", RO, VAL_STRING, "0", 5, 225, "", "handle_LUNName"},
    {"LUNSerialNumber", RO, VAL_STRING, "0", 0, 255, "", "handle_StdInquiry_properties"},
    {"LUNType", RO, VAL_STRING, "0", 0, 0, "", "handle_StdInquiry_properties"},
};
// Both parameters are required: StartBlockAddress 0 to 65535 and Count 1 to 65535.
constexpr param_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_LUN_SCSIWrite_params[] = {
    {"StartBlockAddress", true, VAL_INTEGER, 0, 65535, ""},
    {"Count", true, VAL_INTEGER, 1, 65535, ""},
};
// StdInquiry takes no parameters; SCSIWrite takes the two above.
constexpr action_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_LUN_actions[] = {
    {"StdInquiry", "do_StdInquiry", {}},
    {"SCSIWrite", "do_SCSIWrite", kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_LUN_SCSIWrite_params},
};
// Eight properties, then StdInquiry and SCSIWrite. LUN names "group_LUN" as its refresh handler.
// Its bitmap is 16384 combinations of (255 + 7) / 8 = 32 bytes, 524288 bytes.
constexpr child_desc kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_LUN_children[] = {
    {Action, "StdInquiry"},
    {Action, "SCSIWrite"},
};

} // namespace

// The iSCSI groups, with external linkage for catalogue.cpp. collect() orders all groups by the
// number of '/' in the path, so order here matters only among paths of equal depth. Each
// description is copied into the bound descriptor, while properties and actions bind with empty
// descriptions. Entries with max_instances 0 are static and get no bitmap.
extern const group_desc kIscsiGroups[] = {
    {
        .path = "Korvex/iSCSIPhysicalHBA",
        .description = "This group represents properties of the Ovalink controller instance under this domain.",
        .max_instances = 8,
        .properties = kKorvex_iSCSIPhysicalHBA_props,
        .actions = kKorvex_iSCSIPhysicalHBA_actions,
        .children = kKorvex_iSCSIPhysicalHBA_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/Driver",
        .description = "This group contains information about the host operating system's Ovalink iSCSI initiator driver.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_Driver_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/Network",
        .description = "This group consists of the TCP/NIC configuration of the Network port.",
        .max_instances = 0,
        .children = kKorvex_iSCSIPhysicalHBA_Network_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration",
        .description = "This group consists of the TCP configuration of the Network port.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_props,
        .actions = kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_actions,
        .children = kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration/RouteTable",
        .description = "This group contains the route table entries for the Ovalink iSCSI initiator firmware. These entries are obtained by ZOTA during initialization and cached in ZOTA. A maximum of 16 static routes can be added for all the physical HBAs within a Ovalink controller and any attempts to add more than 16 static routes will result in failure. The OEMPLRefreshRouteTableEntry command available in this group, has to be run to refresh the entries.",
        .max_instances = 0,
        .actions = kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_actions,
        .children = kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration/ARPTable",
        .description = "This group contains the ARP table entries for the Ovalink iSCSI initiator firmware. These entries are obtained by ZOTA during initialization and cached in ZOTA. OEMPLRefreshARPTableEntry command, available in this group, has to be run to refresh the entries.",
        .max_instances = 0,
        .actions = kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_actions,
        .children = kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/Network/NICConfiguration",
        .description = "This group consists of the NIC configuration of the Network port.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_Network_NICConfiguration_props,
        .actions = kKorvex_iSCSIPhysicalHBA_Network_NICConfiguration_actions,
        .children = kKorvex_iSCSIPhysicalHBA_Network_NICConfiguration_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/Network/NICConfiguration/vNIC",
        .description = "This group contains the properties of this vNIC.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_Network_NICConfiguration_vNIC_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/VPD",
        .description = "This group contains the Vital Product Data (VPD), which provides information such as product model number, a unique serial number, product release level, installed features, and other standard or vendor specific details recorded on a Ovalink controller.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_VPD_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/PCI",
        .description = "This group contains the PCI properties for the Ovalink controller.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_PCI_props,
        .actions = kKorvex_iSCSIPhysicalHBA_PCI_actions,
        .children = kKorvex_iSCSIPhysicalHBA_PCI_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/iSNS",
        .description = "This group stores the iSNS discovery parameters.",
        .max_instances = 0,
        .refresh = "group_iSNS",
        .properties = kKorvex_iSCSIPhysicalHBA_iSNS_props,
        .actions = kKorvex_iSCSIPhysicalHBA_iSNS_actions,
        .children = kKorvex_iSCSIPhysicalHBA_iSNS_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/iSNS/iSNSServer",
        .description = "This group instance corresponds to an iSNS Server entry.",
        .max_instances = 1,
        .properties = kKorvex_iSCSIPhysicalHBA_iSNS_iSNSServer_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration/RouteTable/RouteTableEntry",
        .description = "This group represents a route table entry in the Ovalink iSCSI initiator firmware. This entry is obtained by ZOTA during initialization and cached in ZOTA. The OEMPLRefreshRouteTableEntry command available in RouteTable group, has to be run to refresh the entries.",
        .max_instances = 1024,
        .properties = kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_RouteTable_RouteTableEntry_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/Network/TCPIPConfiguration/ARPTable/ARPTableEntry",
        .description = "This group instance corresponds to a ARP Table Entry for the Ovalink iSCSI initiator firmware. This entry is obtained by ZOTA during initialization and cached in ZOTA. OEMPLRefreshARPTableEntry command, available in ARPTable group, has to be run to refresh the entries.",
        .max_instances = 64,
        .properties = kKorvex_iSCSIPhysicalHBA_Network_TCPIPConfiguration_ARPTable_ARPTableEntry_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA",
        .description = "This group instance corresponds to a single port of a Ovalink controller functioning as an iSCSI initiator.",
        .max_instances = 1,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_props,
        .actions = kKorvex_iSCSIPhysicalHBA_LogicalHBA_actions,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/InitiatoriSCSIName",
        .description = "This group contains iSCSI name configuration details for the initiator node.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatoriSCSIName_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/InitiatorDefaultLoginOptions",
        .description = "This group contains the default login options for the iSCSI initiator node.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorDefaultLoginOptions_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/InitiatorLoginOptions",
        .description = "This group contains the configured login options for the iSCSI initiator node.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_props,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/InitiatorLoginOptions/Authentication",
        .description = "This group contains the configured connection authentication related login options for the iSCSI initiator node.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_Authentication_props,
        .actions = kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_Authentication_actions,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_InitiatorLoginOptions_Authentication_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/iSCSIQoS",
        .description = "This group contains the properties of QoS.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_iSCSIQoS_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/iSCSIStatistics",
        .description = "This group contains all the SNMP properties.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_iSCSIStatistics_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Discovery",
        .description = "This group stores the discovery parameters configured for the Initiator node.",
        .max_instances = 0,
        .refresh = "group_Discovery",
        .actions = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_actions,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Discovery/SendTargetPortal",
        .description = "This group instance corresponds to a SendTarget Portal for discovering targets.",
        .max_instances = 128,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_props,
        .actions = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_actions,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Discovery/SendTargetPortal/SendTargetPortalLoginOptions",
        .description = "This group consists of the login options used to create a discovery session with the SendTarget Portal.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_props,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Discovery/SendTargetPortal/SendTargetPortalLoginOptions/Authentication",
        .description = "This group consists of the authentication options used to create a discovery session with the SendTarget Portal.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_Authentication_props,
        .actions = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_Authentication_actions,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Discovery_SendTargetPortal_SendTargetPortalLoginOptions_Authentication_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target",
        .description = "This group represents the information about the targets that are available in the network.",
        .max_instances = 128,
        .refresh = "group_Target",
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_props,
        .actions = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_actions,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/TargetLoginOptions",
        .description = "This group consists of the set of login options used to log into the target.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_props,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/TargetLoginOptions/Authentication",
        .description = "This group consists of the set of connection authentication related login options used to create an iSCSI session with the target.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_Authentication_props,
        .actions = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_Authentication_actions,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetLoginOptions_Authentication_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/TargetPortal",
        .description = "This group instance corresponds to a portal of the target identified by its IP address and port number.",
        .max_instances = 64,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_TargetPortal_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session",
        .description = "This group instance corresponds to an active session with the target.",
        .max_instances = 64,
        .refresh = "group_Session",
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_props,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/SessionLoginOptions",
        .description = "This group consists of the set of login options used to log into the target.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_SessionLoginOptions_props,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_SessionLoginOptions_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/SessionLoginOptions/Authentication",
        .description = "This group consists of the set of connection authentication related login options used to create an iSCSI session with the target.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_SessionLoginOptions_Authentication_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/SessionNegotiatedLoginOptions",
        .description = "This group stores the negotiated login options when the session was created.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_SessionNegotiatedLoginOptions_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/iSCSISessionStatistics",
        .description = "This group instance corresponds to the SNMP properties under this particular session.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_iSCSISessionStatistics_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/Connection",
        .description = "This group instance corresponds to a connection for a session. A session can have a maximum of four connections.",
        .max_instances = 1,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_Connection_props,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_Connection_children,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/Session/Connection/ConnectionNegotiatedLoginOptions",
        .description = "This group consists of the negotiated connection login options.",
        .max_instances = 0,
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_Session_Connection_ConnectionNegotiatedLoginOptions_props,
    },
    {
        .path = "Korvex/iSCSIPhysicalHBA/LogicalHBA/Target/LUN",
        .description = "This group instance corresponds to a LUN available behind this target.",
        .max_instances = 255,
        .refresh = "group_LUN",
        .properties = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_LUN_props,
        .actions = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_LUN_actions,
        .children = kKorvex_iSCSIPhysicalHBA_LogicalHBA_Target_LUN_children,
    },
};
// std::size counts the 37 entries above; collect() pairs it with kIscsiGroups.
extern const std::size_t kIscsiGroupsCount = std::size(kIscsiGroups);

} // namespace zota::schema
