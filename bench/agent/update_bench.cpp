// What bringing the MIB snapshot up to date costs before every request:
// with the library's change count (the hierarchy is walked only when it
// changed) against a full walk every time, on a generated host of one
// instance with 100 sessions served by the adapter emulator.
#include "mib/snapshot.h"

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

void BM_UpdateWithChangeCount(benchmark::State& state) {
    if (!host().ok) return state.SkipWithError("no emulated host");
    for (auto _ : state)
        benchmark::DoNotOptimize(mib_snapshot_update(false));
}
BENCHMARK(BM_UpdateWithChangeCount);

void BM_UpdateFullWalk(benchmark::State& state) {
    if (!host().ok) return state.SkipWithError("no emulated host");
    for (auto _ : state)
        benchmark::DoNotOptimize(mib_snapshot_update(true));
    state.counters["sessions"] = static_cast<double>(totalSessionInstantcount);
}
BENCHMARK(BM_UpdateFullWalk)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
