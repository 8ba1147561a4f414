// ZOTA_ entry points that open and close the library and walk the tree.
#include "zota/core/alloc.h"
#include "zota/core/api_internal.h"
#include "zota/core/backend.h"
#include "zota/core/coherence.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/status.h"
#include "zota/core/unread.h"
#include "zota/core/zota.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The number of ZOTA_init calls not yet matched by ZOTA_exit, changed only under the library lock.
// The hierarchy is built when it goes from 0 to 1 and torn down when it goes from 1 to 0.
std::uint32_t zota_client_count = 0;
// Set by zota_request_rebuild and taken by the exchange in zota_rebuild_if_pending, so each
// request is acted on once.
std::atomic<bool> rebuild_pending{false};

// Filters 0 to 7 are the valid range; every entry point refuses a higher one.
constexpr std::uint32_t kMaxFilter = 7;

} // namespace

// The property filters look at the child's own flags. The last of them passes only properties that
// are neither read-only nor hidden. Lower filters compare the type of the link's resolved target
// with the filter.
bool zota_filter_matches(const zota_node* child, std::uint32_t filter) {
    if (filter >= ZOTA_KIND_READONLY_PROPERTY) {
        // Flags are read from the child's own record: a link is no property.
        const zota_property* p = zota_property_of(child);
        if (p == nullptr) return false;
        if (filter == ZOTA_KIND_READONLY_PROPERTY) return (p->desc->flags & PROP_READONLY) != 0;
        if (filter == ZOTA_KIND_SETTABLE_PROPERTY) return (p->desc->flags & PROP_READONLY) == 0;
        return (p->desc->flags & (PROP_READONLY | PROP_HIDDEN)) == 0;
    }
    const zota_node* target = zota_resolve_link(const_cast<zota_node*>(child));
    return target != nullptr && target->type == filter;
}

void zota_request_rebuild() {
    rebuild_pending.store(true);
}

void zota_rebuild_if_pending() {
    // The exchange clears the flag even when no client is open, so a request made while the
    // library is closed is dropped.
    if (!rebuild_pending.exchange(false) || zota_client_count == 0)
        return; // a closed library builds afresh at its next ZOTA_init
    pdebug(ZOTA_LOG_CORE, ZOTA_WARNING, "The adapters changed: rebuilding the hierarchy");
    // The whole tree is torn down and built again from the adapters, rather than patched.
    exit_hm();
    if (init_hm() != 0) {
        // Nothing to serve from until the start-up works again: try at the
        // next call rather than leave the library empty for good.
        pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Rebuilding the hierarchy failed; retrying next call");
        rebuild_pending.store(true);
    }
}

// Only the first client builds the hierarchy. If that build fails, the count and the log are
// rolled back, so the next ZOTA_init starts again from no clients. The result is 0 or 1.
std::uint32_t zota_open_client() {
    zota_clear_last_status();
    // The log opens under the lock: opened before it, the open could land
    // while the last ZOTA_exit holds the lock and be closed behind this
    // client's back, leaving it without a log for its whole life.
    zota_lock_guard lock(zota_library_mutex());
    zota_log_open();
    pdebug(ZOTA_LOG_CORE, ZOTA_TRACE, "--- entering %s ---", "ZOTA_init");
    ++zota_client_count;
    pdebug(ZOTA_LOG_CORE, ZOTA_INFO, "New client #%d!", static_cast<int>(zota_client_count));
    std::uint32_t status = 0;
    if (zota_client_count == 1) {
        // A request left over from before is cleared, since the build that follows already sees
        // the adapters as they are now.
        rebuild_pending.store(false); // about to build from scratch anyway
        zota_current_hierarchy[0] = '\0';
        status = init_hm() == 0 ? 0 : 1;
        if (status != 0) {
            --zota_client_count;
            zota_log_close();
        }
    }
    pdebug(ZOTA_LOG_CORE, ZOTA_TRACE, "--- leaving %s ---", "ZOTA_init");
    return status;
}

