#include "zota/core/node.h"

#include "zota/core/alloc.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

template <typename T> T* record_as(const zota_node* node, std::uint32_t type) {
    return (node && node->type == type) ? static_cast<T*>(zota_node_record(node)) : nullptr;
}

} // namespace

void* zota_node_record(const zota_node* node) {
    return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(node)) +
           kNodeRecordOffset;
}

zota_group* zota_group_of(const zota_node* node) {
    return record_as<zota_group>(node, NODE_GROUP);
}

zota_link* zota_link_of(const zota_node* node) {
    return record_as<zota_link>(node, NODE_LINK);
}

zota_property* zota_property_of(const zota_node* node) {
    return record_as<zota_property>(node, NODE_PROPERTY);
}

const zota_action* zota_action_of(const zota_node* node) {
    const zota_action_ref* a = record_as<zota_action_ref>(node, NODE_ACTION);
    return a ? a->desc->action : nullptr;
}

zota_instance* zota_instance_of(const zota_node* node) {
    zota_group* g = zota_group_of(node);
    return g ? g->instance : nullptr;
}

const char* zota_node_description(const zota_node* node) {
    if (node == nullptr) return "";
    const char* text = nullptr;
    switch (node->type) {
    case NODE_GROUP:
        text = zota_group_of(node)->description;
        break;
    case NODE_PROPERTY:
        text = zota_property_of(node)->desc->description;
        break;
    case NODE_ACTION:
        text = record_as<zota_action_ref>(node, NODE_ACTION)->desc->description;
        break;
    case NODE_LINK:
        // A link says what it names; the target lives as long as the link.
        return zota_node_description(zota_link_of(node)->target);
    default:
        break;
    }
    return text ? text : "";
}

// ---- property values ----------------------------------------------------------
//
// The slot holds a short value itself, NUL-filled, so its last byte is NUL.
// A longer value lies in a block of exactly its length: the slot then holds
// the block's address and the value's length, and its last byte says so.

namespace {

constexpr unsigned char kValueInBlock = 0xFF;
constexpr std::size_t kBlockLengthAt = sizeof(char*);
static_assert(kBlockLengthAt + sizeof(std::uint16_t) < kInlineValueBytes - 1);
static_assert(kValueBytes - 1 <= UINT16_MAX);

bool in_block(const zota_property* p) {
    return p->slot[kInlineValueBytes - 1] == kValueInBlock;
}

char* block_of(const zota_property* p) {
    char* block;
    std::memcpy(&block, p->slot, sizeof block);
    return block;
}

std::size_t block_length(const zota_property* p) {
    std::uint16_t n;
    std::memcpy(&n, p->slot + kBlockLengthAt, sizeof n);
    return n;
}

void hold_block(zota_property* p, char* block, std::size_t n) {
    const auto length = static_cast<std::uint16_t>(n);
    std::memset(p->slot, 0, sizeof p->slot);
    std::memcpy(p->slot, &block, sizeof block);
    std::memcpy(p->slot + kBlockLengthAt, &length, sizeof length);
    p->slot[kInlineValueBytes - 1] = kValueInBlock;
}

} // namespace

const char* zota_property::value() const {
    return in_block(this) ? block_of(this) : reinterpret_cast<const char*>(slot);
}

bool zota_init_property(zota_property* p, const zota_property_desc& desc) {
    p->desc = &desc;
    std::memset(p->slot, 0, sizeof p->slot);
    return zota_store_value(p, desc.default_value ? desc.default_value : "");
}

bool zota_store_value(zota_property* p, std::string_view text) {
    const std::size_t n = std::min(text.size(), kValueBytes - 1);
    text = text.substr(0, n);
    char* old = in_block(p) ? block_of(p) : nullptr;
    if (old != nullptr && block_length(p) == n) {
        // Same length, as most refreshed values are: the block fits it.
        std::memmove(old, text.data(), n);
        return true;
    }
    if (n < kInlineValueBytes) {
        // The text may lie in the slot itself: move it, then clear the rest.
        unsigned char bytes[kInlineValueBytes] = {};
        if (n) std::memcpy(bytes, text.data(), n);
        std::memcpy(p->slot, bytes, sizeof bytes);
    } else {
        char* block = static_cast<char*>(zota_dmalloc(n + 1));
        if (block == nullptr) return false;
        std::memcpy(block, text.data(), n); // the text may lie in the old value: copy first
        block[n] = '\0';
        hold_block(p, block, n);
    }
    zota_dfree(old);
    return true;
}

void zota_release_value(zota_property* p) {
    if (in_block(p)) zota_dfree(block_of(p));
    std::memset(p->slot, 0, sizeof p->slot);
}

const char* zota_valid_values(const zota_property* p) {
    return p->desc->valid_values ? p->desc->valid_values : "";
}
