// Properties and actions: the leaves of the hierarchy, their handlers, the
// value cache and the small by-name operations the back end works with.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/core/validate.h"

#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t PROP_READONLY = 0x1;
inline constexpr std::uint32_t PROP_WRITABLE = 0x2;
inline constexpr std::uint32_t PROP_HIDDEN = 0x8; // left out by child filter 7

inline constexpr std::uint32_t ZOTA_PROP_GET = 0;
inline constexpr std::uint32_t ZOTA_PROP_SET = 1;

inline constexpr std::size_t kDescriptionBytes = 1698;

// A property handler reads (operation 0) into or applies (operation 1) the
// 256-byte buffer and returns a status; on failure it has recorded a message.
using zota_prop_handler = std::uint32_t (*)(zota_node* property, char* buffer,
                                            std::uint32_t operation);

// An action handler runs on its group (links resolved) with the six
// parameter slots, every slot not given cleared to zeros.
using zota_action_handler = std::uint32_t (*)(zota_node* group, zota_node* action,
                                              zota_params& params);

// What the schema says of a property, once for every instance of it.
struct zota_property_desc {
    const char* name;
    const char* description;
    std::uint32_t flags; // PROP_READONLY or PROP_WRITABLE
    std::int8_t value_type;
    std::int32_t min;
    std::int32_t max;
    const char* default_value;
    const char* valid_values; // lists only
    zota_prop_handler handler;
};

// Values this short live in the property record itself; longer ones get a
// block of their own at their length.
inline constexpr std::size_t kInlineValueBytes = 24;

// A property instance: the schema's descriptor, shared by every instance (the
// handler, flags, type, range and valid values are read from it), and the
// value. The descriptor outlives every node built from it.
struct zota_property {
    const zota_property_desc* desc;
    // The value, NUL-terminated, at most kValueBytes - 1 characters; never
    // null. Read it here; change it only through zota_store_value.
    const char* value;
    char inline_value[kInlineValueBytes];
};

struct zota_param {
    std::uint8_t required;
    char name[kNameBytes];
    char description[kDescriptionBytes];
    std::int8_t value_type;
    char valid_values[kValueBytes];
    std::int32_t min;
    std::int32_t max;
};

// One static descriptor per action, shared by every group that carries it.
struct zota_action {
    zota_action_handler handler;
    std::uint8_t global;
    std::uint32_t param_count;
    zota_param params[kParamCount];
};

zota_property* zota_property_of(const zota_node* node);   // null unless a property
const zota_action* zota_action_of(const zota_node* node); // null unless an action

// Sets up a property record for desc with its default value; false (and
// nothing held) when memory runs out.
bool zota_init_property(zota_property* p, const zota_property_desc& desc);
// Replaces the value with text cut to kValueBytes - 1 characters. False when
// memory runs out; the old value then stays.
bool zota_store_value(zota_property* p, std::string_view text);
// Lets go of the value's block, if it has one.
void zota_release_value(zota_property* p);
// The descriptor's valid values, "" when it has none.
const char* zota_valid_values(const zota_property* p);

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
