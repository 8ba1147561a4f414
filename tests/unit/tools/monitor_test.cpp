// zotactl's monitoring arithmetic and metrics text, on readings made up
// here: rates from two readings (wrapped counters, sessions that start or
// end between them), and the metrics output read back by a strict parser
// of the text exposition format.
#include "tools/zotactl/metrics.h"
#include "tools/zotactl/rates.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace zotactl;

// Each case gives the delta a counter of the given width moved from before to after, where a lower
// after means it went round once: 0xFFFFFFF0 to 0x10 at 32 bits is 0x10 steps to reach 2^32 plus
// 0x10 more, giving 0x20, and ~0 - 1 to 3 at 64 bits is 2 steps to reach zero plus 3, giving 5.
TEST(ZotactlRates, CounterDeltasWrapAtTheirWidth) {
    struct Case {
        std::uint64_t before, after;
        unsigned bits;
        std::uint64_t delta;
    } cases[] = {
        {10, 25, 32, 15},
        {0xFFFFFFF0u, 0x10, 32, 0x20},        // a 32-bit counter went round
        {4294967295u, 0, 32, 1},              // by one
        {5, 5, 32, 0},                        // still
        {~std::uint64_t{0} - 1, 3, 64, 5},    // a 64-bit counter went round
        {5000000000u, 5000001000u, 64, 1000}, // past 2^32, no wrap
    };
    // On a failure the message carries both readings and the width, so the failing case can be
    // told apart from the others.
    for (const Case& c : cases)
        EXPECT_EQ(counter_delta(c.before, c.after, c.bits), c.delta)
            << c.before << " -> " << c.after << " (" << c.bits << " bits)";
}

// Every sample made here has the same place under Korvex0, port 0, LogicalHBA0, is Open and has
// its counters read; only the target, the ISID and the counters differ. From the expectations
// below, the counters' first field is tx bytes, the second rx bytes, the third command PDUs, the
// fifth digest errors and the sixth connection timeouts.
SessionSample session(const std::string& target, const std::string& isid, SessionCounters c) {
    SessionSample s;
    s.place = {"Korvex0", "0", "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0", "LogicalHBA0"};
    s.target = target;
    s.isid = isid;
    s.status = "Open";
    s.counters_read = true;
    s.counters = c;
    return s;
}

// The readings are 2 s apart, and a session in both is known by its target and ISID. Byte and PDU
// deltas are divided by the seconds. Digest errors, timeouts and login failures are compared as
// whole deltas: for example, login failures going from 7 to 9 is 2, not 1 per second.
TEST(ZotactlRates, RatesFromTwoReadings) {
    Reading a, b;
    a.seconds = 100;
    b.seconds = 102;
    InstanceSample inst;
    inst.place = {"Korvex0", "0", "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0", "LogicalHBA0"};
    inst.counters_read = true;
    inst.login_failures = 7;
    a.instances = {inst};
    inst.login_failures = 9;
    inst.digest_errors = 1;
    b.instances = {inst};
    // disk1 has two sessions; one of disk2's ends and another starts.
    a.sessions = {session("disk1", "400001370001", {1000, 0, 0xFFFFFFF0u, 10, 0, 0}),
                  session("disk1", "400001370002", {0, 50, 1, 1, 3, 0}),
                  session("disk2", "400001370003", {7, 7, 7, 7, 0, 0})};
    // Session 400001370001 moves its tx bytes from 1000 to 5000, giving 4000 / 2 = 2000 per
    // second. Its command PDUs go from 0xFFFFFFF0 round to 0x10, which is 32 / 2 = 16 per second.
    b.sessions = {session("disk1", "400001370001", {5000, 0, 0x10, 10, 0, 0}),
                  session("disk1", "400001370002", {2000, 450, 5, 1, 4, 1}),
                  session("disk2", "400001370004", {1, 1, 1, 1, 0, 0})};
    Interval iv = compute_rates(a, b);
    EXPECT_DOUBLE_EQ(iv.seconds, 2.0);
    ASSERT_EQ(iv.instances.size(), 1u);
    const InstanceRates& i = iv.instances[0];
    ASSERT_EQ(i.targets.size(), 1u); // disk2's only session is new: no rate yet
    const TargetRates& disk1 = i.targets[0];
    ASSERT_EQ(disk1.sessions.size(), 2u);
    EXPECT_DOUBLE_EQ(disk1.sessions[0].rates.tx_bytes, 2000);
    EXPECT_DOUBLE_EQ(disk1.sessions[0].rates.cmd_pdus, 16); // 32 PDUs across the wrap
    EXPECT_DOUBLE_EQ(disk1.sessions[1].rates.rx_bytes, 200);
    EXPECT_EQ(disk1.sessions[1].rates.digest_errors, 1u);
    EXPECT_EQ(disk1.sessions[1].rates.cxn_timeouts, 1u);
    // The target's tx rate is 2000 plus (2000 - 0) / 2 = 1000 from the second session, giving
    // 3000. Its command PDU rate is 16 plus (5 - 1) / 2 = 2, giving 18.
    EXPECT_DOUBLE_EQ(disk1.rates.tx_bytes, 3000); // the sum of its sessions
    EXPECT_DOUBLE_EQ(disk1.rates.cmd_pdus, 18);
    // The instance's tx rate equals disk1's, because disk2's sessions, one ended and one started,
    // add no rate.
    EXPECT_DOUBLE_EQ(i.rates.tx_bytes, 3000);
    EXPECT_EQ(i.rates.login_failures, 2u); // from the instance's own counters
    EXPECT_EQ(i.rates.digest_errors, 1u);
    EXPECT_EQ(iv.ended, std::vector<std::string>{"disk2 400001370003"});
    EXPECT_EQ(iv.started, std::vector<std::string>{"disk2 400001370004"});
}

