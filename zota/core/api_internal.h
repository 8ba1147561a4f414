// Shared by the files that implement the ZOTA_ entry points.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/core/property.h"
#include "zota/core/zota.h"

#include <cstdint>
#include <cstring>

// Is a client name or path text terminated within size bytes?
inline bool fits(const char* text, std::size_t size) {
    return text != nullptr && strnlen(text, size) < size;
}

// Does a child pass one of the kind filters 1..7? (0 matches nothing here.)
bool zota_filter_matches(const zota_node* child, std::uint32_t filter);

// The work of the ZOTA_ entry points of the same names (api_entry.cpp runs
// each through zota_api_call).
ZOTA_STATUS zota_api_exit();
ZOTA_STATUS zota_api_get_node_tag(uint32_t parent, const char* name, uint32_t* tag,
                                  uint32_t filter);
ZOTA_STATUS zota_api_get_node_name(uint32_t tag, char* name, uint32_t filter);
ZOTA_STATUS zota_api_get_parent_tag(uint32_t tag, uint32_t* parent);
ZOTA_STATUS zota_api_get_child_tags(uint32_t tag, uint32_t* tags, uint32_t* count, uint32_t filter);
ZOTA_STATUS zota_api_get_valid_instances(uint32_t group, const char* name, uint32_t* numbers,
                                         uint32_t* count);
ZOTA_STATUS zota_api_get_property_val(uint32_t group, uint32_t property, char* value,
                                      uint32_t length);
ZOTA_STATUS zota_api_set_property_val(uint32_t group, uint32_t property, const char* value,
                                      uint32_t length);
ZOTA_STATUS zota_api_get_node_description(uint32_t tag, uint8_t* record);
ZOTA_STATUS zota_api_get_valid_values(uint32_t property, char* values);
ZOTA_STATUS zota_api_get_param_info(uint32_t action, uint8_t* info);
ZOTA_STATUS zota_api_do_action(uint32_t group, uint32_t action, const char* params,
                               uint32_t* new_tags);
ZOTA_STATUS zota_api_refresh_group(uint32_t group);
ZOTA_STATUS zota_api_get_persistent_nodes(uint32_t* tags, uint32_t* count);
ZOTA_STATUS zota_api_get_persistence_info(uint32_t tag, uint8_t* info);
ZOTA_STATUS zota_api_get_change_count(uint64_t* count);
ZOTA_STATUS zota_api_get_node_serial(uint32_t tag, uint64_t* serial);
