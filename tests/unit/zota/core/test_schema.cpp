/*
 * Defines the test schema's property, action and group descriptors together with the back-end
 * callbacks behind them. install registers startup and shutdown with the library, and startup then
 * builds the configured number of Adapters, each with its Targets, plus the root's AddEntries
 * action. Action handlers and the Port handler copy what they received into file-level state,
 * which tests read back through last_action_params and last_port_set. reset unregisters the
 * callbacks and clears that state. group_Adapter is the Adapter refresh hook; it deletes every
 * Target and builds them again.
 */
#include "tests/unit/zota/core/test_schema.h"

#include "zota/core/alloc.h"
#include "zota/core/backend.h"
#include "zota/core/zota.h"

#include <array>
#include <cstring>

namespace testschema {
namespace {

// Instance counts read by startup and group_Adapter; configure sets them and reset zeroes them.
std::uint32_t g_adapters = 0;
std::uint32_t g_targets = 0;
// One string per parameter slot of the most recent action only, since remember clears it first.
std::vector<std::string> g_params;
std::string g_port_set;

// 625 bytes are 5000 bits and 4 * 16 bytes are 4 × 128 bits, matching the instance limits given to
// kEntry, kAdapter and kTarget below.
std::array<std::uint8_t, 1> adapter_bitmaps;
std::array<std::uint8_t, 4 * 16> target_bitmaps;
std::array<std::uint8_t, 625> entry_bitmaps;

// A handler that reads node records on every call, as the back end's do:
// if it ever ran on a node being deleted, the sanitizer would see it.
std::uint32_t handle_portal(zota_node* property, char* buffer, std::uint32_t operation) {
    // Portal is read-only, so anything but a get returns 1 without touching the node.
    if (operation != ZOTA_PROP_GET) return 1;
    // A property's parent is its Target and the Target's parent its Adapter, so the cached value
    // becomes "<adapter name>/<target name>" before the generic handler serves the get.
    zota_node* target = property->parent;
    zota_node* adapter = target->parent;
    char a[kNameBytes], t[kNameBytes];
    zota_display_name(adapter, a, sizeof a);
    zota_display_name(target, t, sizeof t);
    SET_CACHE_PROP_VAL(property, "%s/%s", a, t);
    return handle_internal_property(property, buffer, operation);
}

std::uint32_t handle_port(zota_node* property, char* buffer, std::uint32_t operation) {
    // Records the text exactly as it reaches this handler, before handle_internal_property acts on
    // it.
    if (operation == ZOTA_PROP_SET) g_port_set = buffer;
    return handle_internal_property(property, buffer, operation);
}

// strnlen bounds each copy at kParamBytes, so a slot with no terminator is cut there rather than
// read past its end.
void remember(const zota_params& params) {
    g_params.clear();
    for (const auto& slot : params)
        g_params.emplace_back(slot, strnlen(slot, kParamBytes));
}

// The action and its parameters go to the builder with the new Target; a failed build returns 30,
// and a failed name set deletes the half-made Target and returns 1.
std::uint32_t do_AddTarget(zota_node* adapter, zota_node* action, zota_params& params) {
    remember(params);
    zota_node* t = zota_build_group(kTarget, adapter, adapter, action, &params);
    if (t == nullptr) return 30;
    // A target without its name is not the one asked for: none is added.
    if (internal_set_property(t, "TargetName", params[0]) != 0) {
        _delete_node(t);
        return 1;
    }
    return 0;
}

std::uint32_t do_Rename(zota_node* target, zota_node*, zota_params& params) {
    remember(params);
    return internal_set_property(target, "TargetName", params[0]);
}

// strtol reads Count in base 10, so a count of 0 or less builds nothing and returns 0. The
// allocation-failure counter is taken before the loop and compared after a failed build. For
// example, if three entries are built and the fourth fails for lack of memory, all three are
// deleted. If it fails for any other reason they stay. Both cases return 15.
std::uint32_t do_AddEntries(zota_node* root, zota_node*, zota_params& params) {
    remember(params);
    long n = std::strtol(params[0], nullptr, 10);
    const unsigned long failures = zota_alloc_failures_here();
    std::vector<zota_node*> added;
    for (long i = 0; i < n; ++i) {
        zota_node* entry = zota_build_group(kEntry, root, nullptr, nullptr, nullptr);
        if (entry == nullptr) {
            // Past the new-tags list's room the entries built stay; when
            // memory ran out, none does.
            if (zota_alloc_failures_here() != failures)
                for (zota_node* e : added)
                    _delete_node(e);
            return 15;
        }
        added.push_back(entry);
    }
    return 0;
}

// The first Target is deleted until none is left; a refused delete returns 4 with the remaining
// Targets still in place, and a failed rebuild returns 15 keeping those already built.
std::uint32_t group_Adapter(zota_node* adapter) {
    // Throws every target away and builds them again, as a refresh does when
    // the firmware's list changes.
    while (zota_node* t = get_first_instance(adapter, "Target"))
        if (delete_node(t) != 0) return 4;
    for (std::uint32_t i = 0; i < g_targets; ++i)
        if (zota_build_group(kTarget, adapter, nullptr, nullptr, nullptr) == nullptr) return 15;
    return 0;
}

// Fields in order: name, help text, access flags, value type, min, max, default text, choices,
// handler.
constexpr zota_property_desc kName = {
    "Name", "Adapter name.", PROP_WRITABLE, VAL_STRING, 1, 20, "kx", "", handle_internal_property};
constexpr zota_property_desc kPort = {"Port", "Port.", PROP_WRITABLE, VAL_INTEGER, 1024, 65535,
                                      "3260", "",      handle_port};
constexpr zota_property_desc kSerial = {
    "Serial", "Serial number.",        PROP_READONLY, VAL_STRING, 0, 32, "SN1",
    "",       handle_internal_property};
// For a list, min and max are the shortest and longest choice lengths: "Auto" has 4 characters and
// "Manual" has 6.
constexpr zota_property_desc kMode = {
    "Mode", "Mode.",       PROP_WRITABLE,           VAL_LIST, 4, 6,
    "Auto", "Auto,Manual", handle_internal_property};
constexpr zota_property_desc kAddress = {"Address",  "Address.", PROP_WRITABLE,
                                         VAL_IPADDR, 0,          0,
                                         "10.0.0.1", "",         handle_internal_property};
// No handler, so this property exercises the path where the library keeps the value itself.
constexpr zota_property_desc kNoHandler = {
    "Stored", "Stored only.", PROP_WRITABLE, VAL_STRING, 0, 10, "kept", "", nullptr};
// Unlike the AddTarget parameter, whose min is 1, this property allows an empty name.
constexpr zota_property_desc kTargetName = {
    "TargetName", "Target name.",          PROP_WRITABLE, VAL_STRING, 0, 223, "",
    "",           handle_internal_property};
constexpr zota_property_desc kPortal = {
    "Portal", "Where it is.", PROP_READONLY, VAL_STRING, 0, 64, "", "", handle_portal};
// Flags combine bitwise: the property is writable and hidden at once.
constexpr zota_property_desc kHidden = {"Hidden",   "Hidden.", PROP_WRITABLE | PROP_HIDDEN,
                                        VAL_STRING, 0,         10,
                                        "",         "",        handle_internal_property};

} // namespace

// Declared in the header, so tests can reach it by name.
const zota_action kAddTarget = {
    .handler = do_AddTarget,
    .global = 0,
    .param_count = 2,
    .params = {{.required = 1,
                .name = "TargetName",
                .description = "iSCSI name.",
                .value_type = VAL_STRING,
                .valid_values = "",
                .min = 1,
                .max = 223},
               {.required = 0,
                .name = "Port",
                .description = "TCP port.",
                .value_type = VAL_INTEGER,
                .valid_values = "",
                .min = 1024,
                .max = 65535}},
};

namespace {

const zota_action kRename = {
    .handler = do_Rename,
    .global = 0,
    .param_count = 1,
    .params = {{.required = 1,
                .name = "NewName",
                .description = "New name.",
                .value_type = VAL_STRING,
                .valid_values = "",
                .min = 0,
                .max = 223}},
};
const zota_action kAddEntriesAction = {
    .handler = do_AddEntries,
    .global = 0,
    .param_count = 1,
    .params = {{.required = 1,
                .name = "Count",
                .description = "How many.",
                .value_type = VAL_INTEGER,
                .valid_values = "",
                .min = 0,
                .max = 5000}},
};
// Listed as the Adapter's NotThere action, but it has no handler and takes no parameters.
const zota_action kNotThere = {.handler = nullptr, .global = 0, .param_count = 0, .params = {}};

constexpr zota_action_desc kAddTargetDesc = {"AddTarget", "Adds a target.", &kAddTarget};
constexpr zota_action_desc kRenameDesc = {"Rename", "Renames.", &kRename};
constexpr zota_action_desc kAddEntriesDesc = {"AddEntries", "Adds entries.", &kAddEntriesAction};
constexpr zota_action_desc kNotThereDesc = {"NotThere", "No handler.", &kNotThere};

// Each child entry sets exactly one of property, group or action.
const zota_child_desc kSettingsChildren[] = {{.property = &kMode}, {.property = &kAddress}};
// An instance count of 0, no bitmap and no refresh hook.
const zota_group_desc kSettings = {"Settings", "Settings.", 0, {}, nullptr, kSettingsChildren};

const zota_child_desc kAdapterChildren[] = {
    {.property = &kName},       {.property = &kPort},  {.property = &kSerial},
    {.property = &kNoHandler},  {.group = &kSettings}, {.action = &kAddTargetDesc},
    {.action = &kNotThereDesc},
};
const zota_child_desc kTargetChildren[] = {{.property = &kTargetName},
                                           {.property = &kPortal},
                                           {.property = &kHidden},
                                           {.action = &kRenameDesc}};

// Any failure returns 1 at once, leaving whatever was already built under the root.
std::uint32_t startup() {
    zota_node* root = hm_get_root("");
    if (zota_add_action(root, kAddEntriesDesc) == nullptr) return 1;
    for (std::uint32_t a = 0; a < g_adapters; ++a) {
        zota_node* adapter = zota_build_group(kAdapter, root, nullptr, nullptr, nullptr);
        if (adapter == nullptr) return 1;
        for (std::uint32_t t = 0; t < g_targets; ++t)
            if (zota_build_group(kTarget, adapter, nullptr, nullptr, nullptr) == nullptr) return 1;
    }
    return 0;
}

void shutdown() {}

} // namespace

// Four instances at most, with group_Adapter as the refresh hook.
const zota_group_desc kAdapter = {"Adapter",       "An adapter.", 4,
                                  adapter_bitmaps, group_Adapter, kAdapterChildren};
const zota_group_desc kTarget = {"Target",       "A target.", 128,
                                 target_bitmaps, nullptr,     kTargetChildren};
// Entry groups carry no children; they only count against the instance limit.
const zota_group_desc kEntry = {"Entry", "An entry.", 5000, entry_bitmaps, nullptr, {}};

void configure(std::uint32_t adapters, std::uint32_t targets) {
    g_adapters = adapters;
    g_targets = targets;
}
void install() {
    zota_register_backend_startup(startup, shutdown);
}
// Passing null callbacks unregisters the back end, so a later init builds no schema.
void reset() {
    zota_register_backend_startup(nullptr, nullptr);
    g_adapters = g_targets = 0;
    g_params.clear();
    g_port_set.clear();
}
std::vector<std::string> last_action_params() {
    return g_params;
}
std::string last_port_set() {
    return g_port_set;
}

// kNoTag is returned whenever the lookup reports a nonzero status, whatever it left in tag.
std::uint32_t tag_of(std::uint32_t parent, const char* name, std::uint32_t filter) {
    std::uint32_t tag = kNoTag;
    return ZOTA_get_node_tag(parent, name, &tag, filter) == 0 ? tag : kNoTag;
}

} // namespace testschema
