// The back end's start-up against the adapter emulator: how long opening
// the library takes (adapter discovery, the whole tree the firmware
// describes, the host files restored), where that time goes, what it asks of
// the adapters and of the disk, and the memory the open tree holds.
//
// Per fixture (the two-adapter host, the generated large host: 16 adapters,
// 128 targets and 64 sessions per logical HBA; BENCH_FIXTURE adds another):
//   - the first open (no host files yet) and the following ones (the host
//     files the first one wrote), each with the wall time of every start-up
//     phase, the firmware commands by opcode, file reads, writes, fsyncs and
//     renames, and the ratio of the wall time to its floor: the time the
//     commands spent in the driver seam;
//   - peak resident size of a process that opens the library, heap held by
//     the open tree, bytes per property instance and per session;
//   - a refresh of one adapter's targets (and so their sessions and LUNs)
//     with nothing changed and with one session changed: time, commands and
//     nodes added or deleted;
//   - every target's authentication method read through the API, as a
//     snapshot build reads it: time and host-file reads per round.
// BM_StartUpScaling opens generated hosts of 1x, 2x and 4x the large host's
// sessions. Figures, not a test.
#include "kxemu_harness.h"
#include "startup_profile.h"
#include "zota/backend/adapter/startup_phases.h"
#include "zota/backend/backend.h"
#include "zota/core/alloc.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"
#include "zota/core/property.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- what the open tree holds ------------------------------------------------

std::size_t block_bytes(const void* p) {
    // malloc's own header comes with every block.
    return p == nullptr ? 0 : ::malloc_usable_size(const_cast<void*>(p)) + sizeof(std::size_t);
}

// The heap a property instance takes: its node's block, which holds its
// record (its share of the group's block when it lies there), and the
// value's block (none while the value fits the record).
std::size_t property_bytes(const zota_node* node) {
    std::size_t n = (node->flags & kNodeInGroupBlock) ? kNodeRecordOffset + sizeof(zota_property)
                                                      : block_bytes(node);
    if (const zota_property* p = zota_property_of(node);
        p && p->value() != reinterpret_cast<const char*>(p->slot))
        n += block_bytes(p->value());
    return n;
}

struct Census {
    long groups = 0, properties = 0, actions = 0, links = 0, sessions = 0, targets = 0;
    std::size_t property_heap = 0;
};

void count(const zota_node* node, Census& c) {
    switch (node->type) {
    case NODE_PROPERTY:
        ++c.properties;
        c.property_heap += property_bytes(node);
        return;
    case NODE_ACTION:
        ++c.actions;
        return;
    case NODE_LINK:
        ++c.links;
        return;
    default:
        break;
    }
    ++c.groups;
    if (zota_instance_of(node) != nullptr) {
        if (std::strcmp(node->name, "Session") == 0) ++c.sessions;
        if (std::strcmp(node->name, "Target") == 0) ++c.targets;
    }
    const zota_group* g = zota_group_of(node);
    for (const zota_node* child = g->first_child; child != node; child = child->next)
        count(child, c);
}

Census census() {
    zota_lock_guard lock(zota_library_mutex());
    Census c;
    count(get_node(0), c);
    return c;
}

struct Memory {
    long peak_rss_kib = -1;
    long heap_bytes = -1; // held by the open library
};

constexpr const char* kMeasureFlag = "--measure-open";

// Run as `bench_backend --measure-open 0|1` by measure_memory: a fresh
// process whose peak resident size says what opening the library costs.
int measure_open(bool open) {
    zota_backend_install();
    const auto before = ::mallinfo2().uordblks;
    if (open && ZOTA_init() != 0) return 1;
    Memory m;
    m.heap_bytes = static_cast<long>(::mallinfo2().uordblks - before);
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    m.peak_rss_kib = ru.ru_maxrss;
    std::printf("%ld %ld\n", m.peak_rss_kib, m.heap_bytes);
    return 0;
}

// A fresh process (this program again, on the emulator the settings name)
// that opens the library once, or not at all.
Memory measure_memory(bool open) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string cmd = "'" + self + "' " + kMeasureFlag + (open ? " 1" : " 0");
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    Memory m;
    if (p == nullptr || std::fscanf(p.get(), "%ld %ld", &m.peak_rss_kib, &m.heap_bytes) != 2)
        return {};
    return m;
}

// ---- one start-up's profile ---------------------------------------------------

struct Profile {
    double wall_ms = 0;
    zota::startup::PhaseTimes phases{};
    bench::CountingDriver::Counts seam;
    bench::FileIo io;
};