// An exit with no client open changes nothing and still answers 0.
ZOTA_STATUS zota_api_exit() {
    zota_clear_last_status();
    zota_lock_guard lock(zota_library_mutex());
    if (zota_client_count == 0) return 0;
    pdebug(ZOTA_LOG_CORE, ZOTA_INFO, "Client disconnecting #%d",
           static_cast<int>(zota_client_count));
    if (--zota_client_count == 0) {
        exit_hm();
        zota_log_close();
    }
    return 0;
}

ZOTA_STATUS zota_api_get_node_tag(uint32_t parent, const char* name, uint32_t* tag,
                                  uint32_t filter) {
    zota_entry_guard lock;
    zota_node* p = get_node(parent);
    zota_clear_last_status();
    if (p == nullptr || p->type != NODE_GROUP || !fits(name, kNameBytes) || tag == nullptr ||
        filter > kMaxFilter)
        return 1;
    // Property filters are refused here, because internal_get_node takes a kind to look up.
    if (filter >= ZOTA_KIND_READONLY_PROPERTY) return 1; // property filters name no kind to look up
    zota_node* child = internal_get_node(p, name, filter);
    if (child == nullptr) return 1;
    *tag = child->tag;
    return 0;
}

ZOTA_STATUS zota_api_get_node_name(uint32_t tag, char* name, uint32_t filter) {
    zota_entry_guard lock;
    zota_node* node = get_node(tag);
    // An out-of-range filter returns before the last status is cleared, so the previous status
    // stays readable.
    if (filter > kMaxFilter) return 1;
    zota_clear_last_status();
    if (node == nullptr || name == nullptr) return 1;
    if (filter != ZOTA_KIND_ANY && !zota_filter_matches(node, filter)) return 1;
    char display[kNameBytes];
    if (!zota_display_name(node, display, sizeof display)) return 1;
    // The caller's name buffer must hold kNameBytes; the copy includes the terminator of a display
    // name that already fits that size.
    std::memcpy(name, display, std::strlen(display) + 1);
    return 0;
}

ZOTA_STATUS zota_api_get_parent_tag(uint32_t tag, uint32_t* parent) {
    zota_entry_guard lock;
    zota_node* node = get_node(tag);
    zota_clear_last_status();
    if (node == nullptr || parent == nullptr || node->parent == nullptr) return 1;
    *parent = node->parent->tag;
    return 0;
}

ZOTA_STATUS zota_api_get_child_tags(uint32_t tag, uint32_t* tags, uint32_t* count,
                                    uint32_t filter) {
    zota_entry_guard lock;
    zota_node* node = zota_resolve_link(get_node(tag));
    zota_clear_last_status();
    zota_group* g = zota_group_of(node);
    if (g == nullptr || tags == nullptr || count == nullptr || filter > kMaxFilter) return 1;
    const std::uint32_t room = *count;
    std::uint32_t found = 0;
    // Counting goes on past the room so the client learns the size it needs. Example: room 2 and 5
    // matches write 2 tags, set count to 5 and fail with the array-too-small status.
    auto take = [&](const zota_node* c) {
        if (found < room) tags[found] = c->tag;
        ++found;
    };
    if (filter != ZOTA_KIND_ANY) {
        // Children form a ring whose last link points back to the group node, so the walk stops on
        // reaching node.
        for (zota_node* c = g->first_child; c != node; c = c->next)
            if (zota_filter_matches(c, filter)) take(c);
        zota_node* root = hm_get_root(zota_current_hierarchy);
        // The action filter also lists the root's global actions for every group except the root
        // itself, whose own loop has already covered them.
        if (filter == ZOTA_KIND_ACTION && node != root && root != nullptr) {
            zota_group* rg = zota_group_of(root);
            for (zota_node* c = rg->first_child; c != root; c = c->next)
                if (const zota_action* a = zota_action_of(c); a && a->global) take(c);
        }
    }
    *count = found;
    if (found > room) return fail_with(ZOTA_ARRAY_LENGTH_SMALL);
    return 0;
}