// A strict reading of the text exposition format: every sample belongs to a
// family declared with HELP and TYPE before it, label values are quoted
// with only \\, \" and \n escaped, and no name and label set repeats.
struct Parsed {
    // A family's name mapped to its TYPE, entered only after a HELP for that same name.
    std::map<std::string, std::string> types;
    // name{labels} -> value, labels unescaped
    std::map<std::string, std::map<std::map<std::string, std::string>, std::string>> samples;
};

// Returns "" when the whole text passes, else a message for the first faulty line with its number
// and text. Sample names must equal a declared family name exactly, so a family's samples carry
// its full name.
std::string parse_metrics(const std::string& text, Parsed& out) {
    std::stringstream lines(text);
    std::set<std::string> helped;
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        ++n;
        std::string where = "line " + std::to_string(n) + ": " + line;
        if (line.rfind("# HELP ", 0) == 0) {
            // The name runs from column 7 to the next space; a HELP line with no space after the
            // name takes the rest of the line.
            std::string name = line.substr(7, line.find(' ', 7) - 7);
            if (!helped.insert(name).second) return "second HELP, " + where;
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            std::stringstream f(line.substr(7));
            std::string name, type, extra;
            f >> name >> type;
            // A third word read successfully means the TYPE line has more than a name and a type.
            if (f >> extra || (type != "counter" && type != "gauge")) return "bad TYPE, " + where;
            if (!helped.count(name)) return "TYPE before HELP, " + where;
            if (!out.types.emplace(name, type).second) return "second TYPE, " + where;
            continue;
        }
        // Blank lines and any other comment lines are refused.
        if (line.empty() || line[0] == '#') return "stray line, " + where;
        std::size_t i = 0;
        // A name is scanned as letters, digits, underscores and colons; it stops at '{' or at the
        // space before the value.
        while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) ||
                                   line[i] == '_' || line[i] == ':'))
            ++i;
        std::string name = line.substr(0, i);
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
            return "bad name, " + where;
        if (!out.types.count(name)) return "sample without TYPE, " + where;
        std::map<std::string, std::string> labels;
        if (i < line.size() && line[i] == '{') {
            ++i;
            while (i < line.size() && line[i] != '}') {
                std::size_t eq = line.find('=', i);
                // The key is the text up to '=', and its value must open with a quote right after
                // it.
                if (eq == std::string::npos || line[eq + 1] != '"') return "bad label, " + where;
                std::string key = line.substr(i, eq - i), value;
                // A backslash takes the next character; only n, a backslash and a quote are
                // accepted.
                for (i = eq + 2; i < line.size() && line[i] != '"'; ++i) {
                    if (line[i] != '\\') {
                        value += line[i];
                        continue;
                    }
                    char e = line[++i];
                    if (e == 'n')
                        value += '\n';
                    else if (e == '\\' || e == '"')
                        value += e;
                    else
                        return "bad escape, " + where;
                }
                // Running past the end without a closing quote leaves i at the line's size.
                if (i >= line.size()) return "unterminated label, " + where;
                if (!labels.emplace(key, value).second) return "label twice, " + where;
                ++i;
                // The comma between labels is optional, so a trailing comma before '}' passes.
                if (i < line.size() && line[i] == ',') ++i;
            }
            if (i >= line.size()) return "unterminated labels, " + where;
            ++i;
        }
        // Exactly one space then the value, which strtod must consume whole, so a trailing
        // timestamp or any extra word fails.
        if (i >= line.size() || line[i] != ' ') return "no value, " + where;
        std::string value = line.substr(i + 1);
        char* end = nullptr;
        std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0') return "bad value, " + where;
        // Samples are keyed by their label map, so the same labels in a different order still
        // count as a repeat.
        if (!out.samples[name].emplace(labels, value).second) return "repeated sample, " + where;
    }
    return "";
}

