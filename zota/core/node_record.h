// A back-end record owned by a group node.
//
// The back end keeps what it knows of a node beyond its properties (the port
// instance of a port node, a session's firmware handle, a LUN's number) in a
// record attached to the node itself. The record is released with the node,
// so a rebuild can never hand a reused tag a stale record. The caller holds
// the library lock.
//
// A record carries its type: reading a session's record as a LUN's (two
// nodes of a similar shape, a finder that returned the wrong one) is caught
// in every build and answered as "no record", which every reader already
// handles, instead of reading one type's bytes as another's.
#pragma once

#include "zota/core/alloc.h"
#include "zota/core/hierarchy.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

// Attaches a record to a group node, releasing the one it held. release may
// be null for a record that needs none. False (and the record not taken) for
// a node that is not a group. Only the typed forms below call these two.
bool zota_attach_record(zota_node* node, void* record, void (*release)(void*));
// The group node's record, or null.
void* zota_record_of(const zota_node* node);

// Logs a record read as a type it is not (the reader's fault, not the
// firmware's) and counts it; the reader is answered null.
void zota_record_type_mismatch(const zota_node* node, const std::type_info& held,
                               const std::type_info& asked);
// How many such reads this process has seen.
unsigned long zota_record_type_mismatches();

// The block behind a typed record: its type, then the record at its own
// alignment.
struct zota_record_header {
    const std::type_info* type;
};
template <typename T>
inline constexpr std::size_t zota_record_offset = (sizeof(zota_record_header) + alignof(T) - 1) /
                                                  alignof(T) * alignof(T);

// Typed forms: the record is a T from the counting allocator, constructed from
// value and destroyed with the node. Returns the attached record, or null when
// the node is not a group or memory ran out.
template <typename T> T* zota_attach_new_record(zota_node* node, T value) {
    static_assert(alignof(T) <= alignof(std::max_align_t), "the allocator's alignment");
    void* p = zota_dmalloc(zota_record_offset<T> + sizeof(T));
    if (p == nullptr) return nullptr;
    new (p) zota_record_header{&typeid(T)};
    T* record = new (static_cast<unsigned char*>(p) + zota_record_offset<T>) T(std::move(value));
    auto release = [](void* block) {
        std::launder(
            reinterpret_cast<T*>(static_cast<unsigned char*>(block) + zota_record_offset<T>))
            ->~T();
        zota_dfree(block);
    };
    if (!zota_attach_record(node, p, release)) {
        release(p);
        return nullptr;
    }
    return record;
}

// The node's record when it is a T; null when it has none or holds another
// type (that read logged as the reader's fault).
template <typename T> T* zota_record_as(const zota_node* node) {
    void* p = zota_record_of(node);
    if (p == nullptr) return nullptr;
    const zota_record_header* h = std::launder(static_cast<const zota_record_header*>(p));
    if (*h->type != typeid(T)) {
        zota_record_type_mismatch(node, *h->type, typeid(T));
        return nullptr;
    }
    return std::launder(
        reinterpret_cast<T*>(static_cast<unsigned char*>(p) + zota_record_offset<T>));
}
