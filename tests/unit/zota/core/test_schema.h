// A small schema of the tests' own, built through the same descriptors and
// builder the real schema uses:
//
//   ROOT
//     Adapter[4]            refresh rebuilds its Targets; action AddTarget
//       Name, Port, Serial  (writable string, writable integer, read-only)
//       Settings            static; Mode (list "Auto,Manual"), Address (IPv4)
//       Target[128]         TargetName (writable), Portal (read-only), action Rename
//     Entry[5000]           instances for the new-tags limit
//     action AddEntries     creates N Entry groups
#pragma once

#include "zota/core/builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testschema {

extern const zota_group_desc kAdapter;
extern const zota_group_desc kTarget;
extern const zota_group_desc kEntry;
extern const zota_action kAddTarget;

// What the back-end start-up builds: `adapters` Adapter instances, each with
// `targets` targets (not action-created). Set before ZOTA_init.
void configure(std::uint32_t adapters, std::uint32_t targets);
// Registers the start-up/shutdown with the library; unregisters on reset().
void install();
void reset();

// The texts the last action handler received, slot by slot.
std::vector<std::string> last_action_params();
// The last text handed to the Port handler for a set.
std::string last_port_set();

// Tag of a child by name under a tag, or kNoTag.
std::uint32_t tag_of(std::uint32_t parent, const char* name, std::uint32_t filter = 0);

} // namespace testschema
