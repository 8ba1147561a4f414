/*
 * Holds a back-end record and its release function in a group node's record fields, and counts
 * reads that asked for the wrong record type; the typed templates in the header call these.
 */
#include "zota/core/node_record.h"

#include "zota/core/debug_log.h"

#include <atomic>

namespace {
std::atomic<unsigned long> mismatches{0};
} // namespace

void zota_record_type_mismatch(const zota_node* node, const std::type_info& held,
                               const std::type_info& asked) {
    // Relaxed ordering: the counter is only a tally, read alone.
    mismatches.fetch_add(1, std::memory_order_relaxed);
    pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "record of node %u (%s) holds %s, read as %s\n",
           node ? node->tag : 0u, node && node->name ? node->name : "?", held.name(), asked.name());
}

bool zota_attach_record(zota_node* node, void* record, void (*release)(void*)) {
    zota_group* g = zota_group_of(node);
    if (g == nullptr) return false;
    // The record held before is released first, so attaching twice does not leak it.
    zota_release_record(g);
    g->record = record;
    g->record_release = release;
    return true;
}

void* zota_record_of(const zota_node* node) {
    const zota_group* g = zota_group_of(node);
    return g == nullptr ? nullptr : g->record;
}

unsigned long zota_record_type_mismatches() {
    return mismatches.load(std::memory_order_relaxed);
}
