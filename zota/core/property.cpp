/*
 * Reads and writes property values, gives the back end access by name, and edits comma-separated
 * lists. Client reads and writes follow a link to its property first. The request then goes to the
 * property's handler, or to the cached value when there is no handler. Only client writes check
 * read-only and validate into canonical text before the handler sees it. The by-name setters and
 * the cache formatters store without those checks. Every value copy stops at kValueBytes - 1
 * characters plus a NUL.
 */
#include "zota/core/property.h"

#include "zota/core/alloc.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace {

// The output must hold kValueBytes; a longer input is cut at kValueBytes - 1 characters.
void copy_value(char* out, const char* in) {
    std::size_t n = strnlen(in, kValueBytes - 1);
    std::memcpy(out, in, n);
    out[n] = '\0';
}

// Resolving the link means a name that is a link reaches the target property.
zota_node* find_property(zota_node* group, const char* name) {
    return zota_resolve_link(internal_get_node(group, name, NODE_PROPERTY));
}

// The size check comes first, so "ab" never matches "abc" even though the compared prefix is
// equal.
bool items_equal(std::string_view a, std::string_view b, int mode) {
    if (a.size() != b.size()) return false;
    return mode == 1 ? ::strncasecmp(a.data(), b.data(), a.size()) == 0
                     : std::memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// GET copies the cached value; SET stores the buffer's text, cut at kValueBytes - 1 characters.
// Returns 0 on success, 1 otherwise.
std::uint32_t handle_internal_property(zota_node* property, char* buffer, std::uint32_t operation) {
    zota_property* p = zota_property_of(property);
    if (p == nullptr || buffer == nullptr) return 1;
    if (operation == ZOTA_PROP_GET) {
        copy_value(buffer, p->value());
        return 0;
    }
    return zota_store_value(p, {buffer, strnlen(buffer, kValueBytes - 1)}) ? 0 : 1;
}

std::uint32_t zota_read_property(zota_node* property, char* buffer) {
    zota_node* target = zota_resolve_link(property);
    zota_property* p = zota_property_of(target);
    if (p == nullptr || buffer == nullptr) return 1;
    // Without a handler, the cached value is the property's value.
    if (p->desc->handler == nullptr) {
        copy_value(buffer, p->value());
        return 0;
    }
    std::uint32_t status = p->desc->handler(target, buffer, ZOTA_PROP_GET);
    buffer[kValueBytes - 1] = '\0'; // whatever the handler did, hand back a string
    return status;
}

std::uint32_t zota_write_property(zota_node* property, const char* value) {
    zota_node* target = zota_resolve_link(property);
    zota_property* p = zota_property_of(target);
    if (p == nullptr || value == nullptr) return 1;
    const zota_property_desc& d = *p->desc;
    // Read-only is refused before validation, so a read-only property reports that error even for
    // an invalid value.
    if (d.flags & PROP_READONLY) return fail_because(ZOTA_READ_ONLY_PROPERTY, "Read only property");
    char canonical[kValueBytes] = {};
    std::uint32_t v =
        zota_validate_canonical(value, zota_valid_values(p), d.value_type, d.min, d.max, canonical);
    if (v != ZOTA_VALID) {
        char msg[128];
        if (v == ZOTA_BAD_LENGTH)
            std::snprintf(msg, sizeof msg, "Number of characters should be from %d to %d.", d.min,
                          d.max);
        else if (v == ZOTA_OUT_OF_RANGE)
            std::snprintf(msg, sizeof msg, "Value out of range. Valid range is from %d to %d.",
                          d.min, d.max);
        else
            std::snprintf(msg, sizeof msg, "Invalid value.");
        return fail_because(v, msg);
    }
    // Checked after validation, so an invalid value is reported as invalid rather than as not
    // implemented.
    if (d.handler == nullptr) return fail_with(ZOTA_NOT_IMPLEMENTED);
    return d.handler(target, canonical, ZOTA_PROP_SET);
}

std::uint32_t internal_get_property(zota_node* group, const char* name, char* buffer) {
    zota_node* prop = find_property(group, name);
    if (prop == nullptr || buffer == nullptr) return 1;
    return zota_read_property(prop, buffer);
}

std::uint32_t internal_set_property(zota_node* group, const char* name, const char* value) {
    zota_node* prop = find_property(group, name);
    zota_property* p = zota_property_of(prop);
    if (p == nullptr || value == nullptr) return 1;
    // Unlike zota_write_property, this skips the read-only check and validation, and returns the
    // status without recording a message.
    if (p->desc->handler == nullptr) return ZOTA_NOT_IMPLEMENTED;
    // The handler owns a full value buffer, whatever the caller passed.
    char buffer[kValueBytes];
    copy_value(buffer, value);
    return p->desc->handler(prop, buffer, ZOTA_PROP_SET);
}

namespace {

// As vsnprintf into a value buffer: the length the whole text would have,
// or -1 (also when memory for the value runs out).
int format_into(zota_property* p, const char* format, va_list args) {
    if (p == nullptr || format == nullptr) return -1;
    char text[kValueBytes];
    // n is the full length the text would have, so a caller can compare it against kValueBytes to
    // tell that the stored value was cut.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return n;
    return zota_store_value(p, {text, strnlen(text, kValueBytes - 1)}) ? n : -1;
}

} // namespace

// Writes the formatted text straight into the cache; the property's handler is not called.
int SET_CACHE_PROP_VAL(zota_node* property, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = format_into(zota_property_of(property), format, args);
    va_end(args);
    return n;
}

// Returns -1 when no property of that name exists under the group.
int set_prop_val(zota_node* group, const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = format_into(zota_property_of(find_property(group, name)), format, args);
    va_end(args);
    return n;
}

const zota_param* zota_internal_get_param(const zota_node* action, const char* name) {
    const zota_action* a = zota_action_of(action);
    if (a == nullptr || name == nullptr) return nullptr;
    // Bounded by kParamCount as well as param_count. Names match ignoring case, and the first
    // match wins.
    for (std::uint32_t i = 0; i < a->param_count && i < kParamCount; ++i)
        if (::strcasecmp(a->params[i].name, name) == 0) return &a->params[i];
    return nullptr;
}

// Returns a pointer into list at the start of the matching item. For example, "a,B,c" with item
// "b" in mode 1 gives the pointer to "B".
const char* zota_internal_list_search(const char* list, const char* item, int mode) {
    if (list == nullptr || item == nullptr || (mode != 0 && mode != 1)) return nullptr;
    std::string_view want(item);
    const char* p = list;
    while (true) {
        const char* comma = std::strchr(p, ',');
        std::size_t len = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        if (items_equal({p, len}, want, mode)) return p;
        if (comma == nullptr) return nullptr;
        p = comma + 1;
    }
}

std::uint32_t zota_internal_list_add(char* list, const char* item, int mode) {
    // An item already present under the same mode is refused with 1, so the list never holds
    // duplicates.
    if (list == nullptr || item == nullptr || zota_internal_list_search(list, item, mode)) return 1;
    std::size_t len = strnlen(list, kValueBytes);
    if (len > 254) return 1;
    // The count includes a separating comma when the list is not empty. For example, "a,b" (length
    // 3) plus "cd" needs 3 more bytes and gives "a,b,cd".
    std::size_t add = std::strlen(item) + (len ? 1 : 0);
    // A half-appended item would read back as a different value: refuse it.
    if (len + add > kValueBytes - 1) return 1;
    if (len) list[len++] = ',';
    std::memcpy(list + len, item, std::strlen(item) + 1);
    return 0;
}

std::uint32_t zota_internal_list_del(char* list, const char* item, int mode) {
    if (list == nullptr || item == nullptr) return 1;
    const char* found = zota_internal_list_search(list, item, mode);
    if (found == nullptr) return 1;
    char* at = list + (found - list);
    char* end = at + std::strlen(item);
    // For "a,b,c": deleting "a" moves "b,c" to the front, and deleting "b" moves ",c" over ",b" to
    // give "a,c". Deleting "c" moves the NUL over ",c" to give "a,b".
    if (at == list) {
        if (*end == ',')
            std::memmove(list, end + 1, std::strlen(end + 1) + 1); // first: item and comma after
        else
            list[0] = '\0'; // the only item
    } else {
        std::memmove(at - 1, end, std::strlen(end) + 1); // comma before and item
    }
    return 0;
}

// Matches "secret" anywhere in the name, ignoring case, so "TargetSecret" and "SECRET" both count.
bool zota_is_secret_name(const char* name) {
    return name != nullptr && ::strcasestr(name, "secret") != nullptr;
}
