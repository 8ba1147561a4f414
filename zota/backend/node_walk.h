// Small walks over the hierarchy that the back end repeats everywhere: the
// instances of a group under a parent, the enclosing node of a kind, and a
// property's cached text. The caller holds the library lock.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/core/property.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zota::backend {

// The instances named `name` directly under parent, lowest first.
std::vector<zota_node*> instances_of(zota_node* parent, const char* name);
// The node itself or its nearest ancestor named `name`; null if none.
zota_node* enclosing(zota_node* node, const char* name);
// A static child group; null if none (or parent is null).
zota_node* child_group(zota_node* parent, const char* name);
// The cached text of a property of group ("" when there is none).
const char* cached(zota_node* group, const char* name);
// Copies a property node's cached text into a 256-byte handler buffer.
void copy_cached(zota_node* property, char* buffer);

} // namespace zota::backend