bool open_profiled(bench::CountingDriver& driver, Profile& p) {
    driver.reset();
    bench::reset_file_io();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = ZOTA_init() == 0;
    p.wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    p.phases = zota::startup::phase_times();
    p.seam = driver.counts();
    p.io = bench::file_io();
    return ok;
}

void print_profile(const std::string& fixture, const char* which, const Profile& p) {
    const double seam_ms = static_cast<double>(p.seam.seam_ns) / 1e6;
    std::printf("\n== start-up profile: %s, %s open ==\n", fixture.c_str(), which);
    std::printf("wall %.1f ms; driver seam %.1f ms for %ld requests and %ld opens "
                "(%.1f us each); wall / seam floor %.2f\n",
                p.wall_ms, seam_ms, p.seam.requests, p.seam.opens,
                p.seam.requests ? seam_ms * 1000 / static_cast<double>(p.seam.requests) : 0.0,
                seam_ms > 0 ? p.wall_ms / seam_ms : 0.0);
    std::printf("files: %ld reads (%ld bytes), %ld writes (%ld bytes), %ld fsyncs, %ld renames\n",
                p.io.reads, p.io.read_bytes, p.io.writes, p.io.write_bytes, p.io.fsyncs,
                p.io.renames);
    std::printf("phases (ms):");
    for (std::size_t i = 0; i < p.phases.size(); ++i)
        if (p.phases[i] > 0)
            std::printf(" %s %.1f;", std::string(zota::startup::kPhaseNames[i]).c_str(),
                        static_cast<double>(p.phases[i]) / 1e6);
    std::printf("\ncommands by kind subsystem/opcode:");
    std::vector<std::pair<long, std::string>> by(p.seam.by_command.size());
    std::transform(p.seam.by_command.begin(), p.seam.by_command.end(), by.begin(),
                   [](const auto& kv) {
                       return std::pair{kv.second, kv.first};
                   });
    std::sort(by.rbegin(), by.rend());
    for (const auto& [n, key] : by)
        std::printf(" %s=%ld", key.c_str(), n);
    std::printf("\n");
    std::fflush(stdout);
}

// ---- the benchmarks -------------------------------------------------------------

// With the library closed: the census opens it once; the memory is measured
// in fresh processes.
void report_memory(benchmark::State& state, const std::string& fixture) {
    if (ZOTA_init() != 0) return;
    const Census c = census();
    ZOTA_exit();
    const Memory without = measure_memory(false), with = measure_memory(true);
    state.counters["nodes"] = static_cast<double>(c.groups + c.properties + c.actions + c.links);
    state.counters["properties"] = static_cast<double>(c.properties);
    state.counters["sessions"] = static_cast<double>(c.sessions);
    state.counters["peak_rss_kib"] = static_cast<double>(with.peak_rss_kib);
    state.counters["tree_rss_kib"] = static_cast<double>(with.peak_rss_kib - without.peak_rss_kib);
    state.counters["heap_kib"] = static_cast<double>(with.heap_bytes) / 1024;
    const double per_property =
        c.properties ? static_cast<double>(c.property_heap) / static_cast<double>(c.properties) : 0;
    state.counters["bytes_per_property"] = per_property;
    std::printf("\n== memory: %s ==\n%ld groups, %ld properties, %ld actions, %ld links; "
                "%ld targets, %ld sessions\n"
                "peak RSS %ld KiB (%ld KiB over a process that does not open); heap held %.1f MiB; "
                "%.0f bytes per property instance (%.1f MiB in all); %.0f heap bytes per session\n",
                fixture.c_str(), c.groups, c.properties, c.actions, c.links, c.targets, c.sessions,
                with.peak_rss_kib, with.peak_rss_kib - without.peak_rss_kib,
                static_cast<double>(with.heap_bytes) / (1 << 20), per_property,
                static_cast<double>(c.property_heap) / (1 << 20),
                c.sessions ? static_cast<double>(with.heap_bytes) / static_cast<double>(c.sessions)
                           : 0.0);
    std::fflush(stdout);
}

