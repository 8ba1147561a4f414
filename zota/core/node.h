// What each kind of node holds: the node itself and the records of groups,
// properties, actions and links, with the accessors by kind and the
// property value's storage. The hierarchy links and frees nodes of every kind
// through these; what the kinds do (handlers, routing, look-ups by name)
// lives above, in property.h and hierarchy.h.
#pragma once

#include "zota/core/validate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t NODE_GROUP = 1;
inline constexpr std::uint32_t NODE_PROPERTY = 2;
inline constexpr std::uint32_t NODE_ACTION = 3;
inline constexpr std::uint32_t NODE_LINK = 4;

inline constexpr std::uint32_t kNoTag = 0xFFFFFFFF;
inline constexpr std::uint32_t kAnchorNumber = 0xFFFFFFFF;
inline constexpr std::size_t kNameBytes = 35; // 34 characters + NUL
inline constexpr std::size_t kParamCount = 6;
inline constexpr std::size_t kParamBytes = 256;

using zota_params = char[kParamCount][kParamBytes];

// Every node is one block: the node, then its kind's record at
// kNodeRecordOffset (zota_group, zota_property, zota_action_ref or
// zota_link), then, for a node not built from the schema, its name. A group
// built from the schema carries its properties in the same block, after its
// record.
struct zota_node {
    // The schema's static text, or the copy at the end of the node's block.
    const char* name;
    zota_node* parent;
    zota_node* next;
    zota_node* prev;
    // Given when the node enters the hierarchy and never given again in this
    // process: tags are reused after a delete, so a client that must tell a
    // new node from the one it replaced compares serials, not tags.
    std::uint64_t serial;
    std::uint32_t tag;
    std::uint16_t link_count; // links naming this node; a link past the most is refused
    std::uint8_t type;        // NODE_GROUP, NODE_PROPERTY, NODE_ACTION or NODE_LINK
    std::uint8_t flags;       // kNodeInGroupBlock
};

// The node lies in its group's block (a property the schema builds with its
// group) and goes when the group goes; freeing it alone frees nothing.
inline constexpr std::uint8_t kNodeInGroupBlock = 0x1;

inline constexpr std::size_t kNodeRecordOffset = sizeof(zota_node);
static_assert(kNodeRecordOffset % alignof(std::max_align_t) == 0,
              "a record after the node keeps the alignment of any record");

using zota_refresh_handler = std::uint32_t (*)(zota_node* group);

// A node named from elsewhere in the tree without being kept alive by it:
// its tag and serial. Deleting the node leaves the reference resolving to
// null, not to freed memory, and a later node given the same tag does not
// answer to it. Serials start at 1, so a zero-filled reference is unset.
struct zota_node_ref {
    std::uint32_t tag = 0;
    std::uint64_t serial = 0;
};

struct zota_instance {
    std::uint8_t* bitmap; // shared by every instance under the same ancestors
    zota_node* next_instance;
    zota_node* prev_instance;
    std::uint16_t max_instances;
    std::uint16_t base;
    std::uint32_t number; // kAnchorNumber for the ring's anchor
};

struct zota_group {
    zota_node* first_child;
    zota_node* last_child;
    zota_refresh_handler refresh;
    const char* description; // static: the schema's or the library's own
    zota_instance* instance; // owned; non-null for instances of a dynamic group
    // The group and action that created this group, to run again on replay.
    // A set creator_action marks the group action-created even after the
    // creator is deleted (a SendTargets portal removed, its targets kept).
    zota_node_ref creator_group;
    zota_node_ref creator_action;
    // The parameters of the creating action, packed (see
    // zota_keep_creation_params); owned, null when all were empty.
    char* creation_params;
    std::uint32_t persist_priority;
    // The back end's private record of this node (port, session, connection,
    // LUN, ...), released with the node; see node_record.h.
    void* record;
    void (*record_release)(void* record);
    // The last client read that asked the back end for this group's values:
    // the property whose handler ran, when (steady clock, ns) and in which
    // change epoch. See coherence.h.
    zota_node* fetched_by;
    std::int64_t fetched_at;
    std::uint64_t fetch_epoch;
};

