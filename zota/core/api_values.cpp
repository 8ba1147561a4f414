// ZOTA_ entry points that read and write values, describe nodes and run
// actions. Handlers run with the library lock held (see lock.h).
#include "common/le.h"
#include "zota/core/api_internal.h"
#include "zota/core/coherence.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/lock.h"
#include "zota/core/status.h"
#include "zota/core/unread.h"
#include "zota/core/zota.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>

namespace {

// The group and property arguments of a value call: the group (a link stands
// for its target) must be the property's parent; the property may be a link.
zota_node* checked_property(std::uint32_t group_tag, std::uint32_t property_tag) {
    zota_node* group = zota_resolve_link(get_node(group_tag));
    zota_node* property = get_node(property_tag);
    if (zota_group_of(group) == nullptr || property == nullptr) return nullptr;
    if (property->type != NODE_PROPERTY && property->type != NODE_LINK) return nullptr;
    if (property->parent != group) return nullptr;
    zota_node* target = zota_resolve_link(property);
    return zota_property_of(target) ? target : nullptr;
}

// Renders a validation failure of one action parameter.
void parameter_failure(const zota_param& p, std::uint32_t status) {
    char msg[kLastStatusBytes];
    if (status == ZOTA_BAD_LENGTH)
        std::snprintf(msg, sizeof msg, "%s: Number of characters should be from %d to %d.", p.name,
                      p.min, p.max);
    else if (status == ZOTA_OUT_OF_RANGE)
        std::snprintf(msg, sizeof msg, "%s: Value out of range. Valid range is from %d to %d.",
                      p.name, p.min, p.max);
    else
        std::snprintf(msg, sizeof msg, "%s: Invalid value.", p.name);
    zota_set_last_status(status, msg);
}

// Clears the action's new-tags list on every way out of ZOTA_do_action.
struct NewTagsScope {
    explicit NewTagsScope(std::uint32_t* list) {
        zota_internal_new_tags = list;
        new_tag_index = 0;
        if (list != nullptr) list[0] = list[1] = 0;
    }
    ~NewTagsScope() {
        zota_internal_new_tags = nullptr;
        new_tag_index = 0;
    }
    NewTagsScope(const NewTagsScope&) = delete;
    NewTagsScope& operator=(const NewTagsScope&) = delete;
};

// The first node below node (depth first) added after serial `since`; its
// parent is older. Null when there is none.
zota_node* first_added_since(zota_node* node, std::uint64_t since) {
    zota_group* g = zota_group_of(node);
    if (g == nullptr) return nullptr;
    for (zota_node* c = g->first_child; c != node; c = c->next) {
        if (c->serial > since) return c;
        if (zota_node* found = first_added_since(c, since)) return found;
    }
    return nullptr;
}

// Runs the action's handler. Memory running out as a C++ exception skips
// the handler's own way back, so what it had added to the tree by then goes
// here (without allocating: memory is short): the call fails whole. What it
// had already sent to the adapter stays there, and the next read of the
// adapter shows it.
std::uint32_t run_action(const zota_action& a, zota_node* group, zota_node* action,
                         zota_params& block) {
    const std::uint64_t since = zota_last_serial();
    try {
        return a.handler(group, action, block);
    } catch (const std::bad_alloc&) {
        zota_node* root = hm_get_root(zota_current_hierarchy);
        while (zota_node* added = first_added_since(root, since))
            if (delete_node(added) != 0) break; // still linked from outside: left as it is
        throw;
    }
}

} // namespace

ZOTA_STATUS zota_api_get_property_val(uint32_t group, uint32_t property, char* value,
                                      uint32_t length) {
    zota_entry_guard lock;
    zota_node* prop = checked_property(group, property);
    zota_clear_last_status();
    // The client's buffer must hold at least the terminating NUL.
    if (prop == nullptr || value == nullptr || length == 0 || length > kValueBytes) return 1;
    if (std::uint32_t s = zota_refuse_unread(prop); s != 0) return s;
    // Handlers always get a full buffer; the client gets what fits in its own.
    char buffer[kValueBytes] = {};
    std::uint32_t status = 0;
    if (!zota_coherent_read(prop, buffer)) {
        status = zota_read_property(prop, buffer);
        if (status == 0) zota_note_fetch(prop, buffer);
    }
    if (zota_is_secret_name(prop->name) && buffer[0] != '\0')
        std::snprintf(buffer, sizeof buffer, "%s", kZotaSecretMask);
    // A value cut to fit would be read as a whole, different value (a name,
    // an address): a buffer too short gets nothing written and is told so.
    const std::size_t n = strnlen(buffer, sizeof buffer - 1);
    if (n >= length) {
        if (status != 0) return status;
        return fail_with(ZOTA_ARRAY_LENGTH_SMALL);
    }
    std::memcpy(value, buffer, n);
    value[n] = '\0';
    return status;
}

