// The controller group Korvex itself.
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

// Korvex[16]
constexpr property_desc kKorvex_props[] = {
    {"ControllerStatus", RO, VAL_LIST, "Alive", 4, 5, "Alive,Dead", "handle_ControllerStatus"},
    {"Manufacturer", RO, VAL_STRING, "0", 1, 32, "", "handle_internal_property"},
    {"ModelNumber", RO, VAL_STRING, "1", 1, 32, "", "handle_internal_property"},
    {"Description", RO, VAL_STRING, "0", 1, 64, "", "handle_kx_controller_properties"},
    {"SerialNumber", RO, VAL_STRING, "1", 1, 32, "", "handle_internal_property"},
    {"Capabilities", RO, VAL_STRING, "Unknown", 1, 128, "", "handle_kx_controller_properties"},
    {"ActiveFirmwareVersion", RO, VAL_STRING, "5", 5, 32, "", "handle_kx_controller_properties"},
    {"FirmwareVersionOnFlash", RO, VAL_STRING, "5", 5, 32, "", "handle_kx_controller_properties"},
    {"BIOSVersion", RO, VAL_STRING, "5", 5, 32, "", "handle_kx_controller_properties"},
    {"BootCodeVersion", RO, VAL_STRING, "5", 5, 32, "", "handle_kx_controller_properties"},
    {"FirmwareStatus", RO, VAL_LIST, "Unknown", 6, 8, "Working,Degraded,Critical,Failed,Unknown", "handle_kx_controller_properties"},
    {"FCoEUniversalVersion", RO, VAL_STRING, "0", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"FCoEx86BIOSVersion", RO, VAL_STRING, "", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"FCoEEFIVersion", RO, VAL_STRING, "", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"FCoEFCODEVersion", RO, VAL_STRING, "0", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"UEFIBIOSVersion", RO, VAL_STRING, "", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"UEFINICVersion", RO, VAL_STRING, "0", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"UEFIFCODEVersion", RO, VAL_STRING, "0", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"UEFISCSIVersion", RO, VAL_STRING, "0", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"PHYFirmwareVersion", RO, VAL_STRING, "0", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"PHYConfigurationId", RO, VAL_STRING, "0", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"KorvexOnDieTemperature", RO, VAL_INTEGER, "45", 45, 125, "", "handle_kx_temperature"},
    {"IPLFileName", RO, VAL_STRING, "0", 0, 32, "", "handle_kx_controller_additional_properties"},
    {"PCIExpressLinkSpeed", RO, VAL_STRING, "0", 0, 5, "", "handle_PCIExpressLinkSpeed"},
    {"PCIExpressBusWidth", RO, VAL_STRING, "0", 0, 5, "", "handle_PCIExpressBusWidth"},
};
// RetrieveOvalinkCoreDump's parameters, which bind_action copies in this order into the action's
// parameter slots. For the list parameter, min 4 and max 9 equal the lengths of its shortest and
// longest values, "live" and "Test live". bind_action sets required to 1 for the file name and 0
// for the list.
constexpr param_desc kKorvex_RetrieveOvalinkCoreDump_params[] = {
    {"CoreDumpFileName", true, VAL_STRING, 3, 255, ""},
    {"CoreDumpString", false, VAL_LIST, 4, 9, "live,Dead,Test,Test live,Test Dead"},
};
// UpgradeFlashROM takes a single required string, bounded 3 to 255, so its bound param_count is 1.
constexpr param_desc kKorvex_UpgradeFlashROM_params[] = {
    {"KFPFileName", true, VAL_STRING, 3, 255, ""},
};
// The handler names are looked up by zota_find_action_handler when the schema is bound. A name
// that is not registered binds to the stub that logs the missing handler and fails with Not
// Implemented. EraseAllConfiguration passes {}, so its span is empty and its param_count is 0.
// Each entry's index here is also its index in the bound actions and action_descs.
constexpr action_desc kKorvex_actions[] = {
    {"RetrieveOvalinkCoreDump", "do_RetrieveOvalinkCoreDump", kKorvex_RetrieveOvalinkCoreDump_params},
    {"UpgradeFlashROM", "do_UpgradeFlashROM", kKorvex_UpgradeFlashROM_params},
    {"EraseAllConfiguration", "do_EraseAllConfiguration", {}},
};
// Bound child order: Korvex's properties first, then each StaticGroup found at Korvex/<name>, then
// the three actions matched by name against kKorvex_actions. The three DynamicGroup entries are
// skipped by link_children; their instances come from builders.
constexpr child_desc kKorvex_children[] = {
    {StaticGroup, "FRUVPD"},
    {StaticGroup, "ChannelManagement"},
    {StaticGroup, "NICCIM"},
    {StaticGroup, "Personality"},
    {StaticGroup, "OEM"},
    {StaticGroup, "NCSI"},
    {StaticGroup, "ExtFATData"},
    {StaticGroup, "EventLog"},
    {StaticGroup, "FATData"},
    {StaticGroup, "Diagnostics"},
    {Action, "RetrieveOvalinkCoreDump"},
    {Action, "UpgradeFlashROM"},
    {Action, "EraseAllConfiguration"},
    {DynamicGroup, "iSCSIPhysicalHBA"},
    {DynamicGroup, "NICPhysicalHBA"},
    {DynamicGroup, "PortDiscoveryAndConfiguration"},
};

} // namespace

// Defined outside the unnamed namespace and marked extern, so the const array gets external
// linkage for catalogue.cpp. Korvex has no ancestor, so its bitmap is one combination of (16 + 7)
// / 8 = 2 bytes. With no refresh name its refresh handler stays null, and its bound name is the
// whole path "Korvex".
extern const group_desc kAdapterGroups[] = {
    {
        .path = "Korvex",
        .description = "This group instance corresponds to a single Ovalink controller in this host.",
        .max_instances = 16,
        .properties = kKorvex_props,
        .actions = kKorvex_actions,
        .children = kKorvex_children,
    },
};
// std::size gives 1 here, and collect() pairs it with kAdapterGroups to form a span.
extern const std::size_t kAdapterGroupsCount = std::size(kAdapterGroups);

} // namespace zota::schema
