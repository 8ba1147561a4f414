// The ZOTA_ entry points that take the library lock: each runs its work
// (api_tree.cpp, api_values.cpp) through zota_api_call, so that no exception
// reaches the client and a call that ran out of memory says so. ZOTA_init
// is defined where the back end is put in place (backend.h).
#include "zota/core/api_call.h"
#include "zota/core/api_internal.h"
#include "zota/core/zota.h"

// The lambdas capture the arguments by reference and run inside zota_api_call. That call turns
// std::bad_alloc into a failed call, and turns a failure that follows an allocation failure on
// this thread into the out-of-memory status. An exit with no client open still answers success.
extern "C" ZOTA_STATUS ZOTA_exit(void) {
    return zota_api_call([&] { return zota_api_exit(); });
}

// Each entry point is a plain wrapper: its argument checks, lock and last status are all set by
// its zota_api_ function.
extern "C" ZOTA_STATUS ZOTA_get_node_tag(uint32_t parent, const char* name, uint32_t* tag,
                                         uint32_t filter) {
    return zota_api_call([&] { return zota_api_get_node_tag(parent, name, tag, filter); });
}

extern "C" ZOTA_STATUS ZOTA_get_node_name(uint32_t tag, char* name, uint32_t filter) {
    return zota_api_call([&] { return zota_api_get_node_name(tag, name, filter); });
}

extern "C" ZOTA_STATUS ZOTA_get_parent_tag(uint32_t tag, uint32_t* parent) {
    return zota_api_call([&] { return zota_api_get_parent_tag(tag, parent); });
}

// On entry, count holds the room in tags; on return it holds the total found. When the total is
// larger, only the first entries are written and the array-too-small status is returned.
extern "C" ZOTA_STATUS ZOTA_get_child_tags(uint32_t tag, uint32_t* tags, uint32_t* count,
                                           uint32_t filter) {
    return zota_api_call([&] { return zota_api_get_child_tags(tag, tags, count, filter); });
}

// Uses the same count protocol as ZOTA_get_child_tags: the total is reported even when numbers is
// too small.
extern "C" ZOTA_STATUS ZOTA_get_valid_instances(uint32_t group, const char* name, uint32_t* numbers,
                                                uint32_t* count) {
    return zota_api_call([&] { return zota_api_get_valid_instances(group, name, numbers, count); });
}

extern "C" ZOTA_STATUS ZOTA_get_property_val(uint32_t group, uint32_t property, char* value,
                                             uint32_t length) {
    return zota_api_call([&] { return zota_api_get_property_val(group, property, value, length); });
}

extern "C" ZOTA_STATUS ZOTA_set_property_val(uint32_t group, uint32_t property, const char* value,
                                             uint32_t length) {
    return zota_api_call([&] { return zota_api_set_property_val(group, property, value, length); });
}

extern "C" ZOTA_STATUS ZOTA_get_node_description(uint32_t tag, uint8_t* record) {
    return zota_api_call([&] { return zota_api_get_node_description(tag, record); });
}

extern "C" ZOTA_STATUS ZOTA_get_valid_values(uint32_t property, char* values) {
    return zota_api_call([&] { return zota_api_get_valid_values(property, values); });
}

extern "C" ZOTA_STATUS ZOTA_get_param_info(uint32_t action, uint8_t* info) {
    return zota_api_call([&] { return zota_api_get_param_info(action, info); });
}

// Both the action's own status and an out-of-memory result from zota_api_call reach the client
// from here.
extern "C" ZOTA_STATUS ZOTA_do_action(uint32_t group, uint32_t action, const char* params,
                                      uint32_t* new_tags) {
    return zota_api_call([&] { return zota_api_do_action(group, action, params, new_tags); });
}

extern "C" ZOTA_STATUS ZOTA_refresh_group(uint32_t group) {
    return zota_api_call([&] { return zota_api_refresh_group(group); });
}

// Unlike the child and instance lists, count is written only on success; when tags is too small it
// keeps the room the client passed.
extern "C" ZOTA_STATUS ZOTA_get_persistent_nodes(uint32_t* tags, uint32_t* count) {
    return zota_api_call([&] { return zota_api_get_persistent_nodes(tags, count); });
}

extern "C" ZOTA_STATUS ZOTA_get_persistence_info(uint32_t tag, uint8_t* info) {
    return zota_api_call([&] { return zota_api_get_persistence_info(tag, info); });
}

// Reading the count goes through the entry guard, so a pending rebuild is applied first.
extern "C" ZOTA_STATUS ZOTA_get_change_count(uint64_t* count) {
    return zota_api_call([&] { return zota_api_get_change_count(count); });
}

extern "C" ZOTA_STATUS ZOTA_get_node_serial(uint32_t tag, uint64_t* serial) {
    return zota_api_call([&] { return zota_api_get_node_serial(tag, serial); });
}
