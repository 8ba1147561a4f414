// The hierarchy save format as a client's file may hold it: restore the
// input, save what came of it, refresh the adapters (a refresh deletes
// targets that restored links may sit under), then restore the save into a
// fresh hierarchy and save again. The two saves must agree, and closing the
// library must give back every allocation.
#include "fuzz/common.h"
#include "tests/unit/zota/core/test_schema.h"
#include "zota/core/alloc.h"
#include "zota/core/debug_log.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/property.h"
#include "zota/core/zota.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string save_all() {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    if (out == nullptr) std::abort();
    save_node(get_node(0), out, PROP_WRITABLE);
    std::fclose(out);
    std::string saved(text, size);
    std::free(text);
    return saved;
}

void restore_text(const char* data, std::size_t size) {
    std::string copy(data, size); // fmemopen refuses an empty buffer
    copy.push_back('\0');
    std::FILE* in = ::fmemopen(copy.data(), size == 0 ? 1 : size, "r");
    if (in == nullptr) std::abort();
    {
        zota_lock_guard lock(zota_library_mutex());
        restore_hm(in);
    }
    std::fclose(in);
}

// Every adapter's refresh throws its targets away: links made by the
// restore must not make that read freed memory.
void refresh_adapters() {
    std::uint32_t tags[16];
    std::uint32_t count = 16;
    if (ZOTA_get_child_tags(0, tags, &count, ZOTA_KIND_GROUP) != 0) return;
    for (std::uint32_t i = 0; i < count; ++i)
        ZOTA_refresh_group(tags[i]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::private_host_root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::int32_t level = zota_debug_level; // a restored line may change it
    testschema::configure(2, 1);
    testschema::install();
    const long before = zota_counter.load();
    if (ZOTA_init() != 0) std::abort();
    restore_text(reinterpret_cast<const char*>(data), size);
    const std::string first = save_all();
    refresh_adapters();
    ZOTA_exit();
    if (zota_counter.load() != before) {
        std::fprintf(stderr, "restore: %ld allocations left behind\n",
                     zota_counter.load() - before);
        std::abort();
    }

    if (ZOTA_init() != 0) std::abort();
    restore_text(first.data(), first.size());
    const std::string second = save_all();
    ZOTA_exit();
    if (zota_counter.load() != before) std::abort();
    if (first != second) {
        std::fprintf(stderr,
                     "restore: the round trip changed the save\n--- first\n%s--- second\n%s",
                     first.c_str(), second.c_str());
        std::abort();
    }
    testschema::reset();
    zota_debug_level = level;
    return 0;
}
