// Shared by the files that implement the ZOTA_ entry points.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/core/property.h"

#include <cstdint>
#include <cstring>

// Is a client name or path text terminated within size bytes?
inline bool fits(const char* text, std::size_t size) {
    return text != nullptr && strnlen(text, size) < size;
}

// Does a child pass one of the kind filters 1..7? (0 matches nothing here.)
bool zota_filter_matches(const zota_node* child, std::uint32_t filter);
