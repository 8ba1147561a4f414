// Failure notifications end to end: counters moved on the emulated adapters
// through the emulator's control channel, the agent polling under a real
// snmpd, and a real snmptrapd on loopback receiving what the master sends.
#include "harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

namespace {

using it::SnmpHarness;

const std::string kLhba0 = "/adapters/0/iscsi_functions/0/logical_hbas/0";
const std::string kLhba1 = "/adapters/0/iscsi_functions/1/logical_hbas/0";
const std::string kLoginFailure = ".1.3.6.1.2.1.142.0.2";
const std::string kSessionFailure = ".1.3.6.1.2.1.142.0.3";

SnmpHarness::Options watched() {
    SnmpHarness::Options o;
    o.fixture = std::string(KXEMU_FIXTURES) + "/two_adapters.json";
    o.trap_receiver = true;
    o.agent_env = {{"RAVADE_FAILURE_POLL", "1"}, {"RAVADE_FAILURE_LOGIN_PAUSE", "1"}};
    return o;
}

class Notifications : public ::testing::Test {
  protected:
    SnmpHarness h{watched()};

    void SetUp() override {
        h.start_emulator();
        // Every test here moves counters through the emulator: one that cannot
        // is a broken build of the emulator, not a reason to pass quietly.
        ASSERT_NE(h.emulator_control({"help"}).out.find("bump"), std::string::npos)
            << "the emulator cannot move the failure counters";
        h.start_trap_receiver();
        h.start_master();
        h.start_agent();
        ASSERT_TRUE(h.wait_registered()) << it::read_file(h.host("/tmp/nsnmp_log"));
        // A first poll has run: the baseline is in place and nothing moved.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    void control(const std::vector<std::string>& args) {
        auto r = h.emulator_control(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    // The iSCSI MIB's notifications received so far (the master sends its
    // own, coldStart, to the same sink).
    std::vector<SnmpHarness::Notification> iscsi_notifications() {
        auto all = h.notifications();
        std::erase_if(all,
                      [](const auto& n) { return n.oid.rfind(".1.3.6.1.2.1.142.0.", 0) != 0; });
        return all;
    }

    // Waits for count notifications, then a few more polls for any extra.
    std::vector<SnmpHarness::Notification> received(std::size_t count) {
        it::wait_until([&] { return iscsi_notifications().size() >= count; },
                       std::chrono::seconds(20));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return iscsi_notifications();
    }

    // A snmpget answer line ("OID = TYPE: value").
    std::string get(const std::string& oid) {
        auto r = h.get(oid);
        std::string out = r.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }
};

TEST_F(Notifications, LoginFailureSendsOneNotificationWithTheFiveObjectsOfItsInstance) {
    control({"set", kLhba0 + "/login_stats/last_failure_type", "5"});
    control({"set", kLhba0 + "/login_stats/last_target_name", "\"iqn.2010-01.com.storage:disk4\""});
    control({"set", kLhba0 + "/login_stats/last_target_address", "\"10.10.2.22\""});
    control({"bump", kLhba0 + "/login_stats/failures"});
    control({"bump", kLhba0 + "/login_stats/auth_fails"});

    auto got = received(1);
    ASSERT_EQ(got.size(), 1u) << it::read_file(h.root() / "traps/traps.log");
    EXPECT_EQ(got[0].oid, kLoginFailure);
    const std::vector<std::string> expected{
        ".1.3.6.1.2.1.142.1.8.1.1.1.1.1 = Counter32: 4",
        ".1.3.6.1.2.1.142.1.8.1.1.3.1.1 = OID: .1.3.6.1.2.1.142.1.8.2.1.5.1.1",
        ".1.3.6.1.2.1.142.1.8.1.1.4.1.1 = STRING: \"iqn.2010-01.com.storage:disk4\"",
        ".1.3.6.1.2.1.142.1.8.1.1.5.1.1 = INTEGER: 1",
        ".1.3.6.1.2.1.142.1.8.1.1.6.1.1 = Hex-STRING: 0A 0A 02 16",
    };
    EXPECT_EQ(got[0].varbinds, expected);
    // A manager reading the same objects back gets the same values.
    for (const std::string& vb : expected)
        EXPECT_EQ(get(vb.substr(0, vb.find(' '))), vb);
}

TEST_F(Notifications, NothingChangedSendsNothing) {
    EXPECT_TRUE(received(0).empty());
}

TEST_F(Notifications, OnlyFormatErrorsChangedSendsTheSessionNotification) {
    control({"set", kLhba1 + "/initiator_stats/last_failure_type", "3"});
    control(
        {"set", kLhba1 + "/initiator_stats/last_remote_name", "\"iqn.2010-01.com.storage:disk9\""});
    control({"set", kLhba1 + "/initiator_stats/format_errors", "1"});
    auto got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].oid, kSessionFailure);
    const std::vector<std::string> expected{
        ".1.3.6.1.2.1.142.1.1.1.1.10.2 = Counter32: 0",
        ".1.3.6.1.2.1.142.1.1.1.1.11.2 = OID: .1.3.6.1.2.1.142.1.1.2.1.3.2",
        ".1.3.6.1.2.1.142.1.1.1.1.12.2 = STRING: \"iqn.2010-01.com.storage:disk9\"",
    };
    EXPECT_EQ(got[0].varbinds, expected);
    for (const std::string& vb : expected)
        EXPECT_EQ(get(vb.substr(0, vb.find(' '))), vb);
}

TEST_F(Notifications, TwoInstancesFailingSendOneEach) {
    control({"bump", kLhba0 + "/initiator_stats/session_failures"});
    control({"set", kLhba1 + "/initiator_stats/session_failures", "1"});
    auto got = received(2);
    ASSERT_EQ(got.size(), 2u);
    std::vector<std::string> firsts{got[0].varbinds.at(0), got[1].varbinds.at(0)};
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(firsts[0], ".1.3.6.1.2.1.142.1.1.1.1.10.1 = Counter32: 3");
    EXPECT_EQ(firsts[1], ".1.3.6.1.2.1.142.1.1.1.1.10.2 = Counter32: 1");
    EXPECT_EQ(got[0].oid, kSessionFailure);
    EXPECT_EQ(got[1].oid, kSessionFailure);
}

// An instance whose firmware serves no statistics: nothing is sent and the
// agent goes on serving; once they can be read, the change is reported.
TEST_F(Notifications, InstanceWithoutStatisticsSendsNothingUntilTheyCanBeRead) {
    control({"force", "6", "46", "1", "0"}); // the initiator statistics
    control({"force", "6", "47", "1", "0"}); // the login statistics
    control({"bump", kLhba0 + "/initiator_stats/digest_errors"});
    EXPECT_TRUE(received(0).empty());
    EXPECT_EQ(get(".1.3.6.1.2.1.142.1.1.1.1.10.1")
                  .rfind(".1.3.6.1.2.1.142.1.1.1.1.10.1 = Counter32: ", 0),
              0u);
    EXPECT_TRUE(h.agent().running());

    control({"unforce", "6", "46"});
    control({"unforce", "6", "47"});
    auto got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].oid, kSessionFailure);
}

TEST_F(Notifications, MasterRestartingBetweenPollsLosesNoLaterNotification) {
    h.stop_master();
    control({"bump", kLhba0 + "/login_stats/nego_fails"});
    std::this_thread::sleep_for(std::chrono::seconds(2)); // polls while the master is away
    h.start_master();
    ASSERT_TRUE(h.wait_registered());
    auto got = received(1);
    ASSERT_EQ(got.size(), 1u) << "the change made while the master was away";
    EXPECT_EQ(got[0].oid, kLoginFailure);

    control({"set", kLhba1 + "/login_stats/auth_fails", "1"});
    got = received(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].varbinds.at(0).rfind(".1.3.6.1.2.1.142.1.8.1.1.1.2.1 = Counter32: ", 0), 0u);
}

} // namespace
