// Counting allocation for every record the library and the back end own.
//
// The counter is the number of live allocations; a test (or a leak hunt on a
// host) reads it before and after a piece of work to see what stayed behind.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

extern std::atomic<long> zota_counter;

void* zota_dmalloc(std::size_t size);
char* zota_dstrdup(const char* text);
void zota_dfree(void* block);

// A zero-filled record of a plain type from the counting allocator, or null.
template <typename T> T* zota_dalloc_record() {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "library records are plain data");
    void* p = zota_dmalloc(sizeof(T));
    if (p == nullptr) return nullptr;
    std::memset(p, 0, sizeof(T));
    return std::launder(static_cast<T*>(p));
}