void BM_StartUp(benchmark::State& state, const std::string& fixture) {
    kxemu_test::Kxemu emu;
    if (!emu.start(fixture)) {
        state.SkipWithError(("emulator did not start on " + fixture).c_str());
        return;
    }
    zota_backend_install();
    bench::CountingSeam seam;
    Profile first, next;
    if (!open_profiled(seam.driver(), first)) {
        state.SkipWithError("ZOTA_init failed");
        return;
    }
    ZOTA_exit();
    for (auto _ : state) {
        if (!open_profiled(seam.driver(), next)) {
            state.SkipWithError("ZOTA_init failed");
            break;
        }
        state.SetIterationTime(next.wall_ms / 1000);
        state.PauseTiming();
        ZOTA_exit();
        state.ResumeTiming();
    }
    const std::string name = std::filesystem::path(fixture).stem();
    print_profile(name, "first", first);
    print_profile(name, "next", next);
    state.counters["first_open_ms"] = first.wall_ms;
    state.counters["commands"] = static_cast<double>(next.seam.requests);
    state.counters["fsyncs"] = static_cast<double>(next.io.fsyncs);
    state.counters["bytes_written"] = static_cast<double>(next.io.write_bytes);
    state.counters["wall_over_floor"] =
        next.seam.seam_ns ? next.wall_ms * 1e6 / static_cast<double>(next.seam.seam_ns) : 0;
    report_memory(state, name);
    zota_schema_set_backend(nullptr, nullptr);
}

// The targets below from, as nodes (the library's lock held by the caller).
std::vector<zota_node*> targets_below(zota_node* from) {
    std::vector<zota_node*> out;
    std::vector<zota_node*> stack{from};
    while (!stack.empty()) {
        zota_node* n = stack.back();
        stack.pop_back();
        const zota_group* g = zota_group_of(n);
        if (g == nullptr) continue;
        if (zota_instance_of(n) != nullptr && std::strcmp(n->name, "Target") == 0) {
            out.push_back(n);
            continue;
        }
        for (zota_node* c = g->first_child; c != n; c = c->next)
            stack.push_back(c);
    }
    return out;
}

// Every target of the first adapter, by tag.
std::vector<std::uint32_t> first_adapter_targets() {
    zota_lock_guard lock(zota_library_mutex());
    std::vector<std::uint32_t> tags;
    zota_node* adapter = get_first_instance(get_node(0), "Korvex");
    if (adapter == nullptr) return tags;
    for (zota_node* t : targets_below(adapter))
        tags.push_back(t->tag);
    return tags;
}

// Every target's Authentication group with the tags of its CHAPParam and
// AuthenticationMethod.
struct TargetAuthentication {
    std::uint32_t group, level, method;
};
std::vector<TargetAuthentication> target_authentications() {
    zota_lock_guard lock(zota_library_mutex());
    std::vector<TargetAuthentication> out;
    for (zota_node* t : targets_below(get_node(0))) {
        zota_node* options = internal_get_node(t, "TargetLoginOptions", NODE_GROUP);
        zota_node* auth =
            options ? internal_get_node(options, "Authentication", NODE_GROUP) : nullptr;
        zota_node* level = auth ? internal_get_node(auth, "CHAPParam", NODE_PROPERTY) : nullptr;
        zota_node* method =
            auth ? internal_get_node(auth, "AuthenticationMethod", NODE_PROPERTY) : nullptr;
        if (level != nullptr && method != nullptr)
            out.push_back({auth->tag, level->tag, method->tag});
    }
    return out;
}

// What a snapshot build asks of every target's saved options: its CHAP
// level (a read that reloads the target's saved line from savetgt.txt) and
// then its authentication method, through the API. Time and host-file reads
// of the first round, at once after the open, and per round later.
void BM_TargetAuthenticationRead(benchmark::State& state, const std::string& fixture) {
    kxemu_test::Kxemu emu;
    if (!emu.start(fixture)) {
        state.SkipWithError(("emulator did not start on " + fixture).c_str());
        return;
    }
    zota_backend_install();
    if (ZOTA_init() != 0) {
        state.SkipWithError("ZOTA_init failed");
        return;
    }
    const auto methods = target_authentications();
    long failed = 0;
    // One round's wall time in microseconds; its file reads in file_io().
    const auto round = [&] {
        bench::reset_file_io();
        const auto start = std::chrono::steady_clock::now();
        char value[ZOTA_VALUE_BYTES];
        for (const TargetAuthentication& a : methods) {
            failed += ZOTA_get_property_val(a.group, a.level, value, sizeof value) != 0;
            failed += ZOTA_get_property_val(a.group, a.method, value, sizeof value) != 0;
        }
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count();
    };
    // The first round comes at once after the open, as the agent's first
    // snapshot does, while the host files the open wrote are new.
    const double first_us = round();
    const bench::FileIo first_io = bench::file_io();
    // The later ones come once the files' times are old enough to trust.
    ::usleep(2'100'000);
    long reads = 0, read_bytes = 0, rounds = 0;
    double us = 0;
    for (auto _ : state) {
        us += round();
        state.PauseTiming();
        reads += bench::file_io().reads;
        read_bytes += bench::file_io().read_bytes;
        ++rounds;
        state.ResumeTiming();
    }
    ZOTA_exit();
    const double n = static_cast<double>(methods.size());
    state.SetLabel(std::to_string(methods.size()) + " targets");
    state.counters["first_round_ms"] = first_us / 1000;
    state.counters["first_round_file_reads"] = static_cast<double>(first_io.reads);
    state.counters["file_reads_per_round"] = rounds ? static_cast<double>(reads) / rounds : 0;
    state.counters["file_bytes_per_round"] = rounds ? static_cast<double>(read_bytes) / rounds : 0;
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["us_per_target"] = rounds && n > 0 ? us / (n * static_cast<double>(rounds)) : 0;
    zota_schema_set_backend(nullptr, nullptr);
}

