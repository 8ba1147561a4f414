// The agent's answers over time: served from its snapshot whatever the
// adapters do, through a private snmpd, the agent and the adapter emulator.
#include "harness.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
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

// The rows a walk of one column finds.
std::size_t rows_of(const SnmpHarness& h, const std::string& column) {
    return parse(h.bulkwalk(column).out).size();
}

using Env = std::map<std::string, std::string>;

struct Host {
    SnmpHarness h;
    explicit Host(std::map<std::string, std::string> env, std::string fixture = kTwoAdapters)
        : h(options(std::move(env), std::move(fixture))) {
        h.start_emulator();
        h.start_master();
        h.start_agent();
    }
    static SnmpHarness::Options options(std::map<std::string, std::string> env,
                                        std::string fixture) {
        SnmpHarness::Options o;
        o.fixture = std::move(fixture);
        o.agent_env = std::move(env);
        return o;
    }
    void control(const std::vector<std::string>& args) {
        auto r = h.emulator_control(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
};

// Columns of the session tables, each served for every session row.
const std::string kSsnDirection = ".1.3.6.1.2.1.142.1.10.1.1.3";
const std::string kSsnCmdPDUs = ".1.3.6.1.2.1.142.1.10.2.1.1";
const std::string kSsnCxnDigestErrors = ".1.3.6.1.2.1.142.1.10.3.1.1";

// Every answer of the adapters delayed past what a master waits for a
// sub-agent: each GET of every served column still answers at once with the
// value served before, the agent stays the same process, and once the
// adapters answer again fresh values follow within a few periods.
TEST(SnapshotServing, AnswersAtOnceWhileTheAdaptersHang) {
    Host host(Env{{"RAVADE_REFRESH_INTERVAL", "1"}, {"RAVADE_COHERENCE_MS", "0"}});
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

// A counter across an adapter outage longer than the limit: it answers its
// last value meanwhile and never less, and the session's discontinuity time
// moves when it is read again; an instance counter that the adapter started
// over moves the instance's discontinuity time.
TEST(SnapshotServing, CountersNeverGoBackWithoutTheirDiscontinuityTimeMoving) {
    Host host(Env{{"RAVADE_REFRESH_INTERVAL", "1"},
                  {"RAVADE_COHERENCE_MS", "0"},
                  {"RAVADE_OUTAGE_LIMIT", "1"}});
    ASSERT_TRUE(host.h.wait_registered());
    const std::string pdus = kSsnCmdPDUs + ".1.1.1";
    const std::string ssn_time = ".1.3.6.1.2.1.142.1.10.1.1.21.1.1.1";
    ASSERT_EQ(value_of(host.h, pdus), "Counter32: 1200");
    ASSERT_EQ(value_of(host.h, ssn_time), "Timeticks: (0) 0:00:00.00");

    host.control({"force", "6", "48", "1", "0"}); // session statistics fail
    const auto outage_end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < outage_end)
        EXPECT_EQ(value_of(host.h, pdus), "Counter32: 1200");
    host.control({"unforce", "6", "48"});
    std::string now;
    EXPECT_TRUE(it::wait_until([&] {
        return (now = value_of(host.h, ssn_time)).find("(0)") == std::string::npos;
    })) << now;
    EXPECT_EQ(value_of(host.h, pdus), "Counter32: 1200");

    // The adapter's digest error count of the first port starts over.
    const std::string digest = ".1.3.6.1.2.1.142.1.1.2.1.1.1";
    const std::string inst_time = ".1.3.6.1.2.1.142.1.1.1.1.13.1";
    ASSERT_EQ(value_of(host.h, digest), "Counter32: 1");
    ASSERT_EQ(value_of(host.h, inst_time), "Timeticks: (0) 0:00:00.00");
    host.control({"set", kPort0 + "/initiator_stats/digest_errors", "0"});
    EXPECT_TRUE(it::wait_until([&] { return value_of(host.h, digest) == "Counter32: 0"; }));
    EXPECT_EQ(value_of(host.h, inst_time).find("(0)"), std::string::npos);
}

// The statistics tables augment the session table: a row for every session
// row, the closed session of the fixture included.
TEST(SnapshotServing, EverySessionRowHasItsStatisticsRows) {
    Host host(Env{});
    ASSERT_TRUE(host.h.wait_registered());
    const std::size_t sessions = rows_of(host.h, kSsnDirection);
    EXPECT_EQ(sessions, 4u) << "the fixture has four sessions, one of them closed";
    EXPECT_EQ(rows_of(host.h, kSsnCmdPDUs), sessions);
    EXPECT_EQ(rows_of(host.h, kSsnCxnDigestErrors), sessions);
}

// A session made and one ended on the adapter show within two periods.
TEST(SnapshotServing, SessionsMadeAndEndedShowWithinTwoPeriods) {
    Host host(Env{{"RAVADE_REFRESH_INTERVAL", "1"}});
    ASSERT_TRUE(host.h.wait_registered());
    ASSERT_EQ(rows_of(host.h, kSsnDirection), 4u);
    host.control({"drop", kPort0 + "/sessions/0"});
    // Two periods, and room for a loaded machine's build.
    EXPECT_TRUE(it::wait_until([&] { return rows_of(host.h, kSsnDirection) == 3; },
                               std::chrono::seconds(2 + 3)));
    host.control({"add", kPort0 + "/sessions/-",
                  R"({"handle":131080,"state":"open","isid_qualifier":9,"tsih":30,)"
                  R"("target":"iqn.2010-01.com.storage:disk1","connections":[{"id":9,"cid":1,)"
                  R"("source":"10.10.1.10","source_port":50009,"destination":"10.10.1.20",)"
                  R"("destination_port":3260}],"stats":{"cmd_pdus":3}})"});
    EXPECT_TRUE(it::wait_until([&] { return rows_of(host.h, kSsnDirection) == 4; },
                               std::chrono::seconds(2 + 3)));
    EXPECT_EQ(value_of(host.h, ".1.3.6.1.2.1.142.1.10.1.1.6.1.1.5"), "Gauge32: 30")
        << "the new session has a new index";
}

// An iSCSI port that appears after the agent started is served without a
// restart, and the port that was there keeps its rows' indexes.
TEST(SnapshotServing, ALatePortIsServedWithoutARestart) {
    nlohmann::json fixture;
    std::ifstream(kTwoAdapters) >> fixture;
    nlohmann::json late = fixture["adapters"][0]["iscsi_functions"][1];
    fixture["adapters"][0]["iscsi_functions"].erase(1);
    char tmpl[] = "/tmp/ravade-late-XXXXXX.json";
    const int fd = ::mkstemps(tmpl, 5);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(tmpl) << fixture.dump();
    Host host(Env{{"RAVADE_REFRESH_INTERVAL", "1"}, {"RAVADE_REENUMERATE_INTERVAL", "1"}}, tmpl);
    ASSERT_TRUE(host.h.wait_registered());
    it::fs::remove(tmpl);
    const std::string instances = ".1.3.6.1.2.1.142.1.1.1.1.2"; // iscsiInstDescr
    ASSERT_EQ(rows_of(host.h, instances), 1u);
    const Cells before = parse(host.h.bulkwalk(kSsnDirection).out);
    ASSERT_EQ(before.size(), 3u);

    host.control({"add", "/adapters/0/iscsi_functions/-", late.dump()});
    EXPECT_TRUE(
        it::wait_until([&] { return rows_of(host.h, instances) == 2; }, std::chrono::seconds(20)));
    // The late port's session is served under the new instance; the others
    // keep their rows.
    EXPECT_TRUE(it::wait_until([&] { return rows_of(host.h, kSsnDirection) == 4; }));
    const Cells after = parse(host.h.bulkwalk(kSsnDirection).out);
    for (const auto& [oid, value] : before)
        EXPECT_EQ(after.count(oid), 1u) << oid;
    EXPECT_EQ(after.count(kSsnDirection + ".2.1.4"), 1u);
}

// Every session of the large host (16 adapters, 4,096 sessions) has its row.
TEST(SnapshotServing, EveryOneOfTheLargeHostsSessionsIsServed) {
    const std::string fixture = it::fs::temp_directory_path() / "ravade-it-large.json";
    auto gen = it::run({KXEMU_FIXTURE_GEN_BIN, fixture});
    ASSERT_EQ(gen.status, 0) << gen.err;
    Host host(Env{{"RAVADE_FIRST_SNAPSHOT_WAIT", "600"}}, fixture);
    ASSERT_TRUE(host.h.wait_registered(true, std::chrono::seconds(600)));
    it::fs::remove(fixture);
    EXPECT_EQ(rows_of(host.h, kSsnDirection), 4096u);
    EXPECT_EQ(rows_of(host.h, kSsnCmdPDUs), 4096u);
}

} // namespace
