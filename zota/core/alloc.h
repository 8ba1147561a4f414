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

// Allocations that failed on the calling thread since it started (the
// counting allocator's, and those a public entry point saw fail as
// std::bad_alloc). A public entry point compares it before and after its
// work to tell a call that failed for want of memory from any other.
unsigned long zota_alloc_failures_here();
void zota_note_alloc_failure();

// Fault simulation, for tests, in the calling thread only: the allocation
// after the next `countdown` successful ones fails, and so do the
// `repeat` - 1 after it (repeat 0: every one after it) until
// zota_alloc_faults_off(). A test raises the countdown from 0 until the call
// under test succeeds, so that every allocation the call makes fails once,
// and checks each failure's status and what it left behind.
void zota_alloc_fail_after(long countdown, long repeat = 0);
// Stops the failures; returns how many allocations were failed.
long zota_alloc_faults_off();
