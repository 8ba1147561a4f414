#include "zota/core/alloc.h"

#include <cstdlib>

std::atomic<long> zota_counter{0};

void* zota_dmalloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) zota_counter.fetch_add(1, std::memory_order_relaxed);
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
    if (block == nullptr) return;
    zota_counter.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}
