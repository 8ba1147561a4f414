// Replaces the global operator new and delete of the program it is linked
// into (a file of its own, so that no caller's inlined delete meets it).
#include "heap_faults.h"

#include <cstdlib>
#include <new>

namespace {

struct Faults {
    bool armed = false;
    long countdown = 0;
    long repeat = 0;
    long failed = 0;
};
thread_local Faults faults;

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

namespace heap_faults {

void fail_after(long countdown, long repeat) {
    faults = Faults{true, countdown < 0 ? 0 : countdown, repeat < 0 ? 0 : repeat, 0};
}

long off() {
    const long failed = faults.failed;
    faults = Faults{};
    return failed;
}

} // namespace heap_faults

// Every form of the plain family, so that each block is allocated and freed
// by the same pair (malloc and free) whichever form a caller used.
namespace {

void* allocate(std::size_t size) noexcept {
    return fault_due() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
    void* p = allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