// One adapter's targets refreshed, as the agent does between snapshots; with
// change_session, one session's state is changed by the firmware first (and
// put back before the next round).
void BM_Refresh(benchmark::State& state, const std::string& fixture, bool change_session) {
    kxemu_test::Kxemu emu;
    if (!emu.start(fixture)) {
        state.SkipWithError(("emulator did not start on " + fixture).c_str());
        return;
    }
    zota_backend_install();
    bench::CountingSeam seam;
    if (ZOTA_init() != 0) {
        state.SkipWithError("ZOTA_init failed");
        return;
    }
    const std::vector<std::uint32_t> targets = first_adapter_targets();
    const std::string session = "/adapters/0/iscsi_functions/0/logical_hbas/0/sessions/0";
    long commands = 0, changes = 0, rounds = 0;
    bool dropped = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (change_session)
            emu.ctl(std::string("set ") + session + "/state \"" + (dropped ? "open" : "recovery") +
                    "\"");
        dropped = !dropped;
        seam.driver().reset();
        const std::uint64_t structure = zota_structure_changes();
        state.ResumeTiming();
        for (std::uint32_t tag : targets)
            ZOTA_refresh_group(tag);
        state.PauseTiming();
        commands += seam.driver().counts().requests;
        changes += static_cast<long>(zota_structure_changes() - structure);
        ++rounds;
        state.ResumeTiming();
    }
    ZOTA_exit();
    state.SetLabel(std::to_string(targets.size()) + " targets");
    state.counters["commands"] = rounds ? static_cast<double>(commands) / rounds : 0;
    state.counters["nodes_changed"] = rounds ? static_cast<double>(changes) / rounds : 0;
    zota_schema_set_backend(nullptr, nullptr);
}

// A generated host of scale times the large host's sessions: the wall time
// and the memory must grow in step with the objects.
void BM_StartUpScaling(benchmark::State& state, unsigned scale) {
    char dir[] = "/tmp/bench-scale-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(dir) + "/host.json";
    // A logical HBA holds at most 128 targets: more sessions go to the same
    // targets.
    if (kxemu_test::run(
            {KXEMU_FIXTURE_GEN_PATH, path, "16", "4", "128", std::to_string(64 * scale)}) != 0) {
        std::filesystem::remove_all(dir);
        state.SkipWithError("fixture generator failed");
        return;
    }
    BM_StartUp(state, path);
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kMeasureFlag) == 0)
        return measure_open(std::strcmp(argv[2], "1") == 0);
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> fixtures = {"two_adapters.json"};
    if (std::filesystem::exists(KXEMU_LARGE_FIXTURE)) fixtures.push_back(KXEMU_LARGE_FIXTURE);
    if (const char* f = std::getenv("BENCH_FIXTURE")) fixtures.push_back(f);
    for (const std::string& f : fixtures) {
        const std::string name = std::filesystem::path(f).stem();
        benchmark::RegisterBenchmark(("BM_StartUp/" + name).c_str(), BM_StartUp, f)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(("BM_TargetAuthenticationRead/" + name).c_str(),
                                     BM_TargetAuthenticationRead, f)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark(("BM_Refresh/" + name + "/unchanged").c_str(), BM_Refresh, f,
                                     false)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(10);
        benchmark::RegisterBenchmark(("BM_Refresh/" + name + "/one_session_changed").c_str(),
                                     BM_Refresh, f, true)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(10);
    }
    for (unsigned scale : {1u, 2u, 4u})
        benchmark::RegisterBenchmark(("BM_StartUpScaling/" + std::to_string(scale) + "x").c_str(),
                                     BM_StartUpScaling, scale)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
