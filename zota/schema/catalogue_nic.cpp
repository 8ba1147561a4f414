// The controller's NIC, port, DCB, NC-SI, firmware log and diagnostics groups.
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

// Korvex/FRUVPD
constexpr property_desc kKorvex_FRUVPD_props[] = {
    {"FRUVPDData0", RO, VAL_STRING, "", 0, 256, "", "handle_fru_vpd_data"},
    {"FRUVPDData1", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData2", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData3", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData4", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData5", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData6", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData7", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData8", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData9", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData10", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
    {"FRUVPDData11", RO, VAL_STRING, "", 0, 256, "", "handle_internal_property"},
};

// Korvex/ChannelManagement
constexpr property_desc kKorvex_ChannelManagement_props[] = {
    {"SupportedMCTypes", RO, VAL_LIST, "N/A", 3, 5, "UMC,vNIC1,vNIC2,UFP,NPAR", "handle_SupportedMCTypes"},
    {"CurrentManagementType", RO, VAL_LIST, "N/A", 3, 5, "UMC,vNIC1,vNIC2,UFP,NPAR", "handle_ChannelManagement_details"},
    {"ConfiguredManagementType", RO, VAL_LIST, "N/A", 3, 5, "UMC,vNIC1,vNIC2,UFP,NPAR", "handle_ChannelManagement_details"},
};
// ConfigureChannelManagement takes a required ChannelState and an optional ChannelType. The list
// bounds equal the lengths of the shortest and longest valid values: "Enabled" has 7 characters
// and "Disabled" has 8, giving 7 and 8. "UMC" and "UFP" have 3 and "vNIC1" has 5, giving 3 and 5.
// ChannelType uses the same five values and the same bounds as the group's three RO properties, so
// a type read from SupportedMCTypes is always in the accepted set.
constexpr param_desc kKorvex_ChannelManagement_ConfigureChannelManagement_params[] = {
    {"ChannelState", true, VAL_LIST, 7, 8, "Enabled,Disabled"},
    {"ChannelType", false, VAL_LIST, 3, 5, "UMC,vNIC1,vNIC2,UFP,NPAR"},
};
// Each action entry pairs the action name with its handler name and its parameter table. This
// group has one action, bound to do_ConfigureChannelManagement with the two parameters above. The
// group's three properties are all RO, so this action is the only declared way in this group to
// change channel management.
constexpr action_desc kKorvex_ChannelManagement_actions[] = {
    {"ConfigureChannelManagement", "do_ConfigureChannelManagement", kKorvex_ChannelManagement_ConfigureChannelManagement_params},
};
// Every actions table in this file has a matching children table. It repeats each action by the
// same name string and in the same order, with any subgroups after the actions. This entry must
// stay spelled exactly like the action_desc name "ConfigureChannelManagement", or the child and
// the action it stands for no longer line up by name.
constexpr child_desc kKorvex_ChannelManagement_children[] = {
    {Action, "ConfigureChannelManagement"},
};

// Korvex/NICCIM
constexpr property_desc kKorvex_NICCIM_props[] = {
    {"PortControllerName", RO, VAL_STRING, "", 0, 128, "", "handle_PortControllerName"},
    {"ControllerType", RO, VAL_STRING, "", 0, 32, "", "handle_ControllerType"},
    {"ProtocolSupported", RO, VAL_STRING, "", 0, 32, "", "handle_ProtocolSupported"},
    {"MaxSupportedController", RO, VAL_INTEGER, "0", 0, 8, "", "handle_MaxSupportedController"},
};

// Korvex/Personality
constexpr property_desc kKorvex_Personality_props[] = {
    {"CurrentPersonality", RO, VAL_LIST, "iSCSI", 3, 7, "NIC,iSCSI,FCoE,Illegal", "handle_CurrentPersonality"},
    {"AvailablePersonalities", RO, VAL_STRING, "NIC", 3, 14, "", "handle_AvailablePersonalities"},
    {"ConfiguredPersonality", RO, VAL_LIST, "NIC", 3, 5, "NIC,iSCSI,FCoE", "handle_ConfiguredPersonality"},
};
// NewPersonality is required and accepts NIC, iSCSI or FCoE, the same list as the RO
// ConfiguredPersonality property. "NIC" has 3 characters and "iSCSI" has 5, giving bounds 3 and 5.
// CurrentPersonality also lists "Illegal", which stretches its bounds to 3..7 because "Illegal"
// has 7 characters. That value is absent here, so it cannot be requested through this action.
constexpr param_desc kKorvex_Personality_SetPersonality_params[] = {
    {"NewPersonality", true, VAL_LIST, 3, 5, "NIC,iSCSI,FCoE"},
};
// This is the single action of the Personality group, dispatched to do_SetPersonality. All three
// Personality properties are RO, so this entry is the group's only declared write path. The
// parameter table above is what the call is checked against.
constexpr action_desc kKorvex_Personality_actions[] = {
    {"SetPersonality", "do_SetPersonality", kKorvex_Personality_SetPersonality_params},
};
// This mirrors the one action in the actions table, by the same name. Personality has no
// subgroups, so the list holds a single Action entry.
constexpr child_desc kKorvex_Personality_children[] = {
    {Action, "SetPersonality"},
};

// Korvex/OEM
constexpr property_desc kKorvex_OEM_props[] = {
    {"ZantrixSerialNumber", RO, VAL_STRING, "Unknown", 1, 12, "", "handle_oem_props"},
    {"OEMSerialNumber", RO, VAL_STRING, "Unknown", 1, 24, "", "handle_oem_props"},
    {"PersonalityManagementWord", RO, VAL_INTEGER, "0", 0, 0, "", "handle_oem_props"},
};

// Korvex/NCSI
constexpr property_desc kKorvex_NCSI_props[] = {
    {"NCSIVersion", RO, VAL_STRING, "5", 5, 32, "", "handle_get_ncsi_version"},
    {"NCSISupport", RO, VAL_LIST, "Not Supported", 9, 13, "Supported,Not Supported", "handle_ncsi_static_configuration"},
    {"NCSIKXHandShake", RO, VAL_LIST, "Error", 3, 7, "Success,Error,N/A", "handle_ncsi_static_configuration"},
};
// NCSI has two DynamicGroup children, and each matches a kNicGroups entry with max_instances 1 at
// path Korvex/NCSI/<name>. The static child's properties are all RO and share
// handle_ncsi_static_configuration with NCSISupport and NCSIKXHandShake in this group. The dynamic
// child repeats the static child's fields except PortSwap, makes them RW, and uses
// handle_ncsi_dynamic_configuration.
constexpr child_desc kKorvex_NCSI_children[] = {
    {DynamicGroup, "NCSIStaticConfiguration"},
    {DynamicGroup, "NCSIDynamicConfiguration"},
};

// Korvex/ExtFATData
constexpr property_desc kKorvex_ExtFATData_props[] = {
    {"MaxLogEntries", RO, VAL_INTEGER, "1", 1, 255, "", "handle_internal_property"},
    {"LogEntrySize", RO, VAL_INTEGER, "1", 1, 255, "", "handle_internal_property"},
    {"LoggingType", RO, VAL_LIST, "synchronous", 11, 12, "synchronous,asynchronous", "handle_internal_property"},
    {"MaxLoggingFunctions", RO, VAL_INTEGER, "1", 1, 8, "", "handle_internal_property"},
    {"MaxLoggingPorts", RO, VAL_INTEGER, "1", 1, 4, "", "handle_internal_property"},
    {"SupportedModes", RO, VAL_LIST, "UART", 3, 4, "UART,RAM", "handle_internal_property"},
    {"NumberOfModules", RO, VAL_INTEGER, "0", 0, 64, "", "handle_internal_property"},
};
// Both RetrieveARMLog parameters are required. ARMLogFileName is a string bounded 3..255, the same
// bounds as FATFileName in RetrieveFATData. SnapshotMode takes RAM, DDR or FLASH. "RAM" and "DDR"
// have 3 characters and "FLASH" has 5, hence 3..5. This list is separate from the group's
// SupportedModes values (UART, RAM), which describe logging modes and not snapshot sources.
constexpr param_desc kKorvex_ExtFATData_RetrieveARMLog_params[] = {
    {"ARMLogFileName", true, VAL_STRING, 3, 255, ""},
    {"SnapshotMode", true, VAL_LIST, 3, 5, "RAM,DDR,FLASH"},
};
// TraceLevel is required and its values are numbers written as strings. Its bounds 1..3 are the
// character counts of "0" and "128". The RW TraceLevel property of ExtFATMode allows the same
// values plus "255"; that value is also 3 characters, so the bounds match, but "255" cannot be
// passed here. UARTMode and RAMMode are optional Yes/No switches. "Yes" has 3 characters and "No"
// has 2.
constexpr param_desc kKorvex_ExtFATData_EnableLoggingOnAllModules_params[] = {
    {"TraceLevel", true, VAL_LIST, 1, 3, "0,1,4,5,8,16,32,48,64,128"},
    {"UARTMode", false, VAL_LIST, 2, 3, "Yes,No"},
    {"RAMMode", false, VAL_LIST, 2, 3, "Yes,No"},
};
// DisableLoggingOnAllModules takes the same optional UARTMode and RAMMode switches as the enable
// action but no TraceLevel. Neither parameter is marked required, so a call that gives no
// parameters still meets every required flag in this table.
constexpr param_desc kKorvex_ExtFATData_DisableLoggingOnAllModules_params[] = {
    {"UARTMode", false, VAL_LIST, 2, 3, "Yes,No"},
    {"RAMMode", false, VAL_LIST, 2, 3, "Yes,No"},
};
// ExtFATData has four actions, each bound to a do_ handler of the same name.
// SetDefaultLoggingConfiguration is given {} in place of a parameter table, so it declares no
// parameters at all. The other three point at the tables defined just above.
constexpr action_desc kKorvex_ExtFATData_actions[] = {
    {"RetrieveARMLog", "do_RetrieveARMLog", kKorvex_ExtFATData_RetrieveARMLog_params},
    {"EnableLoggingOnAllModules", "do_EnableLoggingOnAllModules", kKorvex_ExtFATData_EnableLoggingOnAllModules_params},
    {"DisableLoggingOnAllModules", "do_DisableLoggingOnAllModules", kKorvex_ExtFATData_DisableLoggingOnAllModules_params},
    {"SetDefaultLoggingConfiguration", "do_SetDefaultLoggingConfiguration", {}},
};
// The four actions come first in the same order as the actions table, followed by one
// DynamicGroup. ExtFATModule matches the kNicGroups entry Korvex/ExtFATData/ExtFATModule with
// max_instances 64. That entry in turn lists ExtFATMode as its own dynamic child, so the data
// nests two dynamic levels below this group.
constexpr child_desc kKorvex_ExtFATData_children[] = {
    {Action, "RetrieveARMLog"},
    {Action, "EnableLoggingOnAllModules"},
    {Action, "DisableLoggingOnAllModules"},
    {Action, "SetDefaultLoggingConfiguration"},
    {DynamicGroup, "ExtFATModule"},
};

// Korvex/EventLog
constexpr action_desc kKorvex_EventLog_actions[] = {
    {"RefreshEventLog", "do_RefreshEventLog", {}},
    {"ClearEventLog", "do_ClearEventLog", {}},
};
// EventLog declares no properties. Its content is the two parameterless actions and the dynamic
// EventLogEntry child. That child's kNicGroups entry has max_instances 1024, the largest instance
// limit in this file. Its properties are all RO and all handled by handle_internal_property.
constexpr child_desc kKorvex_EventLog_children[] = {
    {Action, "RefreshEventLog"},
    {Action, "ClearEventLog"},
    {DynamicGroup, "EventLogEntry"},
};

// Korvex/FATData
constexpr property_desc kKorvex_FATData_props[] = {
    {"FATDataValid", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_FATDataValid"},
};
// FATFileName is the only parameter and it is required, with string bounds 3..255. These are the
// same bounds as ARMLogFileName, so both retrieval actions accept file names of the same length
// range.
constexpr param_desc kKorvex_FATData_RetrieveFATData_params[] = {
    {"FATFileName", true, VAL_STRING, 3, 255, ""},
};
// RetrieveFATData takes the file name parameter above. ClearFATData uses {} and so declares no
// parameters. FATDataValid, the group's one property, is RO with a Yes/No list, so neither action
// can set it directly through this table.
constexpr action_desc kKorvex_FATData_actions[] = {
    {"RetrieveFATData", "do_RetrieveFATData", kKorvex_FATData_RetrieveFATData_params},
    {"ClearFATData", "do_ClearFATData", {}},
};
// This lists the two FATData actions by name, in the same order as the actions table. FATData has
// no subgroups.
constexpr child_desc kKorvex_FATData_children[] = {
    {Action, "RetrieveFATData"},
    {Action, "ClearFATData"},
};

// Korvex/Diagnostics
constexpr property_desc kKorvex_Diagnostics_props[] = {
    {"TotalTestCycles", RO, VAL_INTEGER, "0", 0, 0, "", "handle_internal_property"},
    {"TotalCompleteCycles", RO, VAL_INTEGER, "0", 0, 0, "", "handle_internal_property"},
    {"TotalErrorCycles", RO, VAL_INTEGER, "0", 0, 0, "", "handle_internal_property"},
    {"SendErrorCount", RO, VAL_INTEGER, "0", 0, 4096, "", "handle_internal_property"},
    {"ReceiveErrorCount", RO, VAL_INTEGER, "0", 0, 4096, "", "handle_internal_property"},
    {"DataMiscompareCount", RO, VAL_INTEGER, "0", 0, 4096, "", "handle_internal_property"},
    {"TotalCompleteCount", RO, VAL_INTEGER, "0", 0, 0, "", "handle_internal_property"},
};
// HostToDDRDMATest requires all three parameters. Pattern is a string of 3..16 characters,
// ByteCount is an integer from 64 to 4096, and LoopCount is an integer from 1 to 4096. The upper
// bound 4096 is also the max of the group's RO SendErrorCount, ReceiveErrorCount and
// DataMiscompareCount properties.
constexpr param_desc kKorvex_Diagnostics_HostToDDRDMATest_params[] = {
    {"Pattern", true, VAL_STRING, 3, 16, ""},
    {"ByteCount", true, VAL_INTEGER, 64, 4096, ""},
    {"LoopCount", true, VAL_INTEGER, 1, 4096, ""},
};
// Both port numbers must be 0..3. That range is four values, the same as
// PortDiscoveryAndConfiguration's max_instances of 4 and its PortNumber property range 0..3.
// LoopbackType bounds 11..15 are the lengths of "MacLoopBack" or "PhyLoopBack" (11 characters) and
// "OnePortLoopBack" or "TwoPortLoopBack" (15 characters).
constexpr param_desc kKorvex_Diagnostics_EnterLoopBackMode_params[] = {
    {"SourcePortNumber", true, VAL_INTEGER, 0, 3, ""},
    {"DestinationPortNumber", true, VAL_INTEGER, 0, 3, ""},
    {"LoopbackType", true, VAL_LIST, 11, 15, "MacLoopBack,PhyLoopBack,OnePortLoopBack,TwoPortLoopBack"},
};
// ExitLoopBackMode repeats the source and destination port parameters of EnterLoopBackMode with
// the same 0..3 range. It has no LoopbackType, so leaving loopback names only the ports and not
// the kind of loopback.
constexpr param_desc kKorvex_Diagnostics_ExitLoopBackMode_params[] = {
    {"SourcePortNumber", true, VAL_INTEGER, 0, 3, ""},
    {"DestinationPortNumber", true, VAL_INTEGER, 0, 3, ""},
};
// NetworkLoopBackTest combines HostToDDRDMATest's Pattern and LoopCount with EnterLoopBackMode's
// three parameters, and all six are required. ByteCount differs from the DMA test: here it runs
// 1500..8192, against 64..4096 there. A value such as 100 passes the DMA test but is below this
// minimum.
constexpr param_desc kKorvex_Diagnostics_NetworkLoopBackTest_params[] = {
    {"Pattern", true, VAL_STRING, 3, 16, ""},
    {"ByteCount", true, VAL_INTEGER, 1500, 8192, ""},
    {"LoopCount", true, VAL_INTEGER, 1, 4096, ""},
    {"SourcePortNumber", true, VAL_INTEGER, 0, 3, ""},
    {"DestinationPortNumber", true, VAL_INTEGER, 0, 3, ""},
    {"LoopbackType", true, VAL_LIST, 11, 15, "MacLoopBack,PhyLoopBack,OnePortLoopBack,TwoPortLoopBack"},
};
// Diagnostics declares four actions, each naming a do_ handler with the same suffix and pointing
// at its own parameter table. No two actions share a table, even where their parameters overlap:
// the port pair appears in three of the four.
constexpr action_desc kKorvex_Diagnostics_actions[] = {
    {"HostToDDRDMATest", "do_HostToDDRDMATest", kKorvex_Diagnostics_HostToDDRDMATest_params},
    {"EnterLoopBackMode", "do_EnterLoopBackMode", kKorvex_Diagnostics_EnterLoopBackMode_params},
    {"ExitLoopBackMode", "do_ExitLoopBackMode", kKorvex_Diagnostics_ExitLoopBackMode_params},
    {"NetworkLoopBackTest", "do_NetworkLoopBackTest", kKorvex_Diagnostics_NetworkLoopBackTest_params},
};
// These repeat the four diagnostics actions by name in the same order as the actions table.
// Diagnostics has no subgroups, so the list ends with the last action.
constexpr child_desc kKorvex_Diagnostics_children[] = {
    {Action, "HostToDDRDMATest"},
    {Action, "EnterLoopBackMode"},
    {Action, "ExitLoopBackMode"},
    {Action, "NetworkLoopBackTest"},
};

// Korvex/NCSI/NCSIStaticConfiguration[1]
constexpr property_desc kKorvex_NCSI_NCSIStaticConfiguration_props[] = {
    {"PortSwap", RO, VAL_LIST, "No", 2, 3, "Yes,No", "handle_ncsi_static_configuration"},
    {"EnableWOLPort0", RO, VAL_LIST, "No", 2, 3, "Yes,No", "handle_ncsi_static_configuration"},
    {"Port0MAC", RO, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_ncsi_static_configuration"},
    {"EnableWOLPort1", RO, VAL_LIST, "No", 2, 3, "Yes,No", "handle_ncsi_static_configuration"},
    {"Port1MAC", RO, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_ncsi_static_configuration"},
    {"MgmtVLANId", RO, VAL_INTEGER, "0", 0, 4095, "", "handle_ncsi_static_configuration"},
};

// Korvex/NCSI/NCSIDynamicConfiguration[1]
constexpr property_desc kKorvex_NCSI_NCSIDynamicConfiguration_props[] = {
    {"EnableWOLPort0", RW, VAL_LIST, "No", 2, 3, "Yes,No", "handle_ncsi_dynamic_configuration"},
    {"Port0MAC", RW, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_ncsi_dynamic_configuration"},
    {"EnableWOLPort1", RW, VAL_LIST, "No", 2, 3, "Yes,No", "handle_ncsi_dynamic_configuration"},
    {"Port1MAC", RW, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_ncsi_dynamic_configuration"},
    {"MgmtVLANId", RW, VAL_INTEGER, "0", 0, 4095, "", "handle_ncsi_dynamic_configuration"},
};

// Korvex/ExtFATData/ExtFATModule[64]
constexpr property_desc kKorvex_ExtFATData_ExtFATModule_props[] = {
    {"ModuleString", RO, VAL_STRING, "N/A", 1, 32, "", "handle_internal_property"},
    {"ModuleId", RO, VAL_INTEGER, "1", 1, 32, "", "handle_internal_property"},
};
// ExtFATModule has one child, the dynamic ExtFATMode group. Its kNicGroups entry has max_instances
// 2, which matches the two values UART and RAM allowed by ExtFATMode's RO Mode property.
// ExtFATMode declares no children table, so the tree stops at that level.
constexpr child_desc kKorvex_ExtFATData_ExtFATModule_children[] = {
    {DynamicGroup, "ExtFATMode"},
};

// Korvex/ExtFATData/ExtFATModule/ExtFATMode[2]
constexpr property_desc kKorvex_ExtFATData_ExtFATModule_ExtFATMode_props[] = {
    {"Mode", RO, VAL_LIST, "UART", 3, 4, "UART,RAM", "handle_internal_property"},
    {"PortMask", RW, VAL_STRING, "0xFF", 3, 4, "", "handle_current_mode_properties"},
    {"PCIFunctionMask", RW, VAL_STRING, "0xFFFFFFFFFFFFFFFF", 3, 18, "", "handle_current_mode_properties"},
    {"TraceLevel", RW, VAL_LIST, "0", 1, 3, "0,1,4,5,8,16,32,48,64,128,255", "handle_current_mode_properties"},
};

// Korvex/EventLog/EventLogEntry[1024]
constexpr property_desc kKorvex_EventLog_EventLogEntry_props[] = {
    {"SequenceNumber", RO, VAL_INTEGER, "1", 1, 255, "", "handle_internal_property"},
    {"TimeStamp", RO, VAL_INTEGER, "1", 1, 255, "", "handle_internal_property"},
    {"Severity", RO, VAL_LIST, "Unknown", 5, 13, "Fatal,Error,Warning,Informational,Unknown", "handle_internal_property"},
    {"Description", RO, VAL_STRING, "0", 1, 255, "", "handle_internal_property"},
    {"ErrorCode", RO, VAL_INTEGER, "1", 1, 255, "", "handle_internal_property"},
};

// Korvex/NICPhysicalHBA[32]
constexpr property_desc kKorvex_NICPhysicalHBA_props[] = {
    {"IsVF", RO, VAL_LIST, "False", 4, 5, "True,False", "handle_internal_property"},
    {"PortNumber", RO, VAL_INTEGER, "0", 0, 3, "", "handle_internal_property"},
    {"MTUSize", RO, VAL_INTEGER, "1500", 64, 9000, "", "handle_nic_MTUSize"},
    {"MaxMTUSize", RO, VAL_INTEGER, "9000", 64, 9000, "", "handle_internal_property"},
    {"LogicalLinkStatus", RO, VAL_LIST, "Unknown", 2, 7, "Up,Down,Unknown", "handle_nic_logical_link_status"},
    {"IfName", RO, VAL_STRING, "1", 1, 32, "", "handle_internal_property"},
    {"MACAddress", RW, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_NICPhysicalHBA_MACAddress"},
    {"PermanentMACAddress", RO, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_NICPhysicalHBA_PermanentMACAddress"},
    {"MinBitsPerSecond", RO, VAL_INTEGER, "0", 0, 1000, "", "handle_nic_bandwidth_softcap"},
    {"MaxBitsPerSecond", RO, VAL_INTEGER, "0", 0, 1000, "", "handle_nic_bandwidth_softcap"},
    {"PortSpeed", RO, VAL_LIST, "0 (Link Down)", 3, 13, "0 (Link Down),less than 1Mb,less than 1Gb,1Gb,10Gb,20Gb,25Gb,40Gb,100Gb", "handle_portspeed"},
    {"SRIOVState", RW, VAL_LIST, "Disabled", 7, 8, "Enabled,Disabled", "handle_SRIOVState"},
};
// NICPhysicalHBA has one action, EraseNICConfiguration, which declares no parameters because it is
// given {}. The group's kNicGroups entry is the only one outside the application TLV settings that
// also sets a refresh name, group_NICPhysicalHBA.
constexpr action_desc kKorvex_NICPhysicalHBA_actions[] = {
    {"EraseNICConfiguration", "do_EraseNICConfiguration", {}},
};
// The single action comes first, followed by six StaticGroup children and one DynamicGroup. Each
// static child's kNicGroups entry has max_instances 0. The dynamic NICLogicalHBA child's entry has
// max_instances 32, the same limit as this group. The order here matches the order of the matching
// entries in kNicGroups.
constexpr child_desc kKorvex_NICPhysicalHBA_children[] = {
    {Action, "EraseNICConfiguration"},
    {StaticGroup, "VPD"},
    {StaticGroup, "vNIC"},
    {StaticGroup, "NetworkBootConfiguration"},
    {StaticGroup, "CIM"},
    {StaticGroup, "PCI"},
    {StaticGroup, "Driver"},
    {DynamicGroup, "NICLogicalHBA"},
};

// Korvex/NICPhysicalHBA/VPD
constexpr property_desc kKorvex_NICPhysicalHBA_VPD_props[] = {
    {"VPDData0", RO, VAL_STRING, "", 0, 256, "", "handle_nic_vpd_data"},
    {"VPDData1", RO, VAL_STRING, "", 0, 256, "", "handle_nic_vpd_data"},
    {"VPDData2", RO, VAL_STRING, "", 0, 256, "", "handle_nic_vpd_data"},
    {"VPDData3", RO, VAL_STRING, "", 0, 256, "", "handle_nic_vpd_data"},
    {"VPDData4", RO, VAL_STRING, "", 0, 256, "", "handle_nic_vpd_data"},
    {"VPDData5", RO, VAL_STRING, "", 0, 256, "", "handle_nic_vpd_data"},
    {"VPDData6", RO, VAL_STRING, "", 0, 256, "", "handle_nic_vpd_data"},
    {"VPDData7", RO, VAL_STRING, "", 0, 256, "", "handle_nic_vpd_data"},
    {"VPDData8", RO, VAL_STRING, "", 0, 256, "", "handle_nic_vpd_data"},
};

// Korvex/NICPhysicalHBA/vNIC
constexpr property_desc kKorvex_NICPhysicalHBA_vNIC_props[] = {
    {"vNICEnabled", RO, VAL_LIST, "False", 4, 5, "True,False", "handle_nic_vnic_name_props"},
    {"vNICName", RO, VAL_STRING, "1", 1, 32, "", "handle_nic_vnic_name_props"},
    {"OuterVLANID", RO, VAL_INTEGER, "0", 0, 4094, "", "handle_nic_vnic_stats"},
    {"MinBandwidth", RO, VAL_INTEGER, "0", 0, 1000, "", "handle_nic_vnic_stats"},
    {"MaxBandwidth", RO, VAL_INTEGER, "0", 10, 1000, "", "handle_nic_vnic_stats"},
};

// Korvex/NICPhysicalHBA/NetworkBootConfiguration
constexpr property_desc kKorvex_NICPhysicalHBA_NetworkBootConfiguration_props[] = {
    {"AvailableNetworkBootMethods", RO, VAL_LIST, "PXE", 3, 4, "PXE,iBFT", "handle_AvailableNetworkBootMethods"},
    {"NetworkBootMethod", RO, VAL_LIST, "PXE", 3, 4, "PXE,iBFT", "handle_NetworkBootMethod"},
    {"NetworkBootState", RO, VAL_LIST, "Enabled", 7, 8, "Enabled,Disabled", "handle_NetworkBootState"},
};
// NetworkBootState is required and NetworkBootMethod is optional. Their lists and bounds equal
// those of the group's properties of the same names: Enabled/Disabled with 7..8, and PXE/iBFT with
// 3..4, since "PXE" has 3 characters and "iBFT" has 4. Those properties are RO, so this action is
// the declared way to change them.
constexpr param_desc kKorvex_NICPhysicalHBA_NetworkBootConfiguration_SetNetworkBoot_params[] = {
    {"NetworkBootState", true, VAL_LIST, 7, 8, "Enabled,Disabled"},
    {"NetworkBootMethod", false, VAL_LIST, 3, 4, "PXE,iBFT"},
};
// There is one action, dispatched to do_SetNetworkBoot with the parameter table above.
constexpr action_desc kKorvex_NICPhysicalHBA_NetworkBootConfiguration_actions[] = {
    {"SetNetworkBoot", "do_SetNetworkBoot", kKorvex_NICPhysicalHBA_NetworkBootConfiguration_SetNetworkBoot_params},
};
// This lists the single SetNetworkBoot action by name. NetworkBootConfiguration has no subgroups.
constexpr child_desc kKorvex_NICPhysicalHBA_NetworkBootConfiguration_children[] = {
    {Action, "SetNetworkBoot"},
};

// Korvex/NICPhysicalHBA/CIM
constexpr property_desc kKorvex_NICPhysicalHBA_CIM_props[] = {
    {"ProtocolIfType", RO, VAL_STRING, "1", 1, 32, "", "handle_ProtocolIfType"},
    {"LinkTechnology", RO, VAL_STRING, "1", 1, 32, "", "handle_LinkTechnology"},
    {"Capabilities", RO, VAL_STRING, "1", 1, 64, "", "handle_Korvex_NICPhysicalHBA_CIM_Capabilities"},
    {"EnabledCapabilities", RO, VAL_STRING, "1", 1, 64, "", "handle_EnabledCapabilities"},
};

// Korvex/NICPhysicalHBA/PCI
constexpr property_desc kKorvex_NICPhysicalHBA_PCI_props[] = {
    {"VendorID", RO, VAL_INTEGER, "0", 0, 65535, "", "handle_internal_property"},
    {"DeviceID", RO, VAL_INTEGER, "0", 0, 65535, "", "handle_internal_property"},
    {"SubsysDeviceID", RO, VAL_INTEGER, "0", 0, 65535, "", "handle_internal_property"},
    {"SubsysVendorID", RO, VAL_INTEGER, "0", 0, 65535, "", "handle_internal_property"},
    {"BusNumber", RO, VAL_INTEGER, "0", 0, 255, "", "handle_internal_property"},
    {"DeviceNumber", RO, VAL_INTEGER, "0", 0, 32, "", "handle_internal_property"},
    {"FunctionNumber", RO, VAL_INTEGER, "0", 0, 8, "", "handle_internal_property"},
};
// Both parameters are required integers: RegisterOffset in 0..252 and Count in 1..64. Each bound
// applies to its own parameter. No entry in this table links the two, so a combination is accepted
// here whenever each value lies in its own range.
constexpr param_desc kKorvex_NICPhysicalHBA_PCI_DumpNICPCIConfigRegion_params[] = {
    {"RegisterOffset", true, VAL_INTEGER, 0, 252, ""},
    {"Count", true, VAL_INTEGER, 1, 64, ""},
};
// There is one PCI action, dispatched to do_DumpNICPCIConfigRegion. All seven PCI properties are
// RO and read through handle_internal_property, so this action is the group's only declared
// operation.
constexpr action_desc kKorvex_NICPhysicalHBA_PCI_actions[] = {
    {"DumpNICPCIConfigRegion", "do_DumpNICPCIConfigRegion", kKorvex_NICPhysicalHBA_PCI_DumpNICPCIConfigRegion_params},
};
// This lists the single PCI action by name. The PCI group has no subgroups.
constexpr child_desc kKorvex_NICPhysicalHBA_PCI_children[] = {
    {Action, "DumpNICPCIConfigRegion"},
};

// Korvex/NICPhysicalHBA/Driver
constexpr property_desc kKorvex_NICPhysicalHBA_Driver_props[] = {
    {"DriverName", RO, VAL_STRING, "KX2NET", 2, 10, "", "handle_internal_property"},
    {"DriverVersion", RO, VAL_STRING, "2", 2, 6, "", "handle_phba_props"},
};

// Korvex/NICPhysicalHBA/NICLogicalHBA[32]
constexpr property_desc kKorvex_NICPhysicalHBA_NICLogicalHBA_props[] = {
    {"MACAddress", RW, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_niclogicalhba_macaddress"},
    {"VLANID", RW, VAL_INTEGER, "0", 0, 4094, "", "handle_niclogicalhba_vlanid"},
    {"LinkStatus", RO, VAL_LIST, "Up", 2, 4, "Up,Down", "handle_internal_property"},
    {"TxRate", RW, VAL_INTEGER, "100", 1, 10000, "", "handle_niclogicalhba_txrate"},
};

// Korvex/PortDiscoveryAndConfiguration[4]
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_props[] = {
    {"PortNumber", RO, VAL_INTEGER, "0", 0, 3, "", "handle_internal_property"},
    {"PortName", RO, VAL_STRING, "0", 1, 1, "", "handle_PortName"},
    {"PortState", RW, VAL_LIST, "Enabled", 7, 8, "Enabled,Disabled", "handle_PortState"},
    {"PhysicalLinkStatus", RO, VAL_LIST, "Unknown", 2, 7, "Up,Down,Unknown", "handle_PhysicalLinkStatus"},
    {"InterfaceType", RO, VAL_STRING, "Unknown", 2, 26, "", "handle_InterfaceType"},
    {"BeaconState", RO, VAL_LIST, "Disabled", 7, 13, "Enabled,Disabled,Not Supported", "handle_BeaconState"},
    {"TXThrottle", RW, VAL_STRING, "2", 1, 2, "", "handle_TXThrottle"},
    {"FCoEWWPN", RO, VAL_STRING, "0", 0, 16, "", "handle_FCoEWWPN"},
    {"Mode", RO, VAL_LIST, "Default", 5, 14, "Force,Auto-Negotiate,Default", "handle_get_link_speed_properties"},
    {"ConfiguredSpeed", RO, VAL_LIST, "0", 3, 20, "All Supported Speeds,10Mb,100Mb,1Gb,10Gb,10Gb/1Gb,10Gb/1Gb/100Mb,1Gb/100Mb,1Gb/100Mb/10Mb,100Mb/10Mb", "handle_get_link_speed_properties"},
    {"DACCableLength", RO, VAL_STRING, "0", 0, 10, "", "handle_get_link_speed_properties"},
    {"ANSpeedsSupported", RO, VAL_LIST, "0", 1, 5, "0,10Mb,100Mb,1Gb,10Gb", "handle_set_speed_properties"},
    {"ForceSpeedsSupported", RO, VAL_LIST, "0", 1, 5, "0,10Mb,100Mb,1Gb,10Gb", "handle_set_speed_properties"},
};
// BeaconDuration and StatusDuration are optional integers in 0..255, and only BeaconState is
// required. The required list is Enabled/Disabled with bounds 7..8. The group's RO BeaconState
// property also allows "Not Supported", which is 13 characters and widens its bounds to 7..13, but
// that value cannot be requested here.
constexpr param_desc kKorvex_PortDiscoveryAndConfiguration_Beacon_params[] = {
    {"BeaconDuration", false, VAL_INTEGER, 0, 255, ""},
    {"StatusDuration", false, VAL_INTEGER, 0, 255, ""},
    {"BeaconState", true, VAL_LIST, 7, 8, "Enabled,Disabled"},
};
// Mode is the only required parameter, and Speed and DACCableLength may be left out. Speed uses
// ConfiguredSpeed's list without "All Supported Speeds". That 20-character value sets
// ConfiguredSpeed's max to 20, so the max here drops to 14, the length of "10Gb/1Gb/100Mb".
// DACCableLength is an integer 0..10 here, while the property of that name is a string bounded
// 0..10.
constexpr param_desc kKorvex_PortDiscoveryAndConfiguration_SetPortSpeed_params[] = {
    {"Speed", false, VAL_LIST, 3, 14, "10Mb,100Mb,1Gb,10Gb,10Gb/1Gb,10Gb/1Gb/100Mb,1Gb/100Mb,1Gb/100Mb/10Mb,100Mb/10Mb"},
    {"Mode", true, VAL_LIST, 5, 14, "Force,Auto-Negotiate,Default"},
    {"DACCableLength", false, VAL_INTEGER, 0, 10, ""},
};
// WireAddress is required and must be A0 or A2. Both values are 2 characters long, which is why
// the lower and upper bounds are both 2.
constexpr param_desc kKorvex_PortDiscoveryAndConfiguration_DumpTransceiverData_params[] = {
    {"WireAddress", true, VAL_LIST, 2, 2, "A0,A2"},
};
// Each of the four port actions points at its own parameter table.
// ErasePortandDiscoveryConfiguration gets {} and so declares no parameters. Handler names are the
// action names with a do_ prefix, spelled exactly as the actions are.
constexpr action_desc kKorvex_PortDiscoveryAndConfiguration_actions[] = {
    {"Beacon", "do_Beacon", kKorvex_PortDiscoveryAndConfiguration_Beacon_params},
    {"SetPortSpeed", "do_SetPortSpeed", kKorvex_PortDiscoveryAndConfiguration_SetPortSpeed_params},
    {"DumpTransceiverData", "do_DumpTransceiverData", kKorvex_PortDiscoveryAndConfiguration_DumpTransceiverData_params},
    {"ErasePortandDiscoveryConfiguration", "do_ErasePortandDiscoveryConfiguration", {}},
};
// The four actions come first, followed by four StaticGroup children, each matching a kNicGroups
// entry with max_instances 0. This ChannelManagement resolves to
// Korvex/PortDiscoveryAndConfiguration/ChannelManagement. That is a separate entry from the
// top-level Korvex/ChannelManagement group, and only the full path tells them apart.
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_children[] = {
    {Action, "Beacon"},
    {Action, "SetPortSpeed"},
    {Action, "DumpTransceiverData"},
    {Action, "ErasePortandDiscoveryConfiguration"},
    {StaticGroup, "ChannelManagement"},
    {StaticGroup, "BaseT10G"},
    {StaticGroup, "LLDP"},
    {StaticGroup, "DCBX"},
};

// Korvex/PortDiscoveryAndConfiguration/ChannelManagement
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_children[] = {
    {DynamicGroup, "Channel"},
};

// Korvex/PortDiscoveryAndConfiguration/BaseT10G
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_BaseT10G_props[] = {
    {"10GBaseTDiagStatus", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"Temperature", RO, VAL_STRING, "0", 0, 120, "", "handle_10baseT_properties"},
    {"PHYLinkDownReason", RO, VAL_INTEGER, "0", 0, 5, "", "handle_over_temperature"},
    {"PairASNR", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"PairBSNR", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"PairCSNR", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"PairDSNR", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"TimeSinceLinkHigh", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"TimeSinceLinkLow", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"AverageMSEPairA", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"AverageMSEPairB", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"AverageMSEPairC", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"AverageMSEPairD", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"LDPCFrameHigh", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"LDPCFrameLow", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"PHYCRC8High", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"PHYCRC8Low", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"MDIPLLEventCounter", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"10GEMIEventCounter", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"PHYFrameCounter", RO, VAL_STRING, "0", 0, 32, "", "handle_10baseT_properties"},
    {"SelfTestResult", RO, VAL_INTEGER, "", 0, 4, "", "handle_internal_property"},
    {"PairAResult", RO, VAL_INTEGER, "0", 0, 3, "", "handle_internal_property"},
    {"PairBResult", RO, VAL_INTEGER, "0", 0, 3, "", "handle_internal_property"},
    {"PairCResult", RO, VAL_INTEGER, "0", 0, 3, "", "handle_internal_property"},
    {"PairDResult", RO, VAL_INTEGER, "0", 0, 3, "", "handle_internal_property"},
    {"PairALengthEstimation", RO, VAL_INTEGER, "0", 0, 100, "", "handle_internal_property"},
    {"PairBLengthEstimation", RO, VAL_INTEGER, "0", 0, 100, "", "handle_internal_property"},
    {"PairCLengthEstimation", RO, VAL_INTEGER, "0", 0, 100, "", "handle_internal_property"},
    {"PairDLengthEstimation", RO, VAL_INTEGER, "0", 0, 100, "", "handle_internal_property"},
    {"NVPValue", RW, VAL_STRING, "72", 0, 100, "", "handle_10baseT_nvpvalue"},
    {"NVPUsed", RO, VAL_INTEGER, "72", 0, 100, "", "handle_internal_property"},
};
constexpr param_desc kKorvex_PortDiscoveryAndConfiguration_BaseT10G_SelfTest_params[] = {
    {"TestType", true, VAL_LIST, 5, 9, "Noise,NonLinear,CrossTalk"},
    {"SourceCable", true, VAL_LIST, 5, 5, "PairA,PairB,PairC,PairD"},
    {"TargetCable", false, VAL_LIST, 5, 5, "PairA,PairB,PairC,PairD"},
};
constexpr action_desc kKorvex_PortDiscoveryAndConfiguration_BaseT10G_actions[] = {
    {"SelfTest", "do_SelfTest", kKorvex_PortDiscoveryAndConfiguration_BaseT10G_SelfTest_params},
    {"RunTDR", "do_RunTDR", {}},
};
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_BaseT10G_children[] = {
    {Action, "SelfTest"},
    {Action, "RunTDR"},
};

// Korvex/PortDiscoveryAndConfiguration/LLDP
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_LLDP_children[] = {
    {StaticGroup, "LocalConfiguration"},
    {StaticGroup, "PeerConfiguration"},
    {StaticGroup, "LLDPStatistics"},
};

// Korvex/PortDiscoveryAndConfiguration/LLDP/LocalConfiguration
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_LLDP_LocalConfiguration_props[] = {
    {"TxState", RW, VAL_LIST, "Enabled", 7, 8, "Enabled,Disabled", "handle_LLDP_properties"},
    {"RxState", RW, VAL_LIST, "Enabled", 7, 8, "Enabled,Disabled", "handle_LLDP_properties"},
    {"PortDescriptionTLV", RW, VAL_LIST, "Enabled", 7, 8, "Enabled,Disabled", "handle_LLDP_properties"},
    {"SystemDescriptionTLV", RW, VAL_LIST, "Enabled", 7, 8, "Enabled,Disabled", "handle_LLDP_properties"},
    {"SystemNameTLV", RW, VAL_LIST, "Enabled", 7, 8, "Enabled,Disabled", "handle_LLDP_properties"},
    {"SystemCapabilitiesTLV", RW, VAL_LIST, "Enabled", 7, 8, "Enabled,Disabled", "handle_LLDP_properties"},
    {"ChassisId", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"ChassisType", RO, VAL_LIST, "Unknown", 7, 16, "Chasis Component,Interface Alias,Port Component,MAC Address,Network Address,Interface Name,Locally Assigned,Unknown", "handle_LLDP_properties"},
    {"PortId", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"PortType", RO, VAL_LIST, "Unknown", 7, 16, "Interface Alias,Port Component,MAC Address,Network Address,Interface Name,Agent Circuit Id,Locally Assigned,Unknown", "handle_LLDP_properties"},
    {"PortDescription", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"SystemName", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"SystemDescription", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"SystemCapabilities", RO, VAL_LIST, "Unknown", 4, 9, "Other,Repeater,Bridge,WLAN,Router,Telephone,Docsis,Station,Unknown", "handle_LLDP_properties"},
    {"TTL", RO, VAL_INTEGER, "0", 0, 255, "", "handle_LLDP_properties"},
};

// Korvex/PortDiscoveryAndConfiguration/LLDP/PeerConfiguration
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_LLDP_PeerConfiguration_props[] = {
    {"ChassisId", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"ChassisType", RO, VAL_LIST, "Unknown", 7, 16, "Chasis Component,Interface Alias,Port Component,MAC Address,Network Address,Interface Name,Locally Assigned,Unknown", "handle_LLDP_properties"},
    {"PortId", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"PortType", RO, VAL_LIST, "Unknown", 7, 16, "Interface Alias,Port Component,MAC Address,Network Address,Interface Name,Agent Circuit Id,Locally Assigned,Unknown", "handle_LLDP_properties"},
    {"PortDescription", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"SystemName", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"SystemDescription", RO, VAL_STRING, "Unknown", 0, 255, "", "handle_LLDP_properties"},
    {"SystemCapabilities", RO, VAL_LIST, "Unknown", 4, 9, "Other,Repeater,Bridge,WLAN,Router,Telephone,Docsis,Station,Unknown", "handle_LLDP_properties"},
    {"TTL", RO, VAL_INTEGER, "0", 0, 255, "", "handle_LLDP_properties"},
};

// Korvex/PortDiscoveryAndConfiguration/LLDP/LLDPStatistics
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_LLDP_LLDPStatistics_props[] = {
    {"TxPacketCount", RO, VAL_INTEGER, "0", 0, -1, "", "handle_lldp_stats_props"},
    {"RxPacketCount", RO, VAL_INTEGER, "0", 0, -1, "", "handle_lldp_stats_props"},
    {"UnrecognizedTLVs", RO, VAL_INTEGER, "0", 0, -1, "", "handle_lldp_stats_props"},
    {"NumPacketsDropped", RO, VAL_INTEGER, "0", 0, -1, "", "handle_lldp_stats_props"},
    {"OrganizationalTLVCount", RO, VAL_INTEGER, "0", 0, -1, "", "handle_lldp_stats_props"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_children[] = {
    {StaticGroup, "DCBXPortVars"},
    {StaticGroup, "DCBXStatistics"},
    {StaticGroup, "PFC"},
    {StaticGroup, "PriorityGroups"},
    {StaticGroup, "ApplicationTLVGroups"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/DCBXPortVars
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_DCBXPortVars_props[] = {
    {"OperatingVersion", RO, VAL_INTEGER, "0", 0, 3, "", "handle_dcbx_port_vars"},
    {"MaxVersion", RO, VAL_INTEGER, "0", 0, 3, "", "handle_dcbx_port_vars"},
    {"DCBXState", RW, VAL_LIST, "Enabled", 7, 8, "Enabled,Disabled", "handle_DCBXState"},
    {"DCBXMode", RW, VAL_LIST, "CEE", 3, 3, "CEE,CIN", "handle_DCBXMode"},
    {"SequenceNumber", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_port_vars"},
    {"AckNumber", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_port_vars"},
    {"PeerSequenceNumber", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_port_vars"},
    {"PeerAckNumber", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_port_vars"},
    {"PFCFeatureSequenceNumber", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_port_vars"},
    {"PGFeatureSequenceNumber", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_port_vars"},
    {"AppFeatureSequenceNumber", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_port_vars"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/DCBXStatistics
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_DCBXStatistics_props[] = {
    {"TxPacketCount", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_stats_props"},
    {"RxPacketCount", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_stats_props"},
    {"UnrecognizedTLVs", RO, VAL_INTEGER, "0", 0, -1, "", "handle_internal_property"},
    {"NumPacketsDropped", RO, VAL_INTEGER, "0", 0, -1, "", "handle_dcbx_stats_props"},
    {"OrganizationalTLVCount", RO, VAL_INTEGER, "0", 0, -1, "", "handle_internal_property"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PFC
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PFC_children[] = {
    {StaticGroup, "AdministratorPFCSetting"},
    {StaticGroup, "PeerPFCSetting"},
    {StaticGroup, "OperationalPFCSettings"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PFC/AdministratorPFCSetting
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PFC_AdministratorPFCSetting_props[] = {
    {"Advertise", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pfc_feature_vars"},
    {"Enabled", RW, VAL_LIST, "No", 2, 3, "Yes,No", "handle_pfc_feature_vars"},
    {"PriorityBitMap", RW, VAL_STRING, "0", 1, 4, "", "handle_pfc_feature_vars"},
    {"Willing", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pfc_feature_vars"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PFC/PeerPFCSetting
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PFC_PeerPFCSetting_props[] = {
    {"Advertise", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pfc_feature_vars"},
    {"Enabled", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pfc_feature_vars"},
    {"Error", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pfc_feature_vars"},
    {"PriorityBitMap", RO, VAL_STRING, "0", 1, 4, "", "handle_pfc_feature_vars"},
    {"Willing", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pfc_feature_vars"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PFC/OperationalPFCSettings
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PFC_OperationalPFCSettings_props[] = {
    {"Error", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pfc_feature_vars"},
    {"OperationalMode", RO, VAL_LIST, "True", 4, 5, "True,False", "handle_pfc_feature_vars"},
    {"PriorityBitMap", RO, VAL_STRING, "0", 1, 4, "", "handle_pfc_feature_vars"},
    {"Synced", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pfc_feature_vars"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_children[] = {
    {StaticGroup, "AdministratorPGSetting"},
    {StaticGroup, "PeerPGSetting"},
    {StaticGroup, "OperationalPGSettings"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/AdministratorPGSetting
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_props[] = {
    {"Advertise", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pg_feature_vars"},
    {"Enabled", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pg_feature_vars"},
    {"Willing", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pg_feature_vars"},
    {"NumPGSupported", RO, VAL_INTEGER, "2", 2, 5, "", "handle_pg_feature_vars"},
};
// The child name PG appears under all three priority-group settings, and the parent's path decides
// which entry it means. Under this parent it resolves to .../AdministratorPGSetting/PG, the only
// PG entry with an action (ConfigurePGSettings), and its kNicGroups entry has max_instances 8.
// This group's NumPGSupported is RO and bounded 2..5.
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_children[] = {
    {DynamicGroup, "PG"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/PeerPGSetting
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_PeerPGSetting_props[] = {
    {"Advertise", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pg_feature_vars"},
    {"Enabled", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pg_feature_vars"},
    {"Error", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pg_feature_vars"},
    {"Willing", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pg_feature_vars"},
    {"NumPGSupported", RO, VAL_INTEGER, "2", 2, 5, "", "handle_pg_feature_vars"},
};
// Here PG resolves to .../PeerPGSetting/PG, which also has max_instances 8. Its entry has only RO
// properties, with Bandwidth bounded 0..100, and no actions. Every property of this parent group
// is RO as well.
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_PeerPGSetting_children[] = {
    {DynamicGroup, "PG"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/OperationalPGSettings
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_OperationalPGSettings_props[] = {
    {"Error", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pg_feature_vars"},
    {"OperationalMode", RO, VAL_LIST, "True", 4, 5, "True,False", "handle_pg_feature_vars"},
    {"Synced", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_pg_feature_vars"},
    {"NumPGSupported", RO, VAL_INTEGER, "2", 2, 5, "", "handle_pg_feature_vars"},
};
// Here PG resolves to .../OperationalPGSettings/PG, whose properties match the peer PG ones: RO,
// with Bandwidth 0..100. The parent declares no actions, so neither level of the operational
// branch offers a write path.
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_OperationalPGSettings_children[] = {
    {DynamicGroup, "PG"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_children[] = {
    {StaticGroup, "AdministratorTLVSetting"},
    {StaticGroup, "PeerTLVSetting"},
    {StaticGroup, "OperationalTLVSettings"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/AdministratorTLVSetting
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_props[] = {
    {"Advertise", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_app_feature_vars"},
    {"Enabled", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_app_feature_vars"},
    {"Willing", RW, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_app_feature_vars"},
};
// ProtocolSelector, ProtocolID and PriorityBitMap are required, and OUI is optional. The bounds
// equal those of the ApplicationTLV instance properties under this group: 0..1, 0..99999, string
// 1..4 and string 1..8. A TLV added with values inside these ranges is therefore within the bounds
// of the instance that later shows it.
constexpr param_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_AddApplicationTLV_params[] = {
    {"ProtocolSelector", true, VAL_INTEGER, 0, 1, ""},
    {"ProtocolID", true, VAL_INTEGER, 0, 99999, ""},
    {"PriorityBitMap", true, VAL_STRING, 1, 4, ""},
    {"OUI", false, VAL_STRING, 1, 8, ""},
};
// InstanceNumber runs from 0 to 14, which is 15 distinct values. That is the same count as
// max_instances 15 on each ApplicationTLV entry in kNicGroups.
constexpr param_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_DeleteApplicationTLV_params[] = {
    {"InstanceNumber", true, VAL_INTEGER, 0, 14, ""},
};
// AddApplicationTLV and DeleteApplicationTLV each point at their own parameter table. These are
// the only actions in the application TLV branch; the peer and operational settings declare none.
constexpr action_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_actions[] = {
    {"AddApplicationTLV", "do_AddApplicationTLV", kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_AddApplicationTLV_params},
    {"DeleteApplicationTLV", "do_DeleteApplicationTLV", kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_DeleteApplicationTLV_params},
};
// The two actions come first, followed by the dynamic ApplicationTLV child. That child resolves to
// .../AdministratorTLVSetting/ApplicationTLV with max_instances 15. Its PriorityBitMap is the one
// RW property among the three ApplicationTLV variants. This group's kNicGroups entry also sets the
// refresh name group_AdministratorTLVSetting.
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_children[] = {
    {Action, "AddApplicationTLV"},
    {Action, "DeleteApplicationTLV"},
    {DynamicGroup, "ApplicationTLV"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/PeerTLVSetting
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_PeerTLVSetting_props[] = {
    {"Advertise", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_app_feature_vars"},
    {"Enabled", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_app_feature_vars"},
    {"Error", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_app_feature_vars"},
    {"Willing", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_app_feature_vars"},
};
// The peer setting has no actions, only the dynamic ApplicationTLV child. That child resolves to
// .../PeerTLVSetting/ApplicationTLV, whose four properties are all RO. The group's kNicGroups
// entry sets the refresh name group_PeerTLVSetting.
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_PeerTLVSetting_children[] = {
    {DynamicGroup, "ApplicationTLV"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/OperationalTLVSettings
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_OperationalTLVSettings_props[] = {
    {"Error", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_app_feature_vars"},
    {"OperationalMode", RO, VAL_LIST, "True", 4, 5, "True,False", "handle_app_feature_vars"},
    {"Synced", RO, VAL_LIST, "Yes", 2, 3, "Yes,No", "handle_app_feature_vars"},
};
// This is the last ApplicationTLV parent. The child resolves to
// .../OperationalTLVSettings/ApplicationTLV, which is all RO like the peer variant. This group's
// kNicGroups entry sets the refresh name group_OperationalTLVSettings, which makes it the fourth
// entry in the array with a refresh name.
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_OperationalTLVSettings_children[] = {
    {DynamicGroup, "ApplicationTLV"},
};

// Korvex/PortDiscoveryAndConfiguration/ChannelManagement/Channel[4]
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_Channel_props[] = {
    {"FunctionNumber", RO, VAL_INTEGER, "0", 0, 8, "", "handle_internal_property"},
    {"Type", RO, VAL_STRING, "NIC", 3, 5, "", "handle_internal_property"},
    {"vNICName", RO, VAL_STRING, "1", 1, 32, "", "handle_PortDiscoveryAndConfiguration_ChannelManagement_Channel_vNICName"},
    {"LogicalLinkState", RW, VAL_LIST, "Disabled", 7, 8, "Enabled,Disabled", "handle_LogicalLinkState"},
    {"MACAddress", RO, VAL_STRING, "00:00:00:00:00:00", 17, 17, "", "handle_internal_property"},
    {"LPVID", RW, VAL_INTEGER, "2", 2, 4094, "", "handle_LPVID"},
    {"OuterVLANID", RO, VAL_INTEGER, "0", 0, 4094, "", "handle_PortDiscoveryAndConfiguration_ChannelManagement_Channel_OuterVLANID"},
    {"MinBandWidth", RO, VAL_INTEGER, "0", 0, 100, "", "handle_MinBandWidth"},
    {"MaxBandWidth", RO, VAL_INTEGER, "0", 0, 100, "", "handle_MaxBandWidth"},
};
// Both parameters are required integers in 0..100, the same range as the Channel's RO MinBandWidth
// and MaxBandWidth properties. Their names are used exactly as written here. The table holds no
// rule that ties the minimum to the maximum; each value is bounded on its own.
constexpr param_desc kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_Channel_ConfigureQoS_params[] = {
    {"MinBandwdith", true, VAL_INTEGER, 0, 100, ""},
    {"MaxBandwdith", true, VAL_INTEGER, 0, 100, ""},
};
// The Channel group's one action is dispatched to do_ConfigureQoS. It is the only declared
// operation on a channel besides the RW LogicalLinkState and LPVID properties.
constexpr action_desc kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_Channel_actions[] = {
    {"ConfigureQoS", "do_ConfigureQoS", kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_Channel_ConfigureQoS_params},
};
// This lists ConfigureQoS by name. Channel has no subgroups, and its kNicGroups entry has
// max_instances 4.
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_Channel_children[] = {
    {Action, "ConfigureQoS"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/AdministratorPGSetting/PG[8]
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_PG_props[] = {
    {"Bandwidth", RO, VAL_INTEGER, "0", 0, 255, "", "handle_bwg_props"},
    {"PriorityMembership", RO, VAL_STRING, "0", 0, 7, "", "handle_bwg_props"},
};
// Both parameters are required. Their bounds copy the admin PG properties of the same names:
// PriorityMembership as a string of 0..7 and Bandwidth as 0..255. Those properties are RO, so this
// action is the declared way to change them. The parameters are listed in the reverse order of the
// properties, PriorityMembership first.
constexpr param_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_PG_ConfigurePGSettings_params[] = {
    {"PriorityMembership", true, VAL_STRING, 0, 7, ""},
    {"Bandwidth", true, VAL_INTEGER, 0, 255, ""},
};
// The admin PG is the only PG variant with actions; its one action is dispatched to
// do_ConfigurePGSettings.
constexpr action_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_PG_actions[] = {
    {"ConfigurePGSettings", "do_ConfigurePGSettings", kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_PG_ConfigurePGSettings_params},
};
// This lists ConfigurePGSettings by name. PG groups have no subgroups, so this is the deepest
// children table in the file.
constexpr child_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_PG_children[] = {
    {Action, "ConfigurePGSettings"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/PeerPGSetting/PG[8]
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_PeerPGSetting_PG_props[] = {
    {"Bandwidth", RO, VAL_INTEGER, "0", 0, 100, "", "handle_bwg_props"},
    {"PriorityMembership", RO, VAL_STRING, "0", 0, 7, "", "handle_bwg_props"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/OperationalPGSettings/PG[8]
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_OperationalPGSettings_PG_props[] = {
    {"Bandwidth", RO, VAL_INTEGER, "0", 0, 100, "", "handle_bwg_props"},
    {"PriorityMembership", RO, VAL_STRING, "0", 0, 7, "", "handle_bwg_props"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/AdministratorTLVSetting/ApplicationTLV[15]
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_ApplicationTLV_props[] = {
    {"OUI", RO, VAL_STRING, "0x001b21", 1, 8, "", "handle_apptlv_feature_vars"},
    {"PriorityBitMap", RW, VAL_STRING, "0", 1, 4, "", "handle_apptlv_feature_vars"},
    {"ProtocolID", RO, VAL_INTEGER, "0", 0, 99999, "", "handle_apptlv_feature_vars"},
    {"ProtocolSelector", RO, VAL_INTEGER, "0", 0, 1, "", "handle_apptlv_feature_vars"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/PeerTLVSetting/ApplicationTLV[15]
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_PeerTLVSetting_ApplicationTLV_props[] = {
    {"OUI", RO, VAL_STRING, "0x001b21", 1, 8, "", "handle_apptlv_feature_vars"},
    {"PriorityBitMap", RO, VAL_STRING, "0", 1, 4, "", "handle_apptlv_feature_vars"},
    {"ProtocolID", RO, VAL_INTEGER, "0", 0, 99999, "", "handle_apptlv_feature_vars"},
    {"ProtocolSelector", RO, VAL_INTEGER, "0", 0, 1, "", "handle_apptlv_feature_vars"},
};

// Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/OperationalTLVSettings/ApplicationTLV[15]
constexpr property_desc kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_OperationalTLVSettings_ApplicationTLV_props[] = {
    {"OUI", RO, VAL_STRING, "0x001b21", 1, 8, "", "handle_apptlv_feature_vars"},
    {"PriorityBitMap", RO, VAL_STRING, "0", 1, 4, "", "handle_apptlv_feature_vars"},
    {"ProtocolID", RO, VAL_INTEGER, "0", 0, 99999, "", "handle_apptlv_feature_vars"},
    {"ProtocolSelector", RO, VAL_INTEGER, "0", 0, 1, "", "handle_apptlv_feature_vars"},
};

} // namespace

// kNicGroups holds 52 group entries in total. In this array each parent path appears before its
// children's paths. Entries use designated initializers in declaration order. Members left out,
// such as refresh on most entries or actions and children where a group has none, take their
// default member initializers or are value-initialized. max_instances is 0 for every StaticGroup
// child and positive for every DynamicGroup child. `extern` is needed because a namespace-scope
// const would otherwise have internal linkage and be invisible to other translation units.
extern const group_desc kNicGroups[] = {
    {
        .path = "Korvex/FRUVPD",
        .description = "This group contains the FRU Vital Product Data (VPD). Because of ZOTA size limitations, this data is separated into segments designated by FRUVPDdata0 - FRUVPDdata8 properties.",
        .max_instances = 0,
        .properties = kKorvex_FRUVPD_props,
    },
    {
        .path = "Korvex/ChannelManagement",
        .description = "This group indicates channel management configuration details.",
        .max_instances = 0,
        .properties = kKorvex_ChannelManagement_props,
        .actions = kKorvex_ChannelManagement_actions,
        .children = kKorvex_ChannelManagement_children,
    },
    {
        .path = "Korvex/NICCIM",
        .description = "This group reflects the nic properties of the adapter.",
        .max_instances = 0,
        .properties = kKorvex_NICCIM_props,
    },
    {
        .path = "Korvex/Personality",
        .description = "This group reflects the personality of the adapter.",
        .max_instances = 0,
        .properties = kKorvex_Personality_props,
        .actions = kKorvex_Personality_actions,
        .children = kKorvex_Personality_children,
    },
    {
        .path = "Korvex/OEM",
        .description = "This group corresponds to the OEM.",
        .max_instances = 0,
        .properties = kKorvex_OEM_props,
    },
    {
        .path = "Korvex/NCSI",
        .description = "NCSI Group.",
        .max_instances = 0,
        .properties = kKorvex_NCSI_props,
        .children = kKorvex_NCSI_children,
    },
    {
        .path = "Korvex/ExtFATData",
        .description = "This group contains the Ovalink ARM firmware log entries. These entries are obtained by ZOTA during initialization and cached in ZOTA. OEMPLRetriveARMLog command, available in this group, has to be run to retrive the entries.",
        .max_instances = 0,
        .properties = kKorvex_ExtFATData_props,
        .actions = kKorvex_ExtFATData_actions,
        .children = kKorvex_ExtFATData_children,
    },
    {
        .path = "Korvex/EventLog",
        .description = "This group contains the Ovalink firmware event log entries and actions. These entries are obtained by ZOTA during initialization and cached in ZOTA. OEMPLRefreshEventLog command, available in this group, has to be run to refresh the entries.",
        .max_instances = 0,
        .actions = kKorvex_EventLog_actions,
        .children = kKorvex_EventLog_children,
    },
    {
        .path = "Korvex/FATData",
        .description = "FAT (Failure Analysis Tool) is used for the process of collecting and analyzing data to determine the cause of a Ovalink failure. If the Ovalink controller has a failure, SM-CLP can write the FAT data to a file. Information from the file can be sent to Technical Support for analysis. FAT data is stored in nonvolatile memory on the Ovalink controller.",
        .max_instances = 0,
        .properties = kKorvex_FATData_props,
        .actions = kKorvex_FATData_actions,
        .children = kKorvex_FATData_children,
    },
    {
        .path = "Korvex/Diagnostics",
        .description = "This group represents all the actions required to perform diagnostics on this HBA.",
        .max_instances = 0,
        .properties = kKorvex_Diagnostics_props,
        .actions = kKorvex_Diagnostics_actions,
        .children = kKorvex_Diagnostics_children,
    },
    {
        .path = "Korvex/NCSI/NCSIStaticConfiguration",
        .description = "The data shown here is read-only and updated once, during manufacturing and applicable for an out-of-box configuration.",
        .max_instances = 1,
        .properties = kKorvex_NCSI_NCSIStaticConfiguration_props,
    },
    {
        .path = "Korvex/NCSI/NCSIDynamicConfiguration",
        .description = "The out-of-box configuration data in the NCSIStatiConfiguration group may be overridden with the following user-settable data.",
        .max_instances = 1,
        .properties = kKorvex_NCSI_NCSIDynamicConfiguration_props,
    },
    {
        .path = "Korvex/ExtFATData/ExtFATModule",
        .description = "This group contains the Ovalink ARM fimrware FAT modules entries.",
        .max_instances = 64,
        .properties = kKorvex_ExtFATData_ExtFATModule_props,
        .children = kKorvex_ExtFATData_ExtFATModule_children,
    },
    {
        .path = "Korvex/ExtFATData/ExtFATModule/ExtFATMode",
        .description = "This group contains the Ovalink ARM fimrware FAT mode entries.",
        .max_instances = 2,
        .properties = kKorvex_ExtFATData_ExtFATModule_ExtFATMode_props,
    },
    {
        .path = "Korvex/EventLog/EventLogEntry",
        .description = "This group represents an event log entry from the Ovalink firmware. This entry is obtained by ZOTA during initialization and cached in ZOTA. OEMPLRefreshEventLog command, available in EventLog group, has to be run to refresh the entries.",
        .max_instances = 1024,
        .properties = kKorvex_EventLog_EventLogEntry_props,
    },
    {
        .path = "Korvex/NICPhysicalHBA",
        .description = "This group represents the Physical HBA group that contains the properties of the NIC interface for this domain of the Ovalink controller.",
        .max_instances = 32,
        .refresh = "group_NICPhysicalHBA",
        .properties = kKorvex_NICPhysicalHBA_props,
        .actions = kKorvex_NICPhysicalHBA_actions,
        .children = kKorvex_NICPhysicalHBA_children,
    },
    {
        .path = "Korvex/NICPhysicalHBA/VPD",
        .description = "This group contains the Vital Product Data (VPD), which provides information such as product model number, a unique serial number, product release level, installed features, and other standard or vendor specific details recorded on a Ovalink controller.",
        .max_instances = 0,
        .properties = kKorvex_NICPhysicalHBA_VPD_props,
    },
    {
        .path = "Korvex/NICPhysicalHBA/vNIC",
        .description = "This group contains the properties of this vNIC.",
        .max_instances = 0,
        .properties = kKorvex_NICPhysicalHBA_vNIC_props,
    },
    {
        .path = "Korvex/NICPhysicalHBA/NetworkBootConfiguration",
        .description = "This group contains the properties of Network Boot options.",
        .max_instances = 0,
        .properties = kKorvex_NICPhysicalHBA_NetworkBootConfiguration_props,
        .actions = kKorvex_NICPhysicalHBA_NetworkBootConfiguration_actions,
        .children = kKorvex_NICPhysicalHBA_NetworkBootConfiguration_children,
    },
    {
        .path = "Korvex/NICPhysicalHBA/CIM",
        .description = "This group contains the properties of this interface.",
        .max_instances = 0,
        .properties = kKorvex_NICPhysicalHBA_CIM_props,
    },
    {
        .path = "Korvex/NICPhysicalHBA/PCI",
        .description = "This group contains the PCI properties of the Ovalink controller.",
        .max_instances = 0,
        .properties = kKorvex_NICPhysicalHBA_PCI_props,
        .actions = kKorvex_NICPhysicalHBA_PCI_actions,
        .children = kKorvex_NICPhysicalHBA_PCI_children,
    },
    {
        .path = "Korvex/NICPhysicalHBA/Driver",
        .description = "This group corresponds to information about the iSCSI initiator driver.",
        .max_instances = 0,
        .properties = kKorvex_NICPhysicalHBA_Driver_props,
    },
    {
        .path = "Korvex/NICPhysicalHBA/NICLogicalHBA",
        .description = "This group specifies virtual functions of respective NICPhysicalHBA. This group and its properties are applicable only on hypervisors which support SR-IOV.",
        .max_instances = 32,
        .properties = kKorvex_NICPhysicalHBA_NICLogicalHBA_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration",
        .description = "This group allows per-port LLDP, DCBX, ICDSconfiguration and Beaconing.",
        .max_instances = 4,
        .properties = kKorvex_PortDiscoveryAndConfiguration_props,
        .actions = kKorvex_PortDiscoveryAndConfiguration_actions,
        .children = kKorvex_PortDiscoveryAndConfiguration_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/ChannelManagement",
        .description = "This group specifies available Multi-Channels and respective Channel properties.",
        .max_instances = 0,
        .children = kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/BaseT10G",
        .description = "This group describes when BaseT10G enabled on the adapter.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_BaseT10G_props,
        .actions = kKorvex_PortDiscoveryAndConfiguration_BaseT10G_actions,
        .children = kKorvex_PortDiscoveryAndConfiguration_BaseT10G_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/LLDP",
        .description = "This group describes the Link Layer Discovery Protocol that allows a network device to advertise it's identity and capabilities on the local network. To enable LLDP for DCBX, both the Tx and Rx state should be 'enabled'.",
        .max_instances = 0,
        .children = kKorvex_PortDiscoveryAndConfiguration_LLDP_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/LLDP/LocalConfiguration",
        .description = "This group contains the local configuration parameters.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_LLDP_LocalConfiguration_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/LLDP/PeerConfiguration",
        .description = "This group contains the peer configuration parameters.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_LLDP_PeerConfiguration_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/LLDP/LLDPStatistics",
        .description = "This group contains the LLDP statistics properties.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_LLDP_LLDPStatistics_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX",
        .description = "This group corresponds to the data center discovery and capability exchange protocol used by DCB devices to exchange configuration information with directly connected peers.",
        .max_instances = 0,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/DCBXPortVars",
        .description = "This group corresponds to the DCBX Port Variables.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_DCBXPortVars_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/DCBXStatistics",
        .description = "This group contains the DCBX statistics properties.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_DCBXStatistics_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PFC",
        .description = "This Priority Flow Control group provides no-drop packet delivery for certain classes while maintaining existing LAN behavior for other traffic classes on converged link.",
        .max_instances = 0,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_PFC_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PFC/AdministratorPFCSetting",
        .description = "This group corresponds to parameters set by the administrator. The setting applied may depend on values negotiated with the peer based on the settings of the willing, advertise and enabled flags.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_PFC_AdministratorPFCSetting_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PFC/PeerPFCSetting",
        .description = "This group corresponds to parameters sent by peer. The setting applied may depend on values negotiated with the administrator based on the settings of the willing, advertise and enabled flags.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_PFC_PeerPFCSetting_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PFC/OperationalPFCSettings",
        .description = "This group corresponds to the operational state of the Priority Group Settings.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_PFC_OperationalPFCSettings_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups",
        .description = "The Priority Groups provides configuration tables as well as a scheduling algorithm for managing bandwidth for various traffic classes on a converged link. Bandwidth is specified in percentages; the total is 100 percent. Up to 8 priority groups are supported in the DCBX protocol. The actual number of PGs depends on the traffic classes supported.",
        .max_instances = 0,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/AdministratorPGSetting",
        .description = "This group corresponds to parameters set by the administrator. The setting applied may be depend on values negotiated with the peer based on the settings of the willing, advertise and enabled flags.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_props,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/PeerPGSetting",
        .description = "This group corresponds to parameters sent by the peer. The setting applied may be depend on values negotiated with the HBA based on the settings of the willing, advertise and enabled flags.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_PeerPGSetting_props,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_PeerPGSetting_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/OperationalPGSettings",
        .description = "Operational state of the Priority Group Settings.",
        .max_instances = 0,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_OperationalPGSettings_props,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_OperationalPGSettings_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups",
        .description = "This group corresponds to the ApplicationTLV, which allows the DCB node to announce upper layer protocols and associated priority-map over DCB link. These ULPs may include L2, L3, or L4 protocols. A DCB node can advertise muliple ULPs using a single Application Protocol TLV.",
        .max_instances = 0,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/AdministratorTLVSetting",
        .description = "This group corresponds to parameters set by the administrator. The setting applied may depend on values negotiated with the peer based on the settings of the willing, advertise and enabled lags.",
        .max_instances = 0,
        .refresh = "group_AdministratorTLVSetting",
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_props,
        .actions = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_actions,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/PeerTLVSetting",
        .description = "Parameters sent by the peer. The setting applied may depend on values negotiated with the HBA based on the settings of the willing, advertise and enabled flags.",
        .max_instances = 0,
        .refresh = "group_PeerTLVSetting",
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_PeerTLVSetting_props,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_PeerTLVSetting_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/OperationalTLVSettings",
        .description = "Operational state of the Priority Group Settings.",
        .max_instances = 0,
        .refresh = "group_OperationalTLVSettings",
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_OperationalTLVSettings_props,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_OperationalTLVSettings_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/ChannelManagement/Channel",
        .description = "This group specifies Multi-Channels properties.",
        .max_instances = 4,
        .properties = kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_Channel_props,
        .actions = kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_Channel_actions,
        .children = kKorvex_PortDiscoveryAndConfiguration_ChannelManagement_Channel_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/AdministratorPGSetting/PG",
        .description = " The Priority Group provides configuration tables as well as a scheduling algorithm for managing bandwidth for various traffic classes on a converged link. Bandwidth is specified in percentages; the total is 100 percent. Up to 8 priority groups are supported in the DCBX protocol. The actual number of PGs depends on the traffic classes supported.",
        .max_instances = 8,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_PG_props,
        .actions = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_PG_actions,
        .children = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_AdministratorPGSetting_PG_children,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/PeerPGSetting/PG",
        .description = " The Priority Group provides configuration tables as well as a scheduling algorithm for managing bandwidth for various traffic classes on a converged link. Bandwidth is specified in percentages; the total is 100 percent. Up to 8 priority groups are supported in the DCBX protocol. The actual number of PGs depends on the traffic classes supported.",
        .max_instances = 8,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_PeerPGSetting_PG_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/PriorityGroups/OperationalPGSettings/PG",
        .description = " The Priority Group provides configuration tables as well as a scheduling algorithm for managing bandwidth for various traffic classes on a converged link. Bandwidth is specified in percentages; the total is 100 percent. Up to 8 priority groups are supported in the DCBX protocol. The actual number of PGs depends on the traffic classes supported.",
        .max_instances = 8,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_PriorityGroups_OperationalPGSettings_PG_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/AdministratorTLVSetting/ApplicationTLV",
        .description = "This group corresponds to the ApplicationTLV, which allows the DCB node to announce upper layer protocols and associated priority-map over DCB link. These ULPs may include L2, L3, or L4 protocols. A DCB node can advertise muliple ULPs using a single Application Protocol TLV.",
        .max_instances = 15,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_AdministratorTLVSetting_ApplicationTLV_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/PeerTLVSetting/ApplicationTLV",
        .description = "This group corresponds to the ApplicationTLV, which allows the DCB node to announce upper layer protocols and associated priority-map over DCB link. These ULPs may include L2, L3, or L4 protocols. A DCB node can advertise muliple ULPs using a single Application Protocol TLV.",
        .max_instances = 15,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_PeerTLVSetting_ApplicationTLV_props,
    },
    {
        .path = "Korvex/PortDiscoveryAndConfiguration/DCBX/ApplicationTLVGroups/OperationalTLVSettings/ApplicationTLV",
        .description = "This group corresponds to the ApplicationTLV, which allows the DCB node to announce upper layer protocols and associated priority-map over DCB link. These ULPs may include L2, L3, or L4 protocols. A DCB node can advertise muliple ULPs using a single Application Protocol TLV.",
        .max_instances = 15,
        .properties = kKorvex_PortDiscoveryAndConfiguration_DCBX_ApplicationTLVGroups_OperationalTLVSettings_ApplicationTLV_props,
    },
};
// std::size takes the element count from the array bound at compile time, so the count is 52 now
// and follows any added or removed group without manual editing. Publishing the count as its own
// symbol lets other translation units know the array's length, which a declaration of the array
// without a bound would not carry. As with the array, `extern` gives this const external linkage.
extern const std::size_t kNicGroupsCount = std::size(kNicGroups);

} // namespace zota::schema
