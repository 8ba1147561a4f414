// The agent's answers over time: served from its snapshot whatever the
// adapters do, through a private snmpd, the agent and the adapter emulator.
#include "harness.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using it::SnmpHarness;
using Clock = std::chrono::steady_clock;

const std::string kTwoAdapters = std::string(KXEMU_FIXTURES) + "/two_adapters.json";
const std::string kPort0 = "/adapters/0/iscsi_functions/0/logical_hbas/0";

// "OID" -> "TYPE: value", numeric OIDs.
using Cells = std::map<std::string, std::string>;

Cells parse(const std::string& out) {
    Cells cells;
    std::stringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find(" = ");
        if (eq != std::string::npos) cells[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return cells;
}

Cells walk_both(const SnmpHarness& h) {
    Cells a = parse(h.bulkwalk(".1.3.6.1.2.1.141").out);
    Cells b = parse(h.bulkwalk(".1.3.6.1.2.1.142").out);
    a.insert(b.begin(), b.end());
    return a;
}

std::string value_of(const SnmpHarness& h, const std::string& oid) {
    Cells c = parse(h.get(oid).out);
    return c.empty() ? "" : c.begin()->second;
}

struct Host {
    SnmpHarness h;
    explicit Host(std::map<std::string, std::string> env) : h(options(std::move(env))) {
        h.start_emulator();
        h.start_master();
        h.start_agent();
    }
    static SnmpHarness::Options options(std::map<std::string, std::string> env) {
        SnmpHarness::Options o;
        o.fixture = kTwoAdapters;
        o.agent_env = std::move(env);
        return o;
    }
};

// Every answer of the adapters delayed past what a master waits for a
// sub-agent: each GET of every served column still answers at once with the
// value served before, the agent stays the same process, and once the
// adapters answer again fresh values follow within a few periods.
TEST(SnapshotServing, AnswersAtOnceWhileTheAdaptersHang) {
    Host host({{"RAVADE_REFRESH_INTERVAL", "1"}, {"RAVADE_COHERENCE_MS", "0"}});
    ASSERT_TRUE(host.h.wait_registered());
    const pid_t agent = host.h.agent().pid();
    const Cells before = walk_both(host.h);
    ASSERT_GT(before.size(), 200u);
    // One served cell of each column: the OID up to its 12 column sub-identifiers.
    std::map<std::string, std::string> one_per_column;
    for (const auto& [oid, value] : before) {
        std::size_t dots = 0, end = 0;
        for (; end < oid.size() && dots < 13; ++end)
            dots += oid[end] == '.' ? 1 : 0;
        one_per_column.try_emplace(oid.substr(0, end), oid);
    }

    ASSERT_EQ(host.h.emulator_control({"delay", "8000"}).status, 0);
    const auto hold_until = Clock::now() + std::chrono::seconds(9);
    int rounds = 0;
    while (Clock::now() < hold_until) {
        for (const auto& [column, oid] : one_per_column) {
            const auto start = Clock::now();
            const std::string value = value_of(host.h, oid);
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << oid;
            EXPECT_EQ(value, before.at(oid)) << oid;
        }
        ++rounds;
    }
    EXPECT_EQ(walk_both(host.h).size(), before.size()) << "a walk is answered whole";
    EXPECT_GE(rounds, 1);
    ASSERT_TRUE(host.h.agent().running());

    ASSERT_EQ(host.h.emulator_control({"delay", "0"}).status, 0);
    ASSERT_EQ(host.h.emulator_control({"bump", kPort0 + "/sessions/0/stats/cmd_pdus", "5"}).status,
              0);
    const std::string pdus = ".1.3.6.1.2.1.142.1.10.2.1.1.1.1.1";
    std::string now;
    EXPECT_TRUE(it::wait_until([&] { return (now = value_of(host.h, pdus)) == "Counter32: 1205"; },
                               std::chrono::seconds(30)))
        << now;
    EXPECT_TRUE(host.h.agent().running());
    EXPECT_EQ(host.h.agent().pid(), agent);
}

} // namespace
