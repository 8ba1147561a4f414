// The firmware event log through the emulator: loaded at start-up with each
// code's description, refreshed and cleared, bounded by the buffer and the
// group, and refused where the Parts of the adapter say so.
#include "nic_harness.h"

namespace {

using nic_test::NicSide;
using EventLog = NicSide;

const std::string kLog = "Korvex0/EventLog";

std::string entry(std::uint32_t n) {
    return kLog + "/EventLogEntry" + std::to_string(n);
}

TEST_F(EventLog, StartUpLoadsEachEntryWithItsDescription) {
    struct Case {
        std::uint32_t n;
        const char *code, *severity, *description;
    } cases[] = {
        {0, "40", "Warning", "Ethernet link is down on Port :1"},
        {1, "120", "Informational", "Adapter temperature normal"},
        {2, "7", "INVALID SEVERITY LEVEL!", "INVALID Description!!"},
        {3, "7", "Error",
         "Ioctl failed: page code:10, subsystem:1, IRB:ab, status:1, addnl status:1e"},
    };
    EXPECT_EQ(instances(kLog, "EventLogEntry"), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    for (const Case& c : cases) {
        EXPECT_EQ(read(entry(c.n), "ErrorCode"), c.code);
        EXPECT_EQ(read(entry(c.n), "Severity"), c.severity);
        EXPECT_EQ(read(entry(c.n), "Description"), c.description);
    }
    EXPECT_EQ(read(entry(3), "SequenceNumber"), "4");
    EXPECT_EQ(read(entry(3), "TimeStamp"), "103");
    // A Tamrin keeps its log to itself.
    EXPECT_TRUE(instances("Korvex2/EventLog", "EventLogEntry").empty());
}

TEST_F(EventLog, RefreshAndClearReplaceTheEntries) {
    ctl("add /adapters/0/nic_side/event_log/- {\"code\":41,\"severity\":0,\"args\":[0]}");
    ASSERT_EQ(act(kLog, "RefreshEventLog"), 0u);
    ASSERT_EQ(instances(kLog, "EventLogEntry").size(), 5u);
    EXPECT_EQ(read(entry(4), "Description"), "Ethernet link is up on Port :0");

    clear_log();
    ASSERT_EQ(act(kLog, "ClearEventLog"), 0u);
    EXPECT_TRUE(instances(kLog, "EventLogEntry").empty());
    EXPECT_EQ(log_of(2, 62).size(), 1u); // the clear
    EXPECT_EQ(log_of(1, 79).size(), 1u); // the configuration signature
}

TEST_F(EventLog, ACountPastTheBufferShowsWhatFits) {
    // 1100 entries: the firmware says so and answers "buffer too small" with
    // the first 1023.
    ctl("set /adapters/0/nic_side/event_generated 1100");
    ASSERT_EQ(act(kLog, "RefreshEventLog"), 0u);
    EXPECT_EQ(instances(kLog, "EventLogEntry").size(), 1023u);
    EXPECT_EQ(read(entry(1022), "SequenceNumber"), "1023"); // the last that fitted

    // A count past what the answer holds: only the entries answered, not
    // the zeros of the rest of the buffer.
    ctl("set /adapters/0/nic_side/event_generated 0");
    ctl("set /adapters/0/nic_side/event_count_extra 100000");
    ASSERT_EQ(act(kLog, "RefreshEventLog"), 0u);
    EXPECT_EQ(instances(kLog, "EventLogEntry"), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(read(entry(3), "SequenceNumber"), "4");
}

TEST_F(EventLog, RefusalsAndAFailedRead) {
    EXPECT_EQ(act("Korvex2/EventLog", "RefreshEventLog"), 1u);
    EXPECT_EQ(last_code(), 258u);

    vm_flag = 1;
    clear_log();
    EXPECT_EQ(act(kLog, "RefreshEventLog"), 1u);
    EXPECT_EQ(last_code(), 255u);
    EXPECT_TRUE(log().empty());
    // A clear is still tried on a virtual function.
    EXPECT_EQ(act(kLog, "ClearEventLog"), 0u);
    vm_flag = 0;

    ctl("force 2 63 1 0");
    EXPECT_EQ(act(kLog, "RefreshEventLog"), 1u);
    EXPECT_EQ(last_code(), 111u);
    EXPECT_TRUE(instances(kLog, "EventLogEntry").empty());
}

} // namespace