struct zota_link {
    zota_node* target; // held alive by link_count
    zota_node_ref creator_group;
    zota_node_ref creator_action;
    zota_params creation_params;
    std::uint32_t persist_priority;
};

inline constexpr std::size_t kDescriptionBytes = 1698;

// A property handler reads (operation 0) into or applies (operation 1) the
// 256-byte buffer and returns a status; on failure it has recorded a message.
using zota_prop_handler = std::uint32_t (*)(zota_node* property, char* buffer,
                                            std::uint32_t operation);

// An action handler runs on its group (links resolved) with the six
// parameter slots, every slot not given cleared to zeros.
using zota_action_handler = std::uint32_t (*)(zota_node* group, zota_node* action,
                                              zota_params& params);

// What the schema says of a property, once for every instance of it.
struct zota_property_desc {
    const char* name;
    const char* description;
    std::uint32_t flags; // PROP_READONLY or PROP_WRITABLE
    std::int8_t value_type;
    std::int32_t min;
    std::int32_t max;
    const char* default_value;
    const char* valid_values; // lists only
    zota_prop_handler handler;
};

// Values shorter than this live in the property record itself; longer ones
// get a block of their own at their length. Nearly every value on a host
// (flags, numbers, states, addresses) is this short.
inline constexpr std::size_t kInlineValueBytes = 16;

// A property instance: the schema's descriptor, shared by every instance (the
// name, description, handler, flags, type, range and valid values are read
// from it), and the value. The descriptor outlives every node built from it.
struct zota_property {
    const zota_property_desc* desc;
    // The value, NUL-terminated, at most kValueBytes - 1 characters; never
    // null. Change it only through zota_store_value.
    const char* value() const;

    // Up to kInlineValueBytes - 1 characters, NUL-filled; or, when the last
    // byte is kValueInBlock, the address and length of the value's block.
    unsigned char slot[kInlineValueBytes];
};

struct zota_param {
    std::uint8_t required;
    char name[kNameBytes];
    char description[kDescriptionBytes];
    std::int8_t value_type;
    char valid_values[kValueBytes];
    std::int32_t min;
    std::int32_t max;
};

// One static descriptor per action, shared by every group that carries it.
struct zota_action {
    zota_action_handler handler;
    std::uint8_t global;
    std::uint32_t param_count;
    zota_param params[kParamCount];
};

// An action as the schema places it in a group: its name, description and
// descriptor, all static.
struct zota_action_desc {
    const char* name;
    const char* description;
    const zota_action* action; // static; shared by every group carrying it
};

// The record of an action node: the schema's entry, nothing of its own.
struct zota_action_ref {
    const zota_action_desc* desc;
};

// Sets up a property record for desc with its default value; false (and
// nothing held) when memory runs out.
bool zota_init_property(zota_property* p, const zota_property_desc& desc);
// Replaces the value with text cut to kValueBytes - 1 characters. False when
// memory runs out; the old value then stays.
bool zota_store_value(zota_property* p, std::string_view text);
// Lets go of the value's block, if it has one.
void zota_release_value(zota_property* p);
// The descriptor's valid values, "" when it has none.
const char* zota_valid_values(const zota_property* p);

// The record of a node of each kind; null when the node is of another kind
// (instance: null unless a dynamic instance).
zota_group* zota_group_of(const zota_node* node);
zota_property* zota_property_of(const zota_node* node);
const zota_action* zota_action_of(const zota_node* node);
zota_link* zota_link_of(const zota_node* node);
zota_instance* zota_instance_of(const zota_node* node);
// The record's bytes whatever the kind: where the node's block keeps it.
void* zota_node_record(const zota_node* node);
// The node's description: the schema's for what it built, a link's target's.
const char* zota_node_description(const zota_node* node);
