/*
 * Counting allocator with a per-thread fault injector. zota_dmalloc asks fault_due before calling
 * malloc. It counts each live block in the process-wide zota_counter and each failure, injected or
 * real, in the thread's failures_here. zota_dfree takes the count down again.
 * zota_alloc_fail_after arms the injector, and zota_alloc_faults_off disarms it and reports how
 * many it failed.
 */
#include "zota/core/alloc.h"

#include <cstdlib>

std::atomic<long> zota_counter{0};

namespace {

// The injected failures are the arming thread's own: the library's other
// threads allocate as usual, so a countdown always names the same
// allocation of the call under test.
struct Faults {
    bool armed = false;
    long countdown = 0;
    long repeat = 0;
    long failed = 0;
};
thread_local Faults faults;
thread_local unsigned long failures_here = 0;

// Example: countdown 2 and repeat 1 let two allocations through, fail the third, then let all
// later ones through.
bool fault_due() {
    if (!faults.armed) return false;
    if (faults.countdown > 0) {
        --faults.countdown;
        return false;
    }
    if (faults.repeat > 0 && faults.failed >= faults.repeat) return false;
    ++faults.failed;
    return true;
}

} // namespace

void zota_alloc_fail_after(long countdown, long repeat) {
    faults = Faults{true, countdown < 0 ? 0 : countdown, repeat < 0 ? 0 : repeat, 0};
}

long zota_alloc_faults_off() {
    const long failed = faults.failed;
    faults = Faults{};
    return failed;
}

unsigned long zota_alloc_failures_here() {
    return failures_here;
}

void zota_note_alloc_failure() {
    ++failures_here;
}

void* zota_dmalloc(std::size_t size) {
    // A zero-size request asks malloc for 1 byte, so it still gets a distinct block that is
    // counted and freed like any other.
    void* p = fault_due() ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        ++failures_here;
        return nullptr;
    }
    zota_counter.fetch_add(1, std::memory_order_relaxed);
    return p;
}

char* zota_dstrdup(const char* text) {
    if (text == nullptr) return nullptr;
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(zota_dmalloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

void zota_dfree(void* block) {
    // A null block is neither counted nor freed, keeping the counter matched to zota_dmalloc's
    // successes.
    if (block == nullptr) return;
    zota_counter.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}
