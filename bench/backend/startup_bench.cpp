// The back end's start-up against the adapter emulator: how long opening
// the library takes (adapter discovery, the whole tree the firmware
// describes, the host files restored) and the memory it holds once open.
//
// The fixture is the large host the emulator's build generates (16
// adapters, 128 targets and 64 sessions per logical HBA), else the
// two-adapter host; BENCH_FIXTURE names another. Figures, not a test.
#include "bench_fixture.h"
#include "kxemu_harness.h"
#include "zota/backend/backend.h"
#include "zota/core/alloc.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::uint32_t count_nodes(zota_node* node) {
    std::uint32_t n = 1;
    if (zota_group* g = zota_group_of(node))
        for (zota_node* c = g->first_child; c != node; c = c->next)
            n += count_nodes(c);
    return n;
}

std::uint32_t live_nodes() {
    zota_lock_guard lock(zota_library_mutex());
    return count_nodes(get_node(0));
}

// The peak resident size of a fresh process that opens the library once,
// less that of one that does not: what the open hierarchy costs.
long peak_kib(bool open) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        if (open && ZOTA_init() != 0) ::_exit(1);
        rusage ru{};
        ::getrusage(RUSAGE_SELF, &ru);
        long kib = ru.ru_maxrss;
        [[maybe_unused]] ssize_t n = ::write(fds[1], &kib, sizeof kib);
        ::_exit(0);
    }
    long kib = -1;
    ::close(fds[1]);
    [[maybe_unused]] ssize_t n = ::read(fds[0], &kib, sizeof kib);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return kib;
}

void BM_StartUp(benchmark::State& state) {
    kxemu_test::Kxemu emu;
    const std::string name = bench::fixture();
    if (!emu.start(name)) {
        state.SkipWithError(("emulator did not start on " + name).c_str());
        return;
    }
    zota_backend_install();
    std::uint32_t nodes = 0;
    long allocations = 0;
    for (auto _ : state) {
        if (ZOTA_init() != 0) {
            state.SkipWithError("ZOTA_init failed");
            break;
        }
        state.PauseTiming();
        nodes = live_nodes();
        allocations = zota_counter.load();
        state.ResumeTiming();
        ZOTA_exit();
    }
    state.SetLabel(name);
    state.counters["nodes"] = nodes;
    state.counters["live_allocations"] = static_cast<double>(allocations);
    const long without = peak_kib(false), with = peak_kib(true);
    state.counters["peak_rss_kib"] = static_cast<double>(with);
    state.counters["hierarchy_kib"] = static_cast<double>(with - without);
    zota_schema_set_backend(nullptr, nullptr);
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
