// What one build of the snapshot costs the worker (the walk of the tree and
// every served cell read through the library), and what the snapshot holds
// per cell, on a generated host of one instance with 100 sessions served by
// the adapter emulator.
#include "mib/snapshot_builder.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The emulator on the generated host, and the library opened on it, for the
// whole run.
struct Host {
    std::string root;
    pid_t emulator = -1;
    bool ok = false;
    Host() {
        char tmpl[] = "/tmp/ravade-update-bench-XXXXXX";
        root = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root + "/tmp");
        std::string fixture = root + "/host.json";
        pid_t gen = spawn({KXEMU_FIXTURE_GEN, fixture, "1", "1", "100", "100"});
        int st = 0;
        if (gen < 0 || ::waitpid(gen, &st, 0) != gen || st != 0) return;
        std::string socket = root + "/var/run/kxemu.sock";
        ::setenv("ZOTA_HOST_ROOT", root.c_str(), 1);
        ::setenv("ZOTA_DRIVER", "emulator", 1);
        ::setenv("ZOTA_EMULATOR_SOCKET", socket.c_str(), 1);
        emulator = spawn({KXEMU_PATH, "--fixture", fixture, "--host-root", root});
        for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ok = REREDIInitialize() == 0;
    }
    ~Host() {
        if (emulator > 0) {
            ::kill(emulator, SIGTERM);
            ::waitpid(emulator, nullptr, 0);
        }
        std::filesystem::remove_all(root);
    }
};

Host& host() {
    static Host h;
    return h;
}

void BM_WalkOnly(benchmark::State& state) {
    if (!host().ok) return state.SkipWithError("no emulated host");
    MibSnapshotBuilder builder;
    for (auto _ : state) {
        MibSnapshot s;
        builder.ObtainZOTAInstances(s);
        benchmark::DoNotOptimize(s.SessionGroupTag.size());
    }
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMicrosecond);

void BM_WholeBuild(benchmark::State& state) {
    if (!host().ok) return state.SkipWithError("no emulated host");
    MibSnapshotBuilder builder;
    std::shared_ptr<const MibSnapshot> last;
    for (auto _ : state)
        last = builder.build(last.get());
    state.counters["sessions"] = static_cast<double>(last->totalSessionInstantcount());
    state.counters["cells"] = static_cast<double>(last->cell_count());
    state.counters["bytes/cell"] =
        static_cast<double>(last->bytes()) / static_cast<double>(last->cell_count());
}
BENCHMARK(BM_WholeBuild)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