// The target name holds a quote, a backslash and a newline, and it must come back whole after the
// parser's unescaping.
TEST(ZotactlMetrics, TextParsesBackStrictlyWithEscapedLabels) {
    HostSample host;
    const std::string odd = "iqn.2010-01.com.s:a\"b\\c\nd";
    // 5000000000 exceeds 32 bits and 4294967295 is the largest 32-bit value; both are compared
    // below as exact decimal text.
    host.reading.sessions = {session(odd, "400001370001", {5000000000u, 7, 4294967295u, 3, 1, 2}),
                             session("disk2", "400001370002", {})};
    // A closed session whose counters were not read.
    host.reading.sessions[1].status = "Closed";
    host.reading.sessions[1].counters_read = false;
    InstanceSample inst;
    inst.place = host.reading.sessions[0].place;
    inst.counters_read = true;
    inst.login_failures = 4;
    host.reading.instances = {inst};
    // Of this row the test checks only that firmware working reads 0 and temperature reads 52.
    host.adapters = {{"Korvex0", "KX3-2P10G", "KX3A1", "4.6.198.0", "4.6.198.0", "", "", "Degraded",
                      "Alive", "52", ""}};
    host.ports = {{"Korvex0", "Korvex0/iSCSIPhysicalHBA0", "0", "Up", "10Gb", ""}};

    Parsed p;
    // The text is rendered a second time only to show it when the parse fails.
    ASSERT_EQ(parse_metrics(render_metrics(host), p), "") << render_metrics(host);
    EXPECT_EQ(p.types["zota_session_tx_bytes_total"], "counter");
    EXPECT_EQ(p.types["zota_session_open"], "gauge");
    std::map<std::string, std::string> labels{{"adapter", "Korvex0"},
                                              {"port", "0"},
                                              {"instance", "LogicalHBA0"},
                                              {"target", odd},
                                              {"session", "400001370001"}};
    EXPECT_EQ(p.samples["zota_session_tx_bytes_total"][labels], "5000000000");
    EXPECT_EQ(p.samples["zota_session_command_pdus_total"][labels], "4294967295");
    EXPECT_EQ(p.samples["zota_session_open"][labels], "1");
    // A session whose counters could not be read has its state, no counters.
    EXPECT_EQ(p.samples["zota_session_tx_bytes_total"].size(), 1u);
    // Both sessions get the open gauge, while only the one with read counters has tx bytes.
    EXPECT_EQ(p.samples["zota_session_open"].size(), 2u);
    EXPECT_EQ(p.samples["zota_instance_login_failures_total"].begin()->second, "4");
    // Two sessions sit under the instance's place, and the instance's sessions gauge reads 2.
    EXPECT_EQ(p.samples["zota_instance_sessions"].begin()->second, "2");
    EXPECT_EQ(p.samples["zota_adapter_firmware_working"].begin()->second, "0");
    EXPECT_EQ(p.samples["zota_adapter_temperature_celsius"].begin()->second, "52");
    EXPECT_EQ(p.samples["zota_port_link_up"].begin()->second, "1");
    // The strict reader itself refuses what the format forbids.
    for (const char* bad :
         {"x 1\n", "# HELP x h\n# TYPE x counter\nx{a=\"\\q\"} 1\n",
          "# HELP x h\n# TYPE x counter\nx 1\nx 2\n", "# HELP x h\n# TYPE x summary\n"}) {
        Parsed q;
        EXPECT_NE(parse_metrics(bad, q), "") << bad;
    }
}

// The second write leaves only its own text, with nothing of the first.
TEST(ZotactlMetrics, OutputFileIsReplacedWhole) {
    std::string dir = testing::TempDir();
    std::string path = dir + "/zota.prom";
    ASSERT_EQ(write_atomically(path, "first\n"), "");
    ASSERT_EQ(write_atomically(path, "second\n"), "");
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "second\n");
    // A directory that does not exist gives a non-empty error text instead of "".
    EXPECT_NE(write_atomically(dir + "/no/such/dir/zota.prom", "x"), "");
}

} // namespace
