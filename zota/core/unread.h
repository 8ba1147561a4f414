// Groups the back end could not read from the adapter: a port whose identity
// (its PCI location) or controller attributes could not be read, an adapter
// whose NIC functions could not be listed. Such a group stays in the tree, in
// the place it would hold, so that no neighbour takes its name; every client
// read, write, action or refresh at or below it answers ZOTA_NOT_READ with
// the reason, instead of values the library never read. The back end reads
// it again at the next refresh of ROOT. The caller holds the library lock.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

// Marks the group as not read and why ("its controller attributes could not
// be read (status 1)"). False for a node that is not a group.
bool zota_mark_unread(zota_node* group, const char* why);
// The reason of the nearest group at or above node that is marked; null when
// none is.
const char* zota_unread_reason(const zota_node* node);
// ZOTA_NOT_READ with the last status naming the group and its reason when
// node is at or below a marked group; 0 otherwise.
std::uint32_t zota_refuse_unread(const zota_node* node);
// Forgets every mark: a new hierarchy is being built.
void zota_unread_clear();
