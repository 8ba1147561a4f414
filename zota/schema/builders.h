// The builders of every dynamic group kind. Each takes the parent group, the
// group and action that create it (null at discovery) and the creation
// parameters (null, or six 256-byte slots), and returns the new instance or
// null when the group is full or anything failed. A group built by an action
// becomes persistent.
#pragma once

#include "zota/core/hierarchy.h"

#define ZOTA_BUILDER(name, path)                                                                   \
    zota_node* name(zota_node* parent, zota_node* creator_group, zota_node* creator_action,        \
                    const zota_params* params);
#include "zota/schema/builders.def"
#undef ZOTA_BUILDER

// The schema's part of start-up and shutdown: binds the catalogue, then
// starts and stops the back end through the seam below.
std::uint32_t init_hm_data();
void exit_hm_data();

// The back end's start-up (discovers controllers, builds their subtrees) and
// shutdown. With none registered the hierarchy is ROOT alone.
using zota_backend_init_fn = std::uint32_t (*)();
using zota_backend_exit_fn = void (*)();
void zota_schema_set_backend(zota_backend_init_fn init, zota_backend_exit_fn exit);

// Hooks the schema into the library's start-up. Idempotent. Nothing calls it
// behind the program's back: the shared library does it when it opens, and a
// program built on the static libraries calls it before ZOTA_init.
void zota_schema_install();
