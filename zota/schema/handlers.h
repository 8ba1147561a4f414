// Back-end handlers, registered by the names the catalogue uses.
//
// The back end registers its functions before the library opens. A name that
// nobody registered is bound to a handler that fails honestly: status 3
// ("Not Implemented") and a log line naming the missing handler.
#pragma once

#include "zota/core/builder.h"
#include "zota/core/property.h"

#include <span>
#include <string_view>

void zota_register_property_handler(std::string_view name, zota_prop_handler fn);
void zota_register_action_handler(std::string_view name, zota_action_handler fn);
void zota_register_refresh_handler(std::string_view name, zota_refresh_handler fn);

// A family's handlers as one table of names and functions.
struct zota_named_property {
    const char* name;
    zota_prop_handler fn;
};
struct zota_named_action {
    const char* name;
    zota_action_handler fn;
};
void zota_register_property_handlers(std::span<const zota_named_property> table);
void zota_register_action_handlers(std::span<const zota_named_action> table);

// Look-ups; null when nothing is registered under the name.
zota_prop_handler zota_find_property_handler(std::string_view name);
zota_action_handler zota_find_action_handler(std::string_view name);
zota_refresh_handler zota_find_refresh_handler(std::string_view name);

// Forgets every registration but the library's own (tests).
void zota_clear_registered_handlers();
