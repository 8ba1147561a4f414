// Cost of the library calls the SNMP side makes on every request, in a
// hierarchy the size of a fully populated host (16 adapters, about 21,500
// nodes), from one and from two threads; and the cost of building and
// tearing down such a hierarchy.
#include "zota/core/backend.h"
#include "zota/core/builder.h"
#include "zota/core/zota.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

namespace {

// 16 adapters times 8 ports times 10 targets gives the 1,280 targets that startup builds.
constexpr std::uint32_t kAdapters = 16, kPorts = 8, kTargets = 10;

// Zero-initialized storage of 2, 128 and 256 bytes, handed to the adapter, port and target
// descriptors below.
std::array<std::uint8_t, 2> adapter_bits;
std::array<std::uint8_t, kAdapters * kPorts> port_bits;
std::array<std::uint8_t, kAdapters * kPorts * 2> target_bits;

// Adjacent string literals concatenate, so PROP("Mtu") carries "value of Mtu". Every property is
// read-only, of string type, limited to 64 and handled by handle_internal_property.
#define PROP(n)                                                                                    \
    { n, "", PROP_READONLY, VAL_STRING, 0, 64, "value of " n, "", handle_internal_property }
constexpr zota_property_desc kProps[] = {PROP("Name"),  PROP("Model"), PROP("Serial"),
                                         PROP("State"), PROP("Alias"), PROP("Address"),
                                         PROP("Mtu"),   PROP("Speed")};
#undef PROP
// Adapters, ports and sessions get the first six properties; targets get all eight.
const zota_child_desc kSix[] = {{.property = &kProps[0]}, {.property = &kProps[1]},
                                {.property = &kProps[2]}, {.property = &kProps[3]},
                                {.property = &kProps[4]}, {.property = &kProps[5]}};
const zota_child_desc kEight[] = {{.property = &kProps[0]}, {.property = &kProps[1]},
                                  {.property = &kProps[2]}, {.property = &kProps[3]},
                                  {.property = &kProps[4]}, {.property = &kProps[5]},
                                  {.property = &kProps[6]}, {.property = &kProps[7]}};
const zota_group_desc kSession = {"Session", "", 0, {}, nullptr, kSix};
// The ninth child nests the six-property Session group under every target.
const zota_child_desc kTargetChildren[] = {
    {.property = &kProps[0]}, {.property = &kProps[1]}, {.property = &kProps[2]},
    {.property = &kProps[3]}, {.property = &kProps[4]}, {.property = &kProps[5]},
    {.property = &kProps[6]}, {.property = &kProps[7]}, {.group = &kSession}};
const zota_group_desc kAdapter = {"Korvex", "", kAdapters, adapter_bits, nullptr, kSix};
const zota_group_desc kPort = {"LogicalHBA", "", kPorts, port_bits, nullptr, kSix};
const zota_group_desc kTarget = {"Target", "", 16, target_bits, nullptr, kTargetChildren};

// Registered as the backend start-up, this builds the whole hierarchy under the root. A null
// adapter or port silently skips its children; only a failed target stops the build with 1.
std::uint32_t startup() {
    zota_node* root = hm_get_root("");
    for (std::uint32_t a = 0; a < kAdapters; ++a) {
        zota_node* adapter = zota_build_group(kAdapter, root, nullptr, nullptr, nullptr);
        for (std::uint32_t p = 0; p < kPorts && adapter; ++p) {
            zota_node* port = zota_build_group(kPort, adapter, nullptr, nullptr, nullptr);
            for (std::uint32_t t = 0; t < kTargets && port; ++t)
                if (!zota_build_group(kTarget, port, nullptr, nullptr, nullptr)) return 1;
        }
    }
    return 0;
}

// Aborts instead of returning 0, so no benchmark times lookups in a hierarchy that lacks the node
// it expects.
std::uint32_t tag_of(std::uint32_t parent, const char* name) {
    std::uint32_t tag = 0;
    if (ZOTA_get_node_tag(parent, name, &tag, 0) != 0) std::abort();
    return tag;
}

struct Tags {
    std::uint32_t adapter, port, target, property;
};

// The lambda runs once, on first use, so every thread of a two-thread run shares one set of
// lookups.
Tags tags() {
    static Tags t = [] {
        Tags r{};
        r.adapter = tag_of(0, "Korvex15");
        r.port = tag_of(r.adapter, "LogicalHBA7");
        r.target = tag_of(r.port, "Target9");
        r.property = tag_of(r.target, "Speed");
        return r;
    }();
    return t;
}

void BM_GetNodeTagByName(benchmark::State& state) {
    Tags t = tags();
    std::uint32_t out = 0;
    for (auto _ : state) {
        // Each iteration does two lookups, one from the root and one under a port, hence
        // iterations times 2 items.
        benchmark::DoNotOptimize(ZOTA_get_node_tag(0, "Korvex15", &out, ZOTA_KIND_GROUP));
        benchmark::DoNotOptimize(ZOTA_get_node_tag(t.port, "Target9", &out, ZOTA_KIND_GROUP));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_GetValidInstances(benchmark::State& state) {
    Tags t = tags();
    std::uint32_t numbers[16];
    for (auto _ : state) {
        // n is reset to the array's capacity, 16, before every call, since the call receives it by
        // pointer.
        std::uint32_t n = 16;
        benchmark::DoNotOptimize(ZOTA_get_valid_instances(t.port, "Target", numbers, &n));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetPropertyVal(benchmark::State& state) {
    Tags t = tags();
    char value[ZOTA_VALUE_BYTES];
    for (auto _ : state)
        benchmark::DoNotOptimize(ZOTA_get_property_val(t.target, t.property, value, sizeof value));
    state.SetItemsProcessed(state.iterations());
}

void BM_BuildAndTearDown(benchmark::State& state) {
    // Each iteration then starts from an empty library. ZOTA_init after the loop rebuilds the
    // hierarchy for any benchmark that follows.
    ZOTA_exit(); // the shared hierarchy goes for the duration
    for (auto _ : state) {
        ZOTA_init();
        ZOTA_exit();
    }
    ZOTA_init();
}

BENCHMARK(BM_GetNodeTagByName)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_GetValidInstances)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_GetPropertyVal)->Threads(1)->Threads(2)->UseRealTime();
// Registered without Threads, because the loop tears down the hierarchy that other threads would
// be reading.
BENCHMARK(BM_BuildAndTearDown)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The start-up has to be registered before ZOTA_init, which builds the hierarchy that every
    // benchmark reads.
    zota_register_backend_startup(startup, nullptr);
    if (ZOTA_init() != 0) return 1;
    std::uint32_t count = 0;
    std::uint32_t children[64];
    std::uint32_t n = 64;
    // 64 slots leave room above the 16 adapters that startup creates. The count left in n becomes
    // the "adapters" context of the report.
    ZOTA_get_child_tags(0, children, &n, ZOTA_KIND_GROUP);
    count = n;
    benchmark::AddCustomContext("adapters", std::to_string(count));
    // Initialize removes the benchmark library's own flags from argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ZOTA_exit();
    return 0;
}