ZOTA_STATUS zota_api_get_valid_instances(uint32_t group, const char* name, uint32_t* numbers,
                                         uint32_t* count) {
    zota_entry_guard lock;
    zota_node* node = zota_resolve_link(get_node(group));
    zota_clear_last_status();
    if (zota_group_of(node) == nullptr || !fits(name, kNameBytes) || numbers == nullptr ||
        count == nullptr)
        return 1;
    const std::uint32_t room = *count;
    std::uint32_t found = 0;
    zota_node* inst = get_first_instance(node, name);
    // Instances are chained through next_instance. The chain ends at null or at the anchor
    // numbered kAnchorNumber, which is never reported.
    while (inst != nullptr) {
        zota_instance* i = zota_instance_of(inst);
        if (i == nullptr || i->number == kAnchorNumber) break;
        if (found < room) numbers[found] = i->number;
        ++found;
        inst = i->next_instance;
    }
    *count = found;
    if (found > room) return fail_with(ZOTA_ARRAY_LENGTH_SMALL);
    return 0;
}

ZOTA_STATUS zota_api_refresh_group(uint32_t group) {
    zota_entry_guard lock;
    zota_node* node = zota_resolve_link(get_node(group));
    zota_clear_last_status();
    zota_group* g = zota_group_of(node);
    if (g == nullptr) return 1;
    // A group that may not be read yet is refused with zota_refuse_unread's status. The coherence
    // cache is dropped before the refresh runs, and a group with no refresh handler succeeds with
    // nothing done.
    if (std::uint32_t s = zota_refuse_unread(node); s != 0) return s;
    zota_coherence_invalidate();
    return g->refresh ? g->refresh(node) : 0;
}

ZOTA_STATUS zota_api_get_persistent_nodes(uint32_t* tags, uint32_t* count) {
    zota_entry_guard lock;
    zota_node* root = hm_get_root(zota_current_hierarchy);
    zota_clear_last_status();
    if (root == nullptr || tags == nullptr || count == nullptr) return 1;
    // The array has persistency_priority - 1 slots plus one spare. enumerate_nodes puts each
    // persistent node into the slot for its priority, and empty slots stay null. With
    // persistency_priority 0 or 1, size is 0 and nothing is listed.
    std::size_t size = persistency_priority > 0 ? persistency_priority - 1 : 0;
    auto** by_priority = static_cast<zota_node**>(zota_dmalloc((size + 1) * sizeof(zota_node*)));
    // When zota_dmalloc fails it has already counted the failure, so zota_api_call turns this 1
    // into the out-of-memory status.
    if (by_priority == nullptr) return 1;
    std::memset(by_priority, 0, (size + 1) * sizeof(zota_node*));
    enumerate_nodes(by_priority, size, root);
    const std::uint32_t room = *count;
    std::uint32_t found = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (by_priority[i] == nullptr) continue; // a persistent node that has been deleted since
        if (found < room) tags[found] = by_priority[i]->tag;
        ++found;
    }
    zota_dfree(by_priority);
    if (found > room) return fail_with(ZOTA_ARRAY_LENGTH_SMALL);
    *count = found;
    return 0;
}

ZOTA_STATUS zota_api_get_change_count(uint64_t* count) {
    // Through the entry guard: a rebuild the adapters asked for happens now,
    // so the count a client reads already covers it.
    zota_entry_guard lock;
    zota_clear_last_status();
    if (count == nullptr) return 1;
    *count = zota_structure_changes();
    return 0;
}

ZOTA_STATUS zota_api_get_node_serial(uint32_t tag, uint64_t* serial) {
    zota_entry_guard lock;
    zota_node* node = get_node(tag);
    zota_clear_last_status();
    if (node == nullptr || serial == nullptr) return 1;
    *serial = node->serial;
    return 0;
}

// Takes no lock and checks no range: the window is handed to zota_set_coherence_window as given.
extern "C" ZOTA_STATUS ZOTA_set_read_coherence(uint32_t milliseconds) {
    zota_clear_last_status();
    zota_set_coherence_window(milliseconds);
    return 0;
}

// Takes no lock. Both outputs are optional, and message must hold kLastStatusBytes.
extern "C" ZOTA_STATUS ZOTA_get_last_status(uint32_t* code, char* message) {
    std::uint32_t c = 0;
    char text[kLastStatusBytes];
    zota_get_last_status(&c, text);
    if (code != nullptr) *code = c;
    if (message != nullptr) std::memcpy(message, text, std::strlen(text) + 1);
    return 0;
}
