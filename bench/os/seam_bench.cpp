// Commands per second through the driver seam to the adapter emulator, with
// one and two client processes' worth of threads, and the cost of one NIC
// command including the port re-enumeration that precedes it.
#include "common/settings.h"
#include "zota/os/commands.h"
#include "zota/os/devices.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

struct EmulatorProcess {
    std::string root, socket;
    pid_t pid = -1;
    EmulatorProcess() {
        char tmpl[] = "/tmp/kxemu-bench-XXXXXX";
        root = ::mkdtemp(tmpl);
        socket = root + "/kxemu.sock";
        ::setenv("ZOTA_HOST_ROOT", root.c_str(), 1);
        ::setenv("ZOTA_DRIVER", "emulator", 1);
        ::setenv("ZOTA_EMULATOR_SOCKET", socket.c_str(), 1);
        zota::reload_settings();
        std::string fixture = std::string(KXEMU_FIXTURES) + "/two_adapters.json";
        std::string exe = KXEMU_PATH;
        char* argv[] = {exe.data(), const_cast<char*>("--fixture"), fixture.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        zota_glob.valid_hba = os_get_port_instances(zota_glob.port_instances);
        zota_glob.nic_valid_hba = os_get_nic_port_instances(zota_glob.nic_port_instances);
        os_put_nic_port_instances(zota_glob.nic_port_instances);
    }
    ~EmulatorProcess() {
        os_put_port_instances(zota_glob.port_instances);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        std::filesystem::remove_all(root);
    }
};

EmulatorProcess* emu = nullptr;

// One iSCSI command per iteration (controller attributes, 540 bytes).
void BM_IscsiCommand(benchmark::State& state) {
    std::uint8_t attrs[540];
    for (auto _ : state) {
        std::uint32_t s = ioctl_fetch_controller_attribs(1, attrs, 0, 0, 1);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IscsiCommand)->UseRealTime();

// Two clients at once: each of two child processes of the emulator's view is
// stood in for by its own process, each with its own connection.
void BM_IscsiCommandTwoProcesses(benchmark::State& state) {
    const int per_child = 2000;
    for (auto _ : state) {
        pid_t kids[2];
        for (pid_t& k : kids) {
            k = ::fork();
            if (k == 0) {
                // A fresh connection of its own, as a second process would have.
                zota_glob.port_instances.fill(zota::wire::kNoHandle);
                zota_glob.valid_hba = os_get_port_instances(zota_glob.port_instances);
                std::uint8_t attrs[540];
                for (int i = 0; i < per_child; ++i)
                    ioctl_fetch_controller_attribs(1, attrs, 0, 0, 1);
                ::_exit(0);
            }
        }
        for (pid_t k : kids)
            ::waitpid(k, nullptr, 0);
    }
    state.SetItemsProcessed(state.iterations() * 2 * per_child);
}
BENCHMARK(BM_IscsiCommandTwoProcesses)->UseRealTime()->Unit(benchmark::kMillisecond);

// One NIC command: open the NIC device, chip information, esx.conf names,
// the command itself, close.
void BM_NicCommandWithReenumeration(benchmark::State& state) {
    std::uint8_t p[540];
    for (auto _ : state) {
        std::uint32_t s = ioctl_fetch_controller_attribs(1, p, 0, 0, 2);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NicCommandWithReenumeration)->UseRealTime();

// The re-enumeration alone, for the share it takes of a NIC command.
void BM_NicReenumerationOnly(benchmark::State& state) {
    for (auto _ : state) {
        std::uint32_t s = zota_os_refresh_nic_ports();
        os_put_nic_port_instances(zota_glob.nic_port_instances);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_NicReenumerationOnly)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    EmulatorProcess e;
    emu = &e;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
