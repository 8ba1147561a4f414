#include "zota/core/coherence.h"

#include "zota/core/property.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace {

std::atomic<std::uint32_t> window_ms{0};
std::uint64_t epoch = 1; // moves under the library lock

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The property's own group (a link is followed first) and its record.
zota_group* owner_of(zota_node* property, zota_property*& p) {
    zota_node* target = zota_resolve_link(property);
    p = zota_property_of(target);
    if (p == nullptr || p->desc->handler == nullptr || p->desc->handler == handle_internal_property)
        return nullptr; // nothing to fetch: the value lives in the library
    return target->parent ? zota_group_of(target->parent) : nullptr;
}

// Stamps the group as fetched now, in this epoch, by the handler of by.
void stamp(zota_group* g, zota_node* by) {
    g->fetched_by = zota_resolve_link(by);
    g->fetched_at = now_ns();
    g->fetch_epoch = epoch;
}

} // namespace

void zota_set_coherence_window(std::uint32_t milliseconds) {
    window_ms.store(milliseconds);
}

void zota_coherence_invalidate() {
    ++epoch;
}

bool zota_coherent_read(zota_node* property, char* buffer) {
    std::uint32_t window = window_ms.load();
    zota_property* p = nullptr;
    zota_group* g = window ? owner_of(property, p) : nullptr;
    if (g == nullptr || g->fetched_by == nullptr || g->fetch_epoch != epoch) return false;
    zota_property* fetcher = zota_property_of(g->fetched_by);
    if (fetcher == nullptr || fetcher->desc->handler != p->desc->handler) return false;
    if (now_ns() - g->fetched_at >= static_cast<std::int64_t>(window) * 1'000'000) return false;
    const std::size_t n = strnlen(p->value(), kValueBytes - 1);
    std::memcpy(buffer, p->value(), n);
    buffer[n] = '\0';
    return true;
}

void zota_note_fetch(zota_node* property, const char* buffer) {
    if (window_ms.load() == 0) return;
    zota_property* p = nullptr;
    zota_group* g = owner_of(property, p);
    if (g == nullptr) return;
    // What the handler answered is the value from now on, whether or not it
    // kept it itself.
    zota_store_value(p, {buffer, strnlen(buffer, kValueBytes - 1)});
    stamp(g, property);
}

bool zota_coherence_enabled() {
    return window_ms.load() != 0;
}

void zota_note_group_fetched(zota_node* member) {
    if (window_ms.load() == 0) return;
    zota_property* p = nullptr;
    if (zota_group* g = owner_of(member, p)) stamp(g, member);
}
