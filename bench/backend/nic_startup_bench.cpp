// The NIC side's share of start-up against the adapter emulator: every
// adapter's event log, its ports' discovery groups with their DCBX state,
// its ARM firmware's logging modules and its NC-SI attributes, run again on
// the open hierarchy (each step replaces what it built). Set beside
// BM_StartUp of bench_backend, which times the whole start-up on the same
// fixture, it gives the iSCSI side's share too. Figures, not a test.
#include "bench_fixture.h"
#include "kxemu_harness.h"
#include "zota/backend/backend.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_startup.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Step = std::uint32_t (*)(zota_node*);

void run(benchmark::State& state, Step step) {
    kxemu_test::Kxemu emu;
    if (!emu.start(bench::fixture())) {
        state.SkipWithError("emulator did not start");
        return;
    }
    zota_backend_install();
    if (ZOTA_init() != 0) {
        state.SkipWithError("library did not open");
        return;
    }
    std::size_t adapters = 0;
    for (auto _ : state) {
        zota_lock_guard lock(zota_library_mutex());
        const auto all = zota::walk::instances(get_node(0), "Korvex");
        adapters = all.size();
        for (zota_node* adapter : all)
            benchmark::DoNotOptimize(step(adapter));
    }
    state.counters["adapters"] = static_cast<double>(adapters);
    ZOTA_exit();
}

std::uint32_t whole_nic_side(zota_node* adapter) {
    ZOTA_get_all_eventlog(adapter);
    get_port_discovery_config(adapter);
    ZOTA_get_extfat_modes(adapter);
    return ZOTA_get_all_ncsi(adapter);
}

void BM_NicSide(benchmark::State& state) {
    run(state, whole_nic_side);
}
void BM_EventLogs(benchmark::State& state) {
    run(state, ZOTA_get_all_eventlog);
}
void BM_PortsAndDcbx(benchmark::State& state) {
    run(state, get_port_discovery_config);
}
void BM_ExtFat(benchmark::State& state) {
    run(state, ZOTA_get_extfat_modes);
}
void BM_Ncsi(benchmark::State& state) {
    run(state, ZOTA_get_all_ncsi);
}

BENCHMARK(BM_NicSide)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EventLogs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PortsAndDcbx)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExtFat)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Ncsi)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
