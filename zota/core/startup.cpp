// Building and tearing down the hierarchy: ROOT, its three properties, and
// the back end's start-up through the registered seam.
#include "zota/core/alloc.h"
#include "zota/core/backend.h"
#include "zota/core/builder.h"
#include "zota/core/debug_log.h"
#include "zota/core/lock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The debug level lives in the log module; the property shows and sets it.
std::uint32_t handle_ZOTADebugLevel(zota_node* property, char* buffer, std::uint32_t operation) {
    zota_property* p = zota_property_of(property);
    if (p == nullptr || buffer == nullptr) return 1;
    if (operation == ZOTA_PROP_GET) {
        SET_CACHE_PROP_VAL(property, "%d", zota_debug_level.load());
        return handle_internal_property(property, buffer, ZOTA_PROP_GET);
    }
    handle_internal_property(property, buffer, ZOTA_PROP_SET);
    zota_debug_level.store(static_cast<std::int32_t>(std::strtol(p->value(), nullptr, 10)));
    return 0;
}

namespace {

zota_backend_startup_fn backend_startup = nullptr;
zota_backend_shutdown_fn backend_shutdown = nullptr;

zota_hierarchy the_hierarchy{};

constexpr zota_property_desc kServiceVersion = {
    .name = "ZOTAServiceVersion",
    .description = "Version of the ZOTA service.",
    .flags = PROP_READONLY,
    .value_type = VAL_STRING,
    .min = 5,
    .max = 32,
    .default_value = "0",
    .valid_values = "",
    .handler = handle_internal_property,
};

constexpr zota_property_desc kHierarchyVersion = {
    .name = "ZOTAHierarchyVersion",
    .description = "Version of the object hierarchy.",
    .flags = PROP_READONLY,
    .value_type = VAL_STRING,
    .min = 3,
    .max = 32,
    .default_value = "0",
    .valid_values = "",
    .handler = handle_internal_property,
};

constexpr zota_property_desc kDebugLevel = {
    .name = "ZOTADebugLevel",
    .description = "Debug level of the ZOTA log zota2d.log: 0 (nothing) to 6 (everything).",
    .flags = PROP_WRITABLE,
    .value_type = VAL_LIST,
    .min = 1,
    .max = 1,
    .default_value = "3",
    .valid_values = "0,1,2,3,4,5,6",
    .handler = handle_ZOTADebugLevel,
};

void release_hierarchies() {
    for (zota_hierarchy*& h : hierarchy_table) {
        if (h == nullptr) continue;
        if (h->root != nullptr) _delete_node(h->root);
        h->root = nullptr;
        zota_dfree(h->slots);
        zota_dfree(h->slot_bitmap);
        h->slots = nullptr;
        h->slot_bitmap = nullptr;
        h->capacity = 0;
        h->active = 0;
        h = nullptr;
    }
    h_count = 0;
}

zota_backend_refresh_fn backend_refresh = nullptr;

std::uint32_t refresh_root(zota_node*) {
    return backend_refresh ? backend_refresh() : 0;
}

// The back end's start-up, whose containers may throw: memory running out
// there fails the start-up as it does anywhere else, and the tree built so
// far is released with the rest.
std::uint32_t run_backend_startup() {
    try {
        return backend_startup();
    } catch (const std::bad_alloc&) {
        zota_note_alloc_failure();
        return 1;
    }
}

zota_node* make_root(zota_hierarchy* h) {
    zota_node* root = zota_alloc_node(NODE_GROUP, "ROOT", nullptr, sizeof(zota_group));
    if (root == nullptr) return nullptr;
    zota_group* g = zota_group_of(root);
    g->description = "Root of the ZOTA hierarchy.";
    g->refresh = refresh_root;
    if (add_node(root, h) == kNoTag) {
        zota_free_node_record(root);
        return nullptr;
    }
    h->root = root;
    return root;
}

} // namespace

std::mutex& zota_library_mutex() {
    static std::mutex m;
    return m;
}

void zota_register_backend_startup(zota_backend_startup_fn startup,
                                   zota_backend_shutdown_fn shutdown) {
    backend_startup = startup;
    backend_shutdown = shutdown;
}

void zota_register_backend_refresh(zota_backend_refresh_fn refresh) {
    backend_refresh = refresh;
}

std::uint32_t init_hm() {
    const unsigned long failures = zota_alloc_failures_here();
    zota_hierarchy* h = &the_hierarchy;
    *h = zota_hierarchy{};
    h->name = "";
    h->max_tag = kMaxTag;
    if (hm_setup_hierarchy(h) != 0) return 1;
    zota_node* root = make_root(h);
    bool ok = root != nullptr && zota_add_property(root, kServiceVersion) != nullptr &&
              zota_add_property(root, kHierarchyVersion) != nullptr &&
              zota_add_property(root, kDebugLevel) != nullptr;
    h->max_description = 1698;
    h->max_name = kNameBytes;
    h->max_params = kParamCount;
    h->limit_1067 = 1067;
    h->limit_1024 = 1024;
    bool backend_up = false;
    if (ok && backend_startup != nullptr) {
        backend_up = run_backend_startup() == 0;
        if (!backend_up) {
            pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Backend start-up failed");
            ok = false;
        }
    }
    // Start-up carries on past a part it cannot read, and so past a part it
    // could not allocate: a tree built while memory ran out lacks what did
    // not fit, and is not served as the adapters' tree.
    if (ok && zota_alloc_failures_here() != failures) {
        pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Memory ran out while the hierarchy was built");
        ok = false;
    }
    if (!ok) {
        // What the back end took (its driver handles) goes back with the
        // tree, as at exit.
        if (backend_up && backend_shutdown != nullptr) backend_shutdown();
        release_hierarchies();
        return 1;
    }
    return 0;
}

void exit_hm() {
    if (h_count != 0 && backend_shutdown != nullptr) backend_shutdown();
    release_hierarchies();
}
