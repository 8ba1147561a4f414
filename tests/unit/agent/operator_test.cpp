// The operator's messages: where they go, how a line looks in each place, and
// what the master watch makes of Net-SNMP's AgentX messages (each change said
// once; a refused registration tried again until it is taken).
#include "agent/master_watch.h"
#include "agent/operator_log.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ravade;

// operator_line puts the syslog priority in angle brackets (3 error, 4 warning, 6 info), turns
// inner newlines into spaces and ends with exactly one newline. For example, "up\nand running\n"
// becomes "<6>up and running\n".
TEST(OperatorLog, LinesCarryTheJournalsPriority) {
    EXPECT_EQ(operator_line(Level::Error, "refused"), "<3>refused\n");
    EXPECT_EQ(operator_line(Level::Info, "up\nand running\n"), "<6>up and running\n");
    EXPECT_EQ(operator_line(Level::Warning, "lost"), "<4>lost\n");
}

// In the foreground, Journal is chosen only when the stream text matches standard error's
// "device:inode". Another inode, an unset value or unparsable text gives None. In the background
// the choice is Syslog either way.
TEST(OperatorLog, TheJournalOnlyWhenItIsOurStandardError) {
    struct stat st {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &st), 0);
    const std::string ours = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // Same device, next inode: a stream that is not this process's standard error.
    const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
    struct Case {
        bool foreground;
        const char* stream;
        OperatorSink want;
    } cases[] = {
        {true, ours.c_str(), OperatorSink::Journal}, {true, other.c_str(), OperatorSink::None},
        {true, nullptr, OperatorSink::None},         {true, "garbage", OperatorSink::None},
        {false, ours.c_str(), OperatorSink::Syslog}, {false, nullptr, OperatorSink::Syslog},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_operator_sink(c.foreground, c.stream), c.want)
            << c.foreground << " " << (c.stream ? c.stream : "unset");
}

// Each Net-SNMP line maps to one event. A refusal also yields the AgentX error number from its
// text, and the version banner or master-support notice yields None.
TEST(MasterWatch, NetSnmpsMessagesAreRecognised) {
    struct Case {
        const char* text;
        MasterEvent event;
        long code;
    } cases[] = {
        {"NET-SNMP version 5.9.3 AgentX subagent connected\n", MasterEvent::Connected, 0},
        {"Warning: Failed to connect to the agentx master agent (/var/agentx/master): \n",
         MasterEvent::ConnectFailed, 0},
        {"AgentX master agent failed to respond to ping.  Attempting to re-register.\n",
         MasterEvent::Lost, 0},
        {"AgentX master disconnected us, reconnecting in 15\n", MasterEvent::Lost, 0},
        {"registering pdu failed: 263!\n", MasterEvent::RegistrationRefused, 263},
        {"NET-SNMP version 5.9.3\n", MasterEvent::None, 0},
        {"Turning on AgentX master support.\n", MasterEvent::None, 0},
    };
    for (const Case& c : cases) {
        MasterNews n = classify_master_message(c.text);
        EXPECT_EQ(n.event, c.event) << c.text;
        EXPECT_EQ(n.code, c.code) << c.text;
    }
}

// Runs f with standard error captured; what it wrote.
template <typename F> std::string said(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

TEST(MasterWatch, ARefusalIsSaidOnceAndTriedAgainUntilTheSubtreeIsFree) {
    // Operator lines must reach standard error so said() can capture them.
    send_operator_log_to_stderr();
    // The 15-second interval and the socket path both reappear in the messages checked below.
    MasterWatch w(15, "/var/agentx/master");
    const char* refusal = "registering pdu failed: 263!\n";
    std::string out = said([&] {
        w.on_message("NET-SNMP version 5.9.3 AgentX subagent connected\n");
        w.on_message(refusal);
    });
    EXPECT_NE(out.find("connected to the master agent at /var/agentx/master"), std::string::npos);
    EXPECT_NE(out.find("refused to register a subtree (AgentX error 263: another agent already "
                       "serves it); trying again every 15 s"),
              std::string::npos)
        << out;
    // The refusal stays pending until an interval's retry draws no new refusal.
    EXPECT_TRUE(w.refused());

    int attempts = 0;
    bool repeat_seen = false;
    out = said([&] {
        for (int i = 0; i < 3; ++i)
            w.on_interval([&] {
                ++attempts;
                repeat_seen = w.is_repeat(refusal);
                w.on_message(refusal); // still taken
            });
    });
    EXPECT_EQ(attempts, 3);
    EXPECT_TRUE(repeat_seen); // kept out of the log file too
    EXPECT_EQ(out, "") << "a refusal already said was said again";
    EXPECT_NE(w.status().find("refused"), std::string::npos);

    // This retry brings no refusal, so the pending state clears and success is said once at
    // priority 5.
    out = said([&] { w.on_interval([&] { ++attempts; }); }); // the other agent has gone
    EXPECT_EQ(attempts, 4);
    EXPECT_FALSE(w.refused());
    EXPECT_EQ(out, "<5>registered with the master agent: serving both subtrees\n");
    // With nothing pending, the interval must not call the retry.
    out = said([&] { w.on_interval([&] { ++attempts; }); });
    EXPECT_EQ(attempts, 4); // nothing to retry
    EXPECT_EQ(out, "");
    EXPECT_EQ(w.status(), "master agent connected");
}

// Three identical failures give one warning. After a connect, the ping loss and the disconnect
// form one Lost change, and the failure that follows is a new change, so it is said again.
TEST(MasterWatch, AConnectionFailureAndALossAreSaidOncePerChange) {
    send_operator_log_to_stderr();
    MasterWatch w(5, "/s");
    const char* failed = "Warning: Failed to connect to the agentx master agent (/s): \n";
    std::string out = said([&] {
        for (int i = 0; i < 3; ++i)
            w.on_message(failed);
    });
    EXPECT_EQ(out, "<4>cannot connect to the master agent at /s; trying again every 5 s\n");
    EXPECT_FALSE(w.connected());
    EXPECT_EQ(w.status(), "master agent not connected (/s)");
    out = said([&] {
        w.on_message("NET-SNMP version 5.9.3 AgentX subagent connected\n");
        w.on_message(
            "AgentX master agent failed to respond to ping.  Attempting to re-register.\n");
        // Already lost after the ping failure, so this line adds nothing.
        w.on_message("AgentX master disconnected us, reconnecting in 5\n");
        w.on_message(failed);
    });
    EXPECT_EQ(out, "<6>connected to the master agent at /s\n"
                   "<4>lost the connection to the master agent; reconnecting every 5 s\n"
                   "<4>cannot connect to the master agent at /s; trying again every 5 s\n");
}

} // namespace