ZOTA_STATUS zota_api_set_property_val(uint32_t group, uint32_t property, const char* value,
                                      uint32_t length) {
    zota_entry_guard lock;
    zota_node* prop = checked_property(group, property);
    zota_clear_last_status();
    if (prop == nullptr || value == nullptr || length > kValueBytes) return 1;
    if (std::uint32_t s = zota_refuse_unread(prop); s != 0) return s;
    // The value is the text up to its NUL, whatever length the client
    // counted: cutting it at length would store a shortened value and call it
    // success. Text with no NUL where a value must end is refused.
    std::size_t n = strnlen(value, kValueBytes);
    if (n > kValueBytes - 1) return 1;
    char text[kValueBytes];
    std::memcpy(text, value, n);
    text[n] = '\0';
    zota_coherence_invalidate();
    return zota_write_property(prop, text);
}

ZOTA_STATUS zota_api_get_node_description(uint32_t tag, uint8_t* record) {
    zota_entry_guard lock;
    zota_node* node = zota_resolve_link(get_node(tag));
    zota_clear_last_status();
    if (node == nullptr || record == nullptr) return 1;
    std::span<std::uint8_t> out(record, ZOTA_DESCRIPTION_RECORD_BYTES);
    std::memset(out.data(), 0, out.size());
    std::string_view text(zota_node_description(node));
    zota::le::put_text(out, ZOTA_DESC_TEXT, ZOTA_DESC_TEXT_BYTES - 1, text);
    zota::le::put_u8(out, ZOTA_DESC_KIND, static_cast<std::uint8_t>(node->type));
    if (const zota_property* p = zota_property_of(node)) {
        zota::le::put_u8(out, ZOTA_DESC_VALUE_TYPE, static_cast<std::uint8_t>(p->desc->value_type));
        zota::le::put_u32(out, ZOTA_DESC_MIN, static_cast<std::uint32_t>(p->desc->min));
        zota::le::put_u32(out, ZOTA_DESC_MAX, static_cast<std::uint32_t>(p->desc->max));
    }
    return 0;
}

ZOTA_STATUS zota_api_get_valid_values(uint32_t property, char* values) {
    zota_entry_guard lock;
    const zota_property* p = zota_property_of(zota_resolve_link(get_node(property)));
    zota_clear_last_status();
    if (p == nullptr || p->desc == nullptr || values == nullptr) return 1;
    const char* list = p->desc->valid_values ? p->desc->valid_values : "";
    std::size_t n = strnlen(list, ZOTA_VALUE_BYTES - 1);
    std::memcpy(values, list, n);
    values[n] = '\0';
    return 0;
}

ZOTA_STATUS zota_api_get_param_info(uint32_t action, uint8_t* info) {
    zota_entry_guard lock;
    const zota_action* a = zota_action_of(zota_resolve_link(get_node(action)));
    zota_clear_last_status();
    if (a == nullptr || info == nullptr) return 1;
    std::span<std::uint8_t> out(info, ZOTA_PARAM_INFO_BYTES);
    std::memset(out.data(), 0, out.size());
    std::uint32_t count = a->param_count < kParamCount ? a->param_count : kParamCount;
    zota::le::put_u32(out, ZOTA_PARAM_INFO_COUNT, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const zota_param& p = a->params[i];
        auto rec = out.subspan(ZOTA_PARAM_INFO_FIRST + ZOTA_PARAM_RECORD_BYTES * i,
                               ZOTA_PARAM_RECORD_BYTES);
        zota::le::put_u8(rec, ZOTA_PARAM_REQUIRED, p.required);
        zota::le::put_text(rec, ZOTA_PARAM_NAME, kNameBytes - 1,
                           {p.name, strnlen(p.name, kNameBytes - 1)});
        zota::le::put_text(rec, ZOTA_PARAM_DESCRIPTION, kDescriptionBytes - 1,
                           {p.description, strnlen(p.description, kDescriptionBytes - 1)});
        zota::le::put_u8(rec, ZOTA_PARAM_VALUE_TYPE, static_cast<std::uint8_t>(p.value_type));
        zota::le::put_text(rec, ZOTA_PARAM_VALID_VALUES, kValueBytes - 1,
                           {p.valid_values, strnlen(p.valid_values, kValueBytes - 1)});
        zota::le::put_u32(rec, ZOTA_PARAM_MIN, static_cast<std::uint32_t>(p.min));
        zota::le::put_u32(rec, ZOTA_PARAM_MAX, static_cast<std::uint32_t>(p.max));
    }
    return 0;
}

