// The cost of one failure-watch poll step (a snapshot build, then the login
// and session rounds over every instance) with nothing changed, the usual
// case, for one instance and for sixteen. The hierarchy is built in process by
// the schema builders with the statistics served from the tree, so the
// firmware's share is not in the figure.
#include "agent/failure_watch.h"
#include "common/settings.h"
#include "mib/snapshot_builder.h"
#include "zota/core/hierarchy.h"
#include "zota/core/property.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/catalogue.h"
#include "zota/schema/handlers.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr const char* kCounterProperties[] = {
    "SessionDigestErrors", "SessionConnectionTimeout", "SessionFormatErrors", "SessionFailureCount",
    "LoginAuthFails",      "LoginNegoFails",           "LoginFailures"};
int instances_to_build = 1;

bool drop_trap(const TrapDescriptor&) {
    return true;
}

// Logical HBAs spread over Korvex adapters of eight iSCSI ports each.
std::uint32_t build_instances() {
    zota_node* korvex = nullptr;
    for (int i = 0; i < instances_to_build; ++i) {
        if (i % 8 == 0) korvex = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
        zota_node* phba =
            korvex ? initialize_iSCSIPhysicalHBA(korvex, nullptr, nullptr, nullptr) : nullptr;
        zota_node* lhba = phba ? initialize_LogicalHBA(phba, nullptr, nullptr, nullptr) : nullptr;
        if (lhba == nullptr || internal_set_property(lhba, "Enabled", "True") != 0)
            return static_cast<std::uint32_t>(i + 1);
        zota_node* stats = internal_get_node(lhba, "iSCSIStatistics", NODE_GROUP);
        for (const char* counter : kCounterProperties)
            internal_set_property(stats, counter, "0");
    }
    return 0;
}

// A throw-away host root and the library opened on the built instances for
// one run of the benchmark.
struct Watched {
    std::filesystem::path root;
    MibSnapshotBuilder builder;
    std::shared_ptr<const MibSnapshot> snap;
    bool ok = false;

    explicit Watched(int instances) {
        char tmpl[] = "/tmp/ravade-watch-bench-XXXXXX";
        root = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root / "tmp");
        ::setenv("ZOTA_HOST_ROOT", root.c_str(), 1);
        zota::reload_settings();
        instances_to_build = instances;
        zota_clear_registered_handlers();
        for (const auto* group : zota::schema::all_groups())
            for (const auto& p : group->properties)
                zota_register_property_handler(p.handler, handle_internal_property);
        zota_schema_install();
        zota_schema_set_backend(build_instances, nullptr);
        mib_library_closed();
        reset_failure_watches();
        set_trap_sender(drop_trap);
        if (REREDIInitialize() != 0) return;
        step();
        prime_failure_watches(*snap);
        ok = failure_watches().size() == static_cast<std::size_t>(instances);
    }
    ~Watched() {
        ZOTA_exit();
        mib_library_closed();
        snap.reset();
        reset_failure_watches();
        set_trap_sender(nullptr);
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
        ::unsetenv("ZOTA_HOST_ROOT");
        zota::reload_settings();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    // What the agent does at each step: a snapshot, the watches, both rounds.
    unsigned step() {
        snap = builder.build(snap.get());
        watch_instances(*snap);
        return watch_login_round(*snap) + watch_session_round(*snap);
    }
};

void BM_OnePollStep(benchmark::State& state) {
    Watched w(static_cast<int>(state.range(0)));
    if (!w.ok) return state.SkipWithError("the instances were not built");
    for (auto _ : state)
        benchmark::DoNotOptimize(w.step());
}
BENCHMARK(BM_OnePollStep)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
