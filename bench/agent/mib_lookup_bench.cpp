// Cost of one GET / GETNEXT lookup in the MIB entry list as it grows, next to
// the linear walk over the list that a plain linked list would need.
#include "agent/mib_entry.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

// Columns of 64 rows each under 1.3.6.1.2.1.142.1.x.1.1.c, like the real list.
void build_list(int n) {
    releaseAllMIBEntries();
    for (int i = 0; i < n; ++i) {
        MibEntry* e = AllocMibEntry();
        const std::uint32_t base[] = {1, 3, 6, 1, 2, 1, 142, 1, 10, 1, 1};
        std::memcpy(e->oid, base, sizeof base);
        e->oid[11] = static_cast<std::uint32_t>(2 + i / 64);
        e->oid[12] = static_cast<std::uint32_t>(1 + i % 64);
        e->oid_len = 13;
        InsertMibEntry(e, pLastMib);
    }
}

std::vector<std::vector<oid>> requests(int n) {
    std::vector<std::vector<oid>> out;
    for (MibEntry* e = pFirstMib; e; e = e->next)
        out.emplace_back(e->oid, e->oid + e->oid_len);
    std::vector<std::vector<oid>> spread;
    for (size_t i = 0; i < 1024; ++i)
        spread.push_back(out[(i * 7919) % static_cast<size_t>(n)]);
    return spread;
}

MibEntry* linear_exact(const oid* name, size_t len) {
    for (MibEntry* e = pFirstMib; e; e = e->next)
        if (CompareEntryOid(*e, name, len) == 0) return e;
    return nullptr;
}

void BM_Get(benchmark::State& state) {
    build_list(static_cast<int>(state.range(0)));
    auto reqs = requests(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const auto& r = reqs[i++ & 1023];
        benchmark::DoNotOptimize(FindMibEntryExact(r.data(), r.size()));
    }
}

void BM_GetNext(benchmark::State& state) {
    build_list(static_cast<int>(state.range(0)));
    auto reqs = requests(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const auto& r = reqs[i++ & 1023];
        benchmark::DoNotOptimize(FindMibEntryNext(r.data(), r.size()));
    }
}

void BM_GetLinearWalk(benchmark::State& state) {
    build_list(static_cast<int>(state.range(0)));
    auto reqs = requests(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const auto& r = reqs[i++ & 1023];
        benchmark::DoNotOptimize(linear_exact(r.data(), r.size()));
    }
}

BENCHMARK(BM_Get)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GetNext)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GetLinearWalk)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
