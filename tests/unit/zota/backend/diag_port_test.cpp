// Per-port diagnostics against the adapter emulator: each reaches only its
// own port's function, never every port, and turns the firmware's answer
// into the properties and messages the operator reads.
#include "maint_harness.h"
#include "zota/backend/maintenance/diag.h"
#include "zota/backend/maintenance/maint_status.h"

namespace {

namespace st = zota::status;

// Port and diagnostics group paths under the first adapter of the two_adapters.json fixture, which
// every test here opens first.
const char* const kPort1 = "Korvex0/PortDiscoveryAndConfiguration1";
const char* const kDiag = "Korvex0/Diagnostics";

class PortDiagnostics : public maint_test::Library {
  protected:
    static std::string value(const std::string& group, const char* name) {
        const char* v = zota::walk::cached(at(group), name);
        return v ? v : "<none>";
    }
};

TEST_F(PortDiagnostics, BeaconReachesItsPortOnly) {
    open("two_adapters.json");
    // Disabling a beacon that is already off still returns status 0, so only the code tells this
    // case apart from a real change; that is why both are checked.
    auto off = run(kPort1, "Beacon", {nullptr, nullptr, "Disabled"});
    EXPECT_EQ(off.status, 0u);
    EXPECT_EQ(off.code, st::kBeaconAlreadyDisabled);
    // Enabling with the first argument given and the second left null is refused with its own
    // code.
    EXPECT_EQ(run(kPort1, "Beacon", {"10", nullptr, "Enabled"}).code, st::kBeaconDurationMissing);

    // Clearing the emulator's log here leaves the checks below seeing only the commands sent by
    // the enabling call.
    ASSERT_EQ(emu.ctl("log clear"), 0);
    auto on = run(kPort1, "Beacon", {"10", "5", "Enabled"});
    ASSERT_EQ(on.status, 0u) << on.message;
    EXPECT_EQ(value(kPort1, "BeaconState"), "Enabled");
    // Adapter 0's NIC function 1, physical port 1, its state read before the
    // change; nothing to any other port.
    EXPECT_EQ(log_of(1, 69), std::vector<std::string>{"1 69 0 nic 1 1 0"});
    // The state may be read more than once, but every read must name the same function and port as
    // the change.
    const auto reads = log_of(1, 70);
    ASSERT_FALSE(reads.empty());
    for (const std::string& r : reads)
        EXPECT_EQ(r, "1 70 0 nic 1 1 0");

    // Forcing the emulator's subsystem 1 opcode 69 command, the one the change sent, makes the
    // next Beacon call report kBeaconFailed, even for a disable.
    ASSERT_EQ(emu.ctl("force 1 69 1 0"), 0);
    EXPECT_EQ(run(kPort1, "Beacon", {nullptr, nullptr, "Disabled"}).code, st::kBeaconFailed);
}

TEST_F(PortDiagnostics, TdrAndSelfTestResults) {
    // The injected TDR answer packs one result per pair, gives one raw length per pair and an NVP
    // value. The self-test result is fixed at 3.
    open("two_adapters.json",
         {"set /adapters/0/maintenance {\"tdr\":{\"results\":12816,\"lengths\":[5,6,7,8],"
          "\"nvp\":70},\"selftest_result\":3}"});
    const std::string phy = std::string(kPort1) + "/BaseT10G";
    auto r = run(phy, "RunTDR", {});
    ASSERT_EQ(r.status, 0u) << r.message;
    // 0x3210: pair A 0, B 1, C 2, D 3; lengths only where the result has one.
    EXPECT_EQ(value(phy, "PairAResult"), "0");
    EXPECT_EQ(value(phy, "PairBResult"), "1");
    EXPECT_EQ(value(phy, "PairCResult"), "2");
    EXPECT_EQ(value(phy, "PairDResult"), "3");
    // Each reported length is ten times the firmware's: 5 becomes 50, 7 becomes 70 and 8 becomes
    // 80. Pair B, whose result is 1, reports 0 in place of 6.
    EXPECT_EQ(value(phy, "PairALengthEstimation"), "50");
    EXPECT_EQ(value(phy, "PairBLengthEstimation"), "0");
    EXPECT_EQ(value(phy, "PairCLengthEstimation"), "70");
    EXPECT_EQ(value(phy, "PairDLengthEstimation"), "80");
    // The NVP value comes through unchanged.
    EXPECT_EQ(value(phy, "NVPUsed"), "70");

    // CrossTalk without a third argument is refused as a missing target cable. Noise on PairB runs
    // with the same two arguments and shows the injected result.
    EXPECT_EQ(run(phy, "SelfTest", {"CrossTalk", "PairA", nullptr}).code, st::kTargetCableMissing);
    ASSERT_EQ(run(phy, "SelfTest", {"Noise", "PairB", nullptr}).status, 0u);
    EXPECT_EQ(value(phy, "SelfTestResult"), "3");

    // Once the emulator fails its subsystem 18 opcode 11 command, RunTDR reports kTdrFailed.
    ASSERT_EQ(emu.ctl("force 18 11 1 0"), 0);
    EXPECT_EQ(run(phy, "RunTDR", {}).code, st::kTdrFailed);
}

TEST_F(PortDiagnostics, TransceiverPagesAsText) {
    open("two_adapters.json");
    auto kx = run(kPort1, "DumpTransceiverData", {"A2"});
    ASSERT_EQ(kx.status, 0u) << kx.message;
    EXPECT_EQ(kx.code, st::kTransceiverDump);
    EXPECT_EQ(std::count(kx.message.begin(), kx.message.end(), '\n'), 1); // two lines of 16 words
    // Page A2 (162), port 1, word 0.
    EXPECT_EQ(kx.message.substr(0, 9), "a2010000 ");

    // The second adapter's A0 page comes back as four lines, where the first adapter's A2 page
    // came back as two, so the line count is not fixed.
    auto tamrin = run("Korvex1/PortDiscoveryAndConfiguration0", "DumpTransceiverData", {"A0"});
    ASSERT_EQ(tamrin.status, 0u) << tamrin.message;
    EXPECT_EQ(std::count(tamrin.message.begin(), tamrin.message.end(), '\n'), 3);

    // Forcing subsystem 1 opcode 73 to fail turns the dump into kTransceiverDumpFailed.
    ASSERT_EQ(emu.ctl("force 1 73 1 0"), 0);
    EXPECT_EQ(run(kPort1, "DumpTransceiverData", {"A0"}).code, st::kTransceiverDumpFailed);
}

TEST_F(PortDiagnostics, LoopbackModesAndTest) {
    open("two_adapters.json",
         {"set /adapters/0/maintenance {\"loopback\":{\"sent_short\":1,\"received_short\":2}}"});
    // MAC loopback needs both port arguments equal, and two-port loopback needs them different.
    // Each rule has its own code.
    EXPECT_EQ(run(kDiag, "EnterLoopBackMode", {"0", "1", "MacLoopBack"}).code,
              st::kLoopbackPortsSame);
    EXPECT_EQ(run(kDiag, "EnterLoopBackMode", {"1", "1", "TwoPortLoopBack"}).code,
              st::kLoopbackPortsDifferent);
    // The fixture has no physical HBA for port 3. This is refused even though both ports match.
    EXPECT_EQ(run(kDiag, "EnterLoopBackMode", {"3", "3", "MacLoopBack"}).code, st::kNoPhbaForPort);

    // The log is cleared so the per-line check below covers only the commands of this enter.
    ASSERT_EQ(emu.ctl("log clear"), 0);
    auto enter = run(kDiag, "EnterLoopBackMode", {"1", "1", "MacLoopBack"});
    ASSERT_EQ(enter.status, 0u) << enter.message;
    for (const std::string& line : log())
        EXPECT_EQ(line.substr(line.size() - 9), "nic 1 1 0") << line; // port 1's function only
    // Entering again on a port already in loopback reports kLoopbackModeSet rather than succeeding
    // a second time.
    EXPECT_EQ(run(kDiag, "EnterLoopBackMode", {"1", "1", "MacLoopBack"}).code,
              st::kLoopbackModeSet);

    auto test = run(kDiag, "NetworkLoopBackTest", {"a5a5", "1500", "10", "1", "1", "MacLoopBack"});
    ASSERT_EQ(test.status, 0u) << test.message;
    EXPECT_EQ(value(kDiag, "TotalTestCycles"), "1");
    EXPECT_EQ(value(kDiag, "SendErrorCount"), "1");
    EXPECT_EQ(value(kDiag, "ReceiveErrorCount"), "2");
    // With a count of 10, one short send and two short receives leave 10 − 1 − 2 = 7 complete.
    EXPECT_EQ(value(kDiag, "TotalCompleteCount"), "7");
    EXPECT_EQ(value(kDiag, "TotalCompleteCycles"), "0");
    EXPECT_EQ(value(kDiag, "TotalErrorCycles"), "0");
    // A pattern with a character that is not hexadecimal is refused.
    EXPECT_EQ(
        run(kDiag, "NetworkLoopBackTest", {"a5g5", "1500", "10", "1", "1", "MacLoopBack"}).code,
        st::kBadPattern);
    // A byte count of 5000 is refused for MAC loopback, where 1500 was taken.
    EXPECT_EQ(
        run(kDiag, "NetworkLoopBackTest", {"a5a5", "5000", "10", "1", "1", "MacLoopBack"}).code,
        st::kMacLoopbackByteCount);

    // Once exited, a second exit finds no loopback mode to leave.
    ASSERT_EQ(run(kDiag, "ExitLoopBackMode", {"1", "1"}).status, 0u);
    EXPECT_EQ(run(kDiag, "ExitLoopBackMode", {"1", "1"}).code, st::kNoLoopbackMode);
}

TEST_F(PortDiagnostics, PortSpeedCodes) {
    // Each case gives a mode, a speed list and the expected code. "auto-negotiate" and
    // "100mb/10mb" in lower case still give 11, so case does not matter. Force with two speeds
    // gives 0, the same as Default.
    const std::tuple<const char*, const char*, std::uint16_t> cases[] = {
        {"Default", "0", 0},          {"Force", "1Gb", 2},
        {"Force", "10Gb", 1},         {"Auto-Negotiate", "10Gb/1Gb/100Mb", 7},
        {"Auto-Negotiate", "1Gb", 4}, {"auto-negotiate", "100mb/10mb", 11},
        {"Force", "10Gb/1Gb", 0},
    };
    for (auto [mode, speed, code] : cases)
        EXPECT_EQ(port_speed_code(mode, speed), code) << mode << " " << speed;
}

} // namespace
