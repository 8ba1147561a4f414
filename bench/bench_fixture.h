// Which emulator fixture a start-up benchmark loads: BENCH_FIXTURE if set,
// otherwise the generated large fixture when the build made it, otherwise the
// small checked-in one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

inline std::string fixture() {
    if (const char* f = std::getenv("BENCH_FIXTURE")) return f;
#ifdef KXEMU_LARGE_FIXTURE
    if (std::filesystem::exists(KXEMU_LARGE_FIXTURE)) return KXEMU_LARGE_FIXTURE;
#endif
    return "two_adapters.json";
}

} // namespace bench
