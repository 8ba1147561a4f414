// The three families of configurable login options: a target's, an
// initiator's (its logical HBA's) and a SendTargets portal's. Each keeps its
// options in its own host file; these route a load or a store to it.
#pragma once

#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/core/hierarchy.h"

#include <cstdint>

namespace zota::login {

enum class Family : std::uint8_t { Target, Initiator, SendTargetPortal };

struct OptionsFamily {
    Family kind = Family::Target;
    zota_node* owner = nullptr;   // the Target, LogicalHBA or SendTargetPortal
    zota_node* options = nullptr; // its login options group
    zota_node* authentication = nullptr;
};

// The family of a login options group; false for any other node or one
// without its Authentication.
bool family_of(zota_node* options, OptionsFamily& out);
// Loads the family's options from its file into the nodes.
std::uint32_t reload(const OptionsFamily& f);
// Stores one option, or all of them in one rewrite.
std::uint32_t store_one(const OptionsFamily& f, const char* property, const char* value);
std::uint32_t store_all(const OptionsFamily& f, const zota::files::LoginOptions& o);

} // namespace zota::login
