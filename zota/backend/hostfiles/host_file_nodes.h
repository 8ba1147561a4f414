// The hierarchy side of the host files: names, options and instances as the
// file code needs them. Values are read from and written to the property
// caches directly: the option handlers themselves reload from the files, so
// going through them here would read a file to write the same file.
#pragma once

#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/core/hierarchy.h"

#include <string>
#include <string_view>
#include <vector>

namespace zota::files {

// A property's cached value; empty when the group has no such property.
std::string cached(zota_node* group, const char* property);
bool set_cached(zota_node* group, const char* property, std::string_view value);

// "Korvex%d", "iSCSIPhysicalHBA%d" and "LogicalHBA%d" of a logical HBA;
// false when the node is not under a port and an adapter.
bool hba_names(zota_node* lhba, HbaNames& out);

// The options of a login options group (TargetLoginOptions,
// InitiatorLoginOptions, SendTargetPortalLoginOptions) and its
// Authentication; false when the Authentication child is missing.
bool read_login_options(zota_node* options, LoginOptions& out);
bool write_login_options(zota_node* options, const LoginOptions& in);
// Loads options read from a saved line into the group (substitutions made
// first). A line holding a value outside an option's list is not applied at
// all: the log names the file, the line (where) and the value, and the group
// is marked with why, until options are stored for it again. That keeps a
// misspelt authentication method from logging in as if none were asked for.
bool apply_saved_options(zota_node* options, LoginOptions o, OptionSource source, const char* file,
                         const std::string& where);
// Why the group's saved line was not applied, or null when nothing is wrong.
const std::string* saved_options_fault(zota_node* options);
// The same as a property value shows it: empty when nothing is wrong; the
// whole text when it fits a value, else the file and the option without
// the line's place (a target name may take most of a value).
std::string saved_options_fault_value(zota_node* options);
// Options were stored for the group: whatever its line held is now replaced.
void clear_saved_options_fault(zota_node* options);

// A target given a saved line takes the options it was written with,
// unless its own saved line was refused: that stays marked, not quietly
// replaced. Null does nothing.
void inherit_options(zota_node* target, const LoginOptions& o);

// Index of a login option property by name (any case); false if none.
bool login_option_index(const char* property, LoginOption& out);
// The options group's current options with one of them (named by its
// property) set to value: what an option rewrite stores. 0, or status 6
// (recorded) for an unknown property or a null value.
std::uint32_t options_with(zota_node* options, const char* property, const char* value,
                           LoginOptions& out);

// The address and port of a target portal or SendTargets portal.
struct Portal {
    zota_node* node;
    std::string address;
    std::string port;
};
std::vector<Portal> target_portals(zota_node* target);
Portal send_target_portal(zota_node* stp);

} // namespace zota::files
