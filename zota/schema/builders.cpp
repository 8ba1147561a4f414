/*
 * Defines one builder per entry of builders.def, each forwarding to build_group with its fixed
 * catalogue path. It also keeps the back end's start and stop hooks, which the schema's init and
 * exit run.
 */
#include "zota/schema/builders.h"

#include "zota/core/backend.h"
#include "zota/core/debug_log.h"
#include "zota/schema/binding.h"

#define ZOTA_BUILDER(name, path)                                                                   \
    zota_node* name(zota_node* parent, zota_node* creator_group, zota_node* creator_action,        \
                    const zota_params* params) {                                                   \
        return zota::schema::build_group(path, parent, creator_group, creator_action, params);     \
    }
#include "zota/schema/builders.def"
#undef ZOTA_BUILDER

namespace {

// Both hooks stay null until zota_schema_set_backend is called.
zota_backend_init_fn backend_init = nullptr;
zota_backend_exit_fn backend_exit = nullptr;

} // namespace

void zota_schema_set_backend(zota_backend_init_fn init, zota_backend_exit_fn exit) {
    backend_init = init;
    backend_exit = exit;
}

void zota_schema_install() {
    zota_register_backend_startup(init_hm_data, exit_hm_data);
}

std::uint32_t init_hm_data() {
    // Binding comes before the back end's init, because build_group returns null for paths that
    // are not bound yet. A nonzero init status is logged and passed on.
    zota::schema::bind_schema();
    if (backend_init == nullptr) return 0;
    std::uint32_t status = backend_init();
    if (status != 0)
        pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "backend_init failed with status %u", status);
    return status;
}

void exit_hm_data() {
    if (backend_exit != nullptr) backend_exit();
}
