// Properties and actions: the leaves of the hierarchy, their handlers, the
// value cache and the small by-name operations the back end works with.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/core/node.h"
#include "zota/core/validate.h"

#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t PROP_READONLY = 0x1;
inline constexpr std::uint32_t PROP_WRITABLE = 0x2;
inline constexpr std::uint32_t PROP_HIDDEN = 0x8; // left out by child filter 7

inline constexpr std::uint32_t ZOTA_PROP_GET = 0;
inline constexpr std::uint32_t ZOTA_PROP_SET = 1;

// The handler of values that live only in the library.
std::uint32_t handle_internal_property(zota_node* property, char* buffer, std::uint32_t operation);
// The handler of ROOT's ZOTADebugLevel: the library's debug level as text.
std::uint32_t handle_ZOTADebugLevel(zota_node* property, char* buffer, std::uint32_t operation);

// Secrets (CHAP secrets: names holding "Secret", any case) are shown to
// clients masked; the back end and the save format keep them whole.
bool zota_is_secret_name(const char* name);
inline constexpr const char* kZotaSecretMask = "********";

// By-name access for the back end; the caller holds the library lock.
std::uint32_t internal_get_property(zota_node* group, const char* name, char* buffer);
std::uint32_t internal_set_property(zota_node* group, const char* name, const char* value);
int SET_CACHE_PROP_VAL(zota_node* property, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int set_prop_val(zota_node* group, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
const zota_param* zota_internal_get_param(const zota_node* action, const char* name);

// Comma-separated lists. Mode 1 compares ignoring case, mode 0 exactly.
const char* zota_internal_list_search(const char* list, const char* item, int mode);
std::uint32_t zota_internal_list_add(char* list, const char* item, int mode);
std::uint32_t zota_internal_list_del(char* list, const char* item, int mode);

// The routing of a client read and write, after the caller's checks, with
// the library lock held. A link is followed to its property. The write
// checks read-only, validates and hands the handler the canonical text;
// failures record their message as the last status.
std::uint32_t zota_read_property(zota_node* property, char* buffer);
std::uint32_t zota_write_property(zota_node* property, const char* value);