ZOTA_STATUS zota_api_do_action(uint32_t group, uint32_t action, const char* params,
                               uint32_t* new_tags) {
    zota_entry_guard lock;
    zota_node* g = get_node(group);
    zota_node* act = get_node(action);
    zota_clear_last_status();
    if (g == nullptr || act == nullptr || params == nullptr) return 1;
    if ((g->type != NODE_GROUP && g->type != NODE_LINK) ||
        (act->type != NODE_ACTION && act->type != NODE_LINK))
        return 1;
    NewTagsScope scope(new_tags);
    zota_coherence_invalidate();
    g = zota_resolve_link(g);
    act = zota_resolve_link(act);
    const zota_action* a = zota_action_of(act);
    if (zota_group_of(g) == nullptr || a == nullptr) return 1;
    if (std::uint32_t s = zota_refuse_unread(g); s != 0) return s;
    pdebug(ZOTA_LOG_CORE, ZOTA_TRACE, "--- entering %s ---", __func__);

    // The handler works on a copy: the caller's block is never written, and
    // every value it gets is checked and in canonical form.
    zota_params block = {};
    std::uint32_t count = a->param_count < kParamCount ? a->param_count : kParamCount;
    for (std::uint32_t i = 0; i < count; ++i) {
        const zota_param& p = a->params[i];
        const char* slot = params + i * kParamBytes;
        bool given = static_cast<unsigned char>(slot[0]) != ZOTA_PARAM_NOT_GIVEN;
        if (!given) {
            if (p.required) {
                char msg[kLastStatusBytes];
                std::snprintf(msg, sizeof msg, "%s: Parameter missing.", p.name);
                return fail_because(ZOTA_PARAMETER_MISSING, msg);
            }
            continue;
        }
        if (!fits(slot, kParamBytes)) {
            parameter_failure(p, ZOTA_INVALID_VALUE);
            return 1;
        }
        std::uint32_t v =
            zota_validate_canonical(slot, p.valid_values, p.value_type, p.min, p.max, block[i]);
        if (v != 0) {
            parameter_failure(p, v);
            return 1;
        }
    }
    if (a->handler == nullptr) {
        pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Not Implimented");
        return 1;
    }
    std::uint32_t status = run_action(*a, g, act, block);
    pdebug(ZOTA_LOG_CORE, ZOTA_TRACE, "--- leaving %s ---", __func__);
    return status;
}

ZOTA_STATUS zota_api_get_persistence_info(uint32_t tag, uint8_t* info) {
    zota_entry_guard lock;
    zota_node* node = get_node(tag);
    zota_clear_last_status();
    if (node == nullptr || info == nullptr) return 1;
    const zota_node* creator_action = nullptr;
    const zota_node* creator_group = nullptr;
    const zota_params* params = nullptr;
    zota_params group_params;
    if (const zota_group* g = zota_group_of(node); g && g->persist_priority) {
        creator_action = zota_deref(g->creator_action);
        creator_group = zota_deref(g->creator_group);
        zota_creation_params(g, group_params);
        params = &group_params;
    } else if (const zota_link* l = zota_link_of(node); l && l->persist_priority) {
        creator_action = zota_deref(l->creator_action);
        creator_group = zota_deref(l->creator_group);
        params = &l->creation_params;
    } else {
        return 1;
    }
    // Without its creator (never had one, or it has been deleted since)
    // there is no action to run again.
    if (creator_action == nullptr) return 1;
    std::span<std::uint8_t> out(info, ZOTA_PERSISTENCE_INFO_BYTES);
    zota::le::put_u32(out, ZOTA_PERSIST_ACTION_TAG, creator_action ? creator_action->tag : kNoTag);
    zota::le::put_u32(out, ZOTA_PERSIST_GROUP_TAG, creator_group ? creator_group->tag : kNoTag);
    std::memcpy(out.data() + ZOTA_PERSIST_PARAMS, *params, sizeof(zota_params));
    // A secret the action was given is not handed out: a client sees that it
    // is set, the replay (which reads the record itself) the value.
    if (const zota_action* a = zota_action_of(creator_action))
        for (std::uint32_t i = 0; i < a->param_count && i < kParamCount; ++i) {
            char* slot =
                reinterpret_cast<char*>(out.data() + ZOTA_PERSIST_PARAMS + i * kParamBytes);
            if (zota_is_secret_name(a->params[i].name) && slot[0] != '\0') {
                std::memset(slot, 0, kParamBytes);
                std::memcpy(slot, kZotaSecretMask, std::strlen(kZotaSecretMask));
            }
        }
    return 0;
}
