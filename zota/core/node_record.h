// A back-end record owned by a group node.
//
// The back end keeps what it knows of a node beyond its properties (the port
// instance of a port node, a session's firmware handle, a LUN's number) in a
// record attached to the node itself. The record is released with the node,
// so a rebuild can never hand a reused tag a stale record. The caller holds
// the library lock.
#pragma once

#include "zota/core/alloc.h"
#include "zota/core/hierarchy.h"

#include <new>
#include <type_traits>
#include <utility>

// Releases the group's record, if any, and clears it.
void zota_release_record(zota_group* group);

// Attaches a record to a group node, releasing the one it held. release may
// be null for a record that needs none. False (and the record not taken) for
// a node that is not a group.
bool zota_attach_record(zota_node* node, void* record, void (*release)(void*));
// The group node's record, or null.
void* zota_record_of(const zota_node* node);

// Typed forms: the record is a T from the counting allocator, constructed from
// value and destroyed with the node. Returns the attached record, or null when
// the node is not a group or memory ran out.
template <typename T> T* zota_attach_new_record(zota_node* node, T value) {
    void* p = zota_dmalloc(sizeof(T));
    if (p == nullptr) return nullptr;
    T* record = new (p) T(std::move(value));
    auto release = [](void* r) {
        static_cast<T*>(r)->~T();
        zota_dfree(r);
    };
    if (!zota_attach_record(node, record, release)) {
        release(record);
        return nullptr;
    }
    return record;
}

template <typename T> T* zota_record_as(const zota_node* node) {
    return static_cast<T*>(zota_record_of(node));
}
