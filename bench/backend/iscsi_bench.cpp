// What the SNMP side pays for iSCSI values: one statistics property read
// through the library to the adapter emulator (a logical HBA's counter, and a
// session's counter from the batched session statistics), and the number of
// driver commands that reading every property of one session costs.
#include "kxemu_harness.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/lock.h"
#include "zota/core/property.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using zota::walk::child;
using zota::walk::instances;

const char* const kFixture = "../../tests/unit/zota/backend/fixtures/iscsi_sessions.json";

zota_node* lhba = nullptr;

// Builds the chain Korvex, iSCSI physical HBA, logical HBA; returns 1 if any step fails, else the
// bitwise OR of the two walks, which is nonzero when either walk returns nonzero.
std::uint32_t startup() {
    zota_node* kx = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
    zota_node* phba = kx ? initialize_iSCSIPhysicalHBA(kx, nullptr, nullptr, nullptr) : nullptr;
    // The port record and a PortNumber of "0" must be on the physical HBA before the logical HBA
    // is built below it.
    if (!phba || !zota_set_port_record(phba, 1) || set_prop_val(phba, "PortNumber", "0") < 0)
        return 1;
    lhba = initialize_LogicalHBA(phba, nullptr, nullptr, nullptr);
    if (lhba == nullptr) return 1;
    zota_cmd_addr a = zota_cmd_addr_of(lhba);
    // Bitwise | rather than || runs the session walk even when the target walk reports an error.
    return get_all_targets(lhba, a, false) | get_all_sessions(lhba, a, lhba);
}

// One emulator and one open library for the whole run.
struct World {
    kxemu_test::Kxemu emu;
    bool ok = false;
    // Any failed step leaves ok false, so every benchmark skips instead of reading from a
    // half-built tree.
    World() {
        if (!emu.start(kFixture)) return;
        kxemu_test::Kxemu::enumerate();
        zota_register_session_handlers();
        zota_schema_install();
        zota_schema_set_backend(startup, nullptr);
        ok = ZOTA_init() == 0;
    }
    // The back end hook is cleared only after ZOTA_exit has closed the library.
    ~World() {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
    }
    // Commands the emulator has served so far.
    long commands() const {
        // Asks the emulator's control tool for its counters, whose reply is expected to begin "ok
        // commands N".
        std::string cmd = std::string(KXEMU_CTL_PATH) + " --socket " + emu.socket + " stats";
        std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
        long n = -1;
        // Gives -1 when popen fails or the reply does not parse.
        if (p && std::fscanf(p.get(), "ok commands %ld", &n) != 1) n = -1;
        return n;
    }
};

// A function-local static, so the emulator starts with the first benchmark that calls this and
// stops at program exit.
World& world() {
    static World w;
    return w;
}

// Holds the library mutex during the lookup; returns null when the target has no Session instance.
zota_node* first_session() {
    zota_lock_guard lock(zota_library_mutex());
    zota_node* t = find_target(lhba, "iqn.2001-04.com.example:disk1");
    std::vector<zota_node*> s = instances(t, "Session");
    return s.empty() ? nullptr : s.front();
}

// Looks up the property node once, outside the timed loop, so each iteration costs one read by
// tags.
void read_property(zota_node* group, const char* name, benchmark::State& state) {
    zota_node* p = internal_get_node(group, name, NODE_PROPERTY);
    char value[kValueBytes];
    for (auto _ : state)
        if (ZOTA_get_property_val(group->tag, p->tag, value, sizeof value) != 0)
            state.SkipWithError("read failed");
}

void BM_InitiatorStatisticRead(benchmark::State& state) {
    if (!world().ok) return state.SkipWithError("no emulator");
    read_property(child(lhba, "iSCSIStatistics"), "SessionCount", state);
}
BENCHMARK(BM_InitiatorStatisticRead)->Unit(benchmark::kMicrosecond);

void BM_SessionStatisticRead(benchmark::State& state) {
    if (!world().ok) return state.SkipWithError("no emulator");
    zota_node* s = first_session();
    if (s == nullptr) return state.SkipWithError("no session");
    read_property(child(s, "iSCSISessionStatistics"), "CmdPdus", state);
}
BENCHMARK(BM_SessionStatisticRead)->Unit(benchmark::kMicrosecond);

// Every property of the group and of every group below it, once.
std::size_t read_all(std::uint32_t group) {
    std::uint32_t tags[256];
    std::uint32_t count = 256;
    std::size_t n = 0;
    char value[kValueBytes];
    // Each level reads at most 256 properties and at most 256 subgroups; n counts reads made,
    // whether or not they succeed.
    if (ZOTA_get_child_tags(group, tags, &count, NODE_PROPERTY) == 0)
        for (std::uint32_t i = 0; i < count; ++i, ++n)
            ZOTA_get_property_val(group, tags[i], value, sizeof value);
    // Reset because the first query leaves count holding the number of properties found.
    count = 256;
    if (ZOTA_get_child_tags(group, tags, &count, NODE_GROUP) == 0)
        for (std::uint32_t i = 0; i < count; ++i)
            n += read_all(tags[i]);
    return n;
}

void BM_WholeSessionRead(benchmark::State& state) {
    if (!world().ok) return state.SkipWithError("no emulator");
    zota_node* s = first_session();
    if (s == nullptr) return state.SkipWithError("no session");
    long before = world().commands();
    std::size_t properties = 0;
    for (auto _ : state)
        properties = read_all(s->tag);
    long after = world().commands();
    state.counters["properties"] = static_cast<double>(properties);
    // The emulator's command delta over the whole run, divided by the iterations, gives driver
    // commands per full read of one session.
    state.counters["driver_commands"] =
        static_cast<double>(after - before) / static_cast<double>(state.iterations());
}
// Fixed at 20 iterations, so the command count is spread over a known number of reads.
BENCHMARK(BM_WholeSessionRead)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
