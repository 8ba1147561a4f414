// The hierarchy manager: nodes, tags, child rings, instance rings, links.
//
// Every adapter is a tree of nodes under ROOT. A node's tag is the index of
// its slot in the hierarchy's slot table, so tags are small, dense and reused
// after a delete. None of this takes a lock: every caller already holds the
// library lock (public entry points, start-up, action and refresh handlers).
#pragma once

#include "zota/core/node.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kMaxNewTagIndex = 4096; // room for 4097 entries

struct zota_hierarchy {
    zota_node* root;
    const char* name;
    std::uint32_t capacity;
    zota_node** slots;
    std::uint8_t* slot_bitmap;
    std::uint32_t active;
    std::uint32_t max_tag;
    std::uint32_t max_description;
    std::uint32_t max_name;
    std::uint32_t max_params;
    std::uint32_t limit_1067; // recorded at set-up, not used
    std::uint32_t limit_1024; // recorded at set-up, not used
    // No slot below this one is free: where the search for a free tag
    // starts, so that building a large tree does not rescan every slot it
    // has already filled for each node it adds.
    std::uint32_t free_hint;
};

inline constexpr std::size_t kMaxHierarchies = 5;
inline constexpr std::uint32_t kSlotGrowth = 1024;
inline constexpr std::uint32_t kMaxTag = 109500728;

extern zota_hierarchy* hierarchy_table[kMaxHierarchies];
extern std::uint32_t h_count;
extern char zota_current_hierarchy[20];
extern std::uint32_t persistency_priority;
extern std::uint32_t* zota_internal_new_tags;
extern std::uint32_t new_tag_index;

// Bitfields: bit i lives in byte i / 8 under mask 1 << (i % 8).
std::uint8_t* alloc_bitfield(std::uint32_t n);
void free_bitfield(std::uint8_t* b);
std::uint32_t is_set(const std::uint8_t* b, std::uint32_t n, std::uint32_t i);
std::uint32_t set_bit(std::uint8_t* b, std::uint32_t n, std::uint32_t i);
std::uint32_t clear_bit(std::uint8_t* b, std::uint32_t n, std::uint32_t i);
std::uint32_t get_first_one(const std::uint8_t* b, std::uint32_t n);
std::uint32_t get_first_zero(const std::uint8_t* b, std::uint32_t n);
// The same from bit `from` on (bits below it are not looked at).
std::uint32_t get_first_zero_from(const std::uint8_t* b, std::uint32_t n, std::uint32_t from);

// Hierarchy set-up and tear-down.
std::uint32_t hm_setup_hierarchy(zota_hierarchy* h); // 0, or 1 when the table is full
std::uint32_t reinit_hm(zota_hierarchy* h);          // grows by 1024 slots; 0 or 1
zota_hierarchy* hm_find_hierarchy(const char* name);
zota_hierarchy* hm_find_hierarchy_by_node(const zota_node* node);
zota_node* hm_get_root(const char* name);
std::uint32_t init_hm();
void exit_hm();

// Structural changes (a node added to or deleted from any hierarchy) since
// the process started; never goes back. Readable without the library lock.
std::uint64_t zota_structure_changes();
// The serial the last node added was given (0 before the first): every node
// added after a call to this has a greater one.
std::uint64_t zota_last_serial();

// Nodes.
zota_node* get_node(std::uint32_t tag);
std::uint32_t add_node(zota_node* node, zota_hierarchy* h);
bool node_exists(const zota_node* node);
std::uint32_t delete_node(zota_node* node); // 4 while links point into it
void _delete_node(zota_node* node);
zota_node* get_first_instance(zota_node* parent, const char* name);
zota_node* get_dynamic_ancester(zota_node* node);
zota_node* internal_get_node(zota_node* parent, const char* name, std::uint32_t type);
zota_node* create_link(zota_node* parent, const char* name, zota_node* target,
                       zota_node* creator_group, zota_node* creator_action,
                       const zota_params* params);

// Helpers shared by the rest of the library.
zota_node_ref zota_ref_to(const zota_node* node); // unset for null or a node not yet added
zota_node* zota_deref(const zota_node_ref& ref);  // null once the node is deleted
// Was the group created by an action (whether or not its creator still exists)?
bool zota_action_created(const zota_group* group);
// Releases the group's back-end record, if any, and clears it (node_record.h
// attaches them).
void zota_release_record(zota_group* group);
zota_node* zota_resolve_link(zota_node* node); // final target of a link chain
// Display name: the name, or name + instance number; false if it does not fit.
bool zota_display_name(const zota_node* node, char* out, std::size_t size);
// A node in one block with its record (record_bytes, zero-filled, at
// kNodeRecordOffset) and a copy of its name; null on failure or a name too
// long.
zota_node* zota_alloc_node(std::uint32_t type, const char* name, zota_node* parent,
                           std::size_t record_bytes);
// The same for a node of the schema: its name is the schema's static text,
// referred to and never copied.
zota_node* zota_alloc_schema_node(std::uint32_t type, const char* name, zota_node* parent,
                                  std::size_t record_bytes);
// A node of the schema placed at `at` (kNodeRecordOffset + record_bytes,
// zero-filled, inside the block of group being built), freed with that block.
zota_node* zota_place_schema_node(void* at, std::uint32_t type, const char* name, zota_node* group);
// Frees a node record that was never added (or has been unlinked); nothing
// for a node that lies in its group's block.
void zota_free_node_record(zota_node* node);
// The group's creation parameters: a copy of params is kept (null or all
// empty keeps none), packed at their lengths. False when memory runs out; the
// old ones then stay.
bool zota_keep_creation_params(zota_group* group, const zota_params* params);
// All six into out (empty slots zero-filled), or one of them ("" when none).
void zota_creation_params(const zota_group* group, zota_params& out);
const char* zota_creation_param(const zota_group* group, std::size_t index);
// Records a group created by the running action in the new-tags list.
// Returns false (having printed the limit message) when the list is full.
bool zota_note_new_tag(zota_node* group);
