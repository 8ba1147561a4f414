// Each back-end area registers its handlers by their catalogue names;
// zota_backend_install calls every one of these. Also the one step every
// read handler ends with.
#pragma once

#include "zota/core/property.h"

#include <cstdio>
#include <string_view>

void zota_register_controller_handlers();
void zota_register_port_fact_handlers();
void zota_register_tcpip_handlers();
// The least honest answer under every catalogue name nothing else
// registered; a later real registration replaces it.
void zota_register_default_handlers();
// Whether the name is answered by one of those defaults.
bool zota_is_default_handler(std::string_view name);
// Firmware update, diagnostics and core dump.
void zota_register_maint_handlers();

// Hands a property's cached text (what the handler just refreshed) to the
// caller's 256-byte buffer.
inline void copy_cached(zota_node* property, char* buffer) {
    const zota_property* p = zota_property_of(property);
    if (buffer != nullptr) std::snprintf(buffer, kValueBytes, "%s", p ? p->value() : "");
}
