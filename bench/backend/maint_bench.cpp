// Adapter maintenance through the library to the adapter emulator: flashing
// a 16 MiB KX3 image (every component the image format knows, written in
// 32 KiB chunks), and retrieving and compressing a 64 MiB core dump (four
// instances of a 16 MiB segment, each compressed as it is written). Figures
// in MiB/s of image or dump; not a test.
#include "image_gen.h"
#include "kxemu_harness.h"
#include "zota/backend/backend.h"
#include "zota/backend/maintenance/coredump.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSegmentBytes = 16u << 20;
constexpr std::uint32_t kInstances = 4;

struct World {
    kxemu_test::Kxemu emu;
    bool ok = false;
    World() {
        if (!emu.start("two_adapters.json")) return;
        const std::string dump = "set /adapters/0/maintenance {\"coredump\":{\"asic_id\":305419708,"
                                 "\"components\":[{},{},{\"segments\":[{\"size\":" +
                                 std::to_string(kSegmentBytes) +
                                 ",\"highest_instance\":" + std::to_string(kInstances - 1) +
                                 ",\"seed\":3}]}]}}";
        if (emu.ctl(dump) != 0) return;
        zota_backend_install();
        ok = ZOTA_init() == 0;
    }
    ~World() {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
    }
};

World& world() {
    static World w;
    return w;
}

std::uint32_t run(const char* group, const char* action, const std::string& param) {
    zota_node* g = internal_get_node_path((std::string("ROOT/") + group).c_str(), NODE_GROUP);
    std::uint32_t act = 0;
    if (g == nullptr || ZOTA_get_node_tag(g->tag, action, &act, ZOTA_KIND_ACTION) != 0) return 99;
    std::vector<char> block(ZOTA_PARAM_BLOCK_BYTES, 0);
    for (std::size_t i = 1; i < ZOTA_PARAM_SLOTS; ++i)
        block[256 * i] = static_cast<char>(ZOTA_PARAM_NOT_GIVEN);
    std::snprintf(block.data(), 256, "%s", param.c_str());
    return ZOTA_do_action(g->tag, act, block.data(), nullptr);
}

void BM_FlashKx3Image(benchmark::State& state) {
    World& w = world();
    if (!w.ok) {
        state.SkipWithError("emulator or library did not start");
        return;
    }
    std::vector<std::uint32_t> all;
    for (const auto& c : zota::wire::kKx3Components)
        all.push_back(c.dir_type);
    std::vector<std::uint8_t> image = image_gen::Kx3{.dir_types = all}.build();
    image.resize(16u << 20); // the whole 16 MiB file, as shipped images are padded
    std::filesystem::create_directories(w.emu.root + "/images");
    {
        std::ofstream out(w.emu.root + "/images/fw.kfp", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
    for (auto _ : state)
        if (run("Korvex0", "UpgradeFlashROM", "/images/fw.kfp") != 0) {
            state.SkipWithError("update failed");
            return;
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_FlashKx3Image)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One dump per iteration into a fresh file under /dumps, counting the bytes
// each file ends up holding; dump(world, host path) returns false on failure.
template <typename Dump> void time_dumps(benchmark::State& state, const char* stem, Dump dump) {
    World& w = world();
    if (!w.ok) {
        state.SkipWithError("emulator or library did not start");
        return;
    }
    std::filesystem::create_directories(w.emu.root + "/dumps");
    std::uint64_t written = 0;
    int n = 0;
    for (auto _ : state) {
        const std::string name = "/dumps/" + std::string(stem) + std::to_string(n++) + ".bin";
        if (!dump(w, name)) {
            state.SkipWithError("core dump failed");
            return;
        }
        state.PauseTiming();
        written += std::filesystem::file_size(w.emu.root + name);
        std::filesystem::remove(w.emu.root + name);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * std::uint64_t{kSegmentBytes} * kInstances));
    state.counters["file_MiB"] =
        static_cast<double>(written) / static_cast<double>(state.iterations()) / (1 << 20);
}

void BM_CoreDump64MiB(benchmark::State& state) {
    time_dumps(state, "core", [](World&, const std::string& name) {
        return run("Korvex0", "RetrieveOvalinkCoreDump", name) == 0;
    });
}
BENCHMARK(BM_CoreDump64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same 64 MiB with every segment instance compressed as it is written,
// as the byte-code segments that ask for it are.
void BM_CoreDumpCompressed64MiB(benchmark::State& state) {
    time_dumps(state, "packed", [](World& w, const std::string& name) {
        zota_coredump d;
        zota_lock_guard lock(zota_library_mutex());
        zota_node* adapter = internal_get_node_path("ROOT/Korvex0", NODE_GROUP);
        d.port = get_port_number(zota::walk::instances(adapter, "NICPhysicalHBA").front());
        if (d.file.create(w.emu.root + name) != zota::maint::FileError::None) return false;
        for (std::uint32_t i = 0; i < kInstances; ++i)
            ZOTA_write_each_segment_data(d, 2, 0, i, 0, kSegmentBytes, {}, true, 0, 0);
        return d.file.commit();
    });
}
BENCHMARK(BM_CoreDumpCompressed64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
