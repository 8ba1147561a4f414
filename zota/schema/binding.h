// The catalogue bound to the hierarchy: one library descriptor per group,
// with the registered handlers filled in and the instance bitmaps allocated.
#pragma once

#include "zota/core/builder.h"
#include "zota/schema/catalogue.h"

#include <string>
#include <string_view>

namespace zota::schema {

// Binds every group of the catalogue afresh: handlers are looked up by name,
// bitmaps start empty. Runs at start-up, when no group of the catalogue is
// alive.
void bind_schema();

// The bound descriptor of a group path; null if the path is unknown or the
// schema is not bound.
const zota_group_desc* bound_group(std::string_view path);

// Builds the next instance of a dynamic group (or a static group) under
// parent; null when the group is full or anything fails.
zota_node* build_group(std::string_view path, zota_node* parent, zota_node* creator_group,
                       zota_node* creator_action, const zota_params* params);

// The catalogue path of a node's group: the names from below ROOT down to it,
// without instance numbers ("Korvex/iSCSIPhysicalHBA/LogicalHBA").
std::string schema_path(const zota_node* group);

} // namespace zota::schema
