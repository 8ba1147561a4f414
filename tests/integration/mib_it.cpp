// Both MIBs end to end: a private snmpd, the agent, the adapter emulator and
// the real Net-SNMP tools. Every answer is checked against the MIB modules'
// own syntax rules, read by Net-SNMP's parser from mibs/.
#include "harness.h"
#include "mib_rules.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using it::SnmpHarness;
using Oid = std::vector<std::uint32_t>;

const std::string kIscsi = ".1.3.6.1.2.1.142";
const std::string kIpsAuth = ".1.3.6.1.2.1.141";

Oid parse_oid(const std::string& text) {
    Oid out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, '.'))
        if (!part.empty()) out.push_back(static_cast<std::uint32_t>(std::stoul(part)));
    return out;
}

std::string show(const Oid& o) {
    std::string s;
    for (auto id : o)
        s += "." + std::to_string(id);
    return s;
}

// One varbind line of the tools' numeric output (-On -Oe -Ox -Ot):
// ".1.3... = TYPE: value".
struct Varbind {
    Oid name;
    mibrules::Answer answer;
    std::string raw;
};

std::vector<Varbind> parse_walk(const std::string& out) {
    static const std::map<std::string, std::uint8_t> kTypes = {
        {"INTEGER", 0x02},   {"STRING", 0x04},  {"Hex-STRING", 0x04}, {"OID", 0x06},
        {"Counter32", 0x41}, {"Gauge32", 0x42}, {"Timeticks", 0x43},  {"Counter64", 0x46},
    };
    std::vector<Varbind> vbs;
    std::stringstream lines(out);
    static const std::regex kLine(R"(^(\.[0-9.]+) = ([A-Za-z0-9-]+): ?(.*)$)");
    static const std::regex kEmpty(R"(^(\.[0-9.]+) = "")");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        Varbind vb;
        vb.raw = line;
        if (std::regex_search(line, m, kEmpty)) {
            vb.name = parse_oid(m[1]);
            vb.answer.type = 0x04;
            vbs.push_back(vb);
            continue;
        }
        if (!std::regex_search(line, m, kLine)) {
            if (!vbs.empty() && vbs.back().answer.type == 0x04) {
                std::stringstream hex(line); // a hex string continued on the next line
                for (unsigned b; hex >> std::hex >> b;)
                    vbs.back().answer.octets.push_back(static_cast<std::uint8_t>(b));
            }
            continue;
        }
        vb.name = parse_oid(m[1]);
        auto t = kTypes.find(m[2]);
        vb.answer.type = t == kTypes.end() ? 0 : t->second;
        std::string value = m[3];
        switch (vb.answer.type) {
        case 0x04:
            if (std::string(m[2]) == "Hex-STRING") {
                std::stringstream hex(value);
                for (unsigned b; hex >> std::hex >> b;)
                    vb.answer.octets.push_back(static_cast<std::uint8_t>(b));
            } else if (value.size() >= 2 && value.front() == '"') {
                vb.answer.octets.assign(value.begin() + 1, value.end() - 1);
            }
            break;
        case 0x06:
            vb.answer.oid = parse_oid(value);
            if (vb.answer.oid == Oid{0})
                vb.answer.oid = {0, 0}; // zeroDotZero goes out as one sub-identifier
            break;
        default:
            vb.answer.number = std::strtoull(value.c_str(), nullptr, 10);
            break;
        }
        vbs.push_back(vb);
    }
    return vbs;
}

// The column of a served cell: its first 12 sub-identifiers.
Oid column_of(const Oid& cell) {
    return Oid(cell.begin(), cell.begin() + std::min<size_t>(12, cell.size()));
}

class Mibs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { mibrules::load(RAVADE_MIB_DIR); }

    std::vector<Varbind> walk(SnmpHarness& h, const std::string& tool, const std::string& oid) {
        auto r = h.tool(tool, {"-Oe", "-Ox", "-Ot", oid});
        EXPECT_EQ(r.status, 0) << r.err;
        return parse_walk(r.out);
    }
    std::vector<Varbind> both(SnmpHarness& h, const std::string& tool) {
        auto a = walk(h, tool, kIpsAuth);
        auto b = walk(h, tool, kIscsi);
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Every varbind is a served object's cell with a value its module allows;
    // every RowPointer names a served row or is 0.0; every address agrees with
    // its type column.
    static void expect_conforming(const std::vector<Varbind>& vbs) {
        std::map<Oid, const Varbind*> by_name;
        for (const auto& vb : vbs)
            by_name[vb.name] = &vb;
        for (const auto& vb : vbs) {
            auto rule = mibrules::rule_for(column_of(vb.name));
            ASSERT_TRUE(rule.has_value()) << vb.raw;
            EXPECT_EQ(mibrules::check(*rule, vb.answer), "") << vb.raw;
            if (rule->textual_convention == "RowPointer" && vb.answer.oid != Oid{0, 0}) {
                EXPECT_TRUE(by_name.count(vb.answer.oid)) << vb.raw << " points at no served cell";
            }
            if (rule->textual_convention == "InetAddress" ||
                rule->textual_convention == "IpsAuthAddress") {
                // The type column is the address column's predecessor in the
                // IPS-AUTH address table and in the portal table; the
                // connection's is column 4 for both of its addresses.
                Oid type = vb.name;
                std::uint32_t& col = type[11];
                col = (type[6] == 142 && type[7] == 1 && type[8] == 11) ? 4
                      : (type[6] == 141)                                ? 2
                                                                        : col - 1;
                auto t = by_name.find(type);
                ASSERT_NE(t, by_name.end()) << vb.raw << " has no type column " << show(type);
                std::uint64_t kind = t->second->answer.number;
                EXPECT_EQ(vb.answer.octets.size(), kind == 1 ? 4u : 0u)
                    << vb.raw << " with type " << kind;
            }
        }
    }
};

// A new user's first start: no MIB module is parsed (so none is missing from
// the log), the logs' directory is made under a host root that lacks it, and
// a log that cannot be opened is said once on stderr.
TEST_F(Mibs, StartUpNeedsNoMibFilesMakesItsLogDirectoryAndReportsAnUnopenableLog) {
    SnmpHarness h;
    h.start_master();
    it::fs::remove_all(h.host("/tmp"));
    h.start_agent();
    ASSERT_TRUE(h.wait_registered());
    EXPECT_TRUE(it::fs::is_directory(h.host("/tmp")));
    EXPECT_TRUE(it::wait_until([&] { return it::fs::exists(h.host("/tmp/reredi.log")); }));
    EXPECT_EQ(it::read_file(h.host("/tmp/nsnmp_log")).find("Cannot find module"),
              std::string::npos);
    EXPECT_EQ(it::read_file(h.root() / "agent.stderr"), "");
    EXPECT_EQ(h.stop_agent(SIGTERM), 0);

    it::fs::remove(h.host("/tmp/zota2d.log"));
    it::fs::create_directories(h.host("/tmp/zota2d.log")); // cannot be opened as a file
    h.start_agent();
    ASSERT_TRUE(h.wait_registered());
    std::string err = it::read_file(h.root() / "agent.stderr");
    EXPECT_NE(err.find("zota2d.log"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// What another local user can leave at the logs' names in the shared tmp/:
// a FIFO (an open(2) of it for writing would wait for a reader for ever) or
// a file that user owns or can write. The agent starts and answers all the
// same, writes to none of them, and says each once on stderr.
TEST_F(Mibs, LogsPlantedByAnotherUserAreNeitherWaitedOnNorWritten) {
    const std::vector<std::string> logs = {"/tmp/nsnmp_log", "/tmp/reredi.log", "/tmp/zota2d.log"};
    struct Plant {
        const char* what;
        void (*make)(const it::fs::path&);
    } plants[] = {
        {"fifo", [](const it::fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
        {"foreign",
         [](const it::fs::path& p) {
             std::ofstream(p) << "keep";
             ::chmod(p.c_str(), 0666);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const Plant& plant : plants) {
        SnmpHarness h;
        h.start_master();
        it::fs::create_directories(h.host("/tmp"));
        for (const std::string& log : logs)
            plant.make(h.host(log));
        h.start_agent();
        ASSERT_TRUE(h.wait_registered()) << plant.what;
        h.getnext(kIscsi);
        const std::string err = it::read_file(h.root() / "agent.stderr");
        for (const std::string& log : logs) {
            const std::string path = h.host(log).string();
            std::size_t said = 0;
            for (std::size_t at = err.find(path); at != std::string::npos;
                 at = err.find(path, at + 1))
                ++said;
            EXPECT_EQ(said, 1u) << plant.what << " " << log << ": " << err;
            if (it::fs::is_regular_file(h.host(log))) {
                EXPECT_EQ(it::read_file(h.host(log)), "keep") << log;
            }
        }
        EXPECT_EQ(h.stop_agent(SIGTERM), 0) << plant.what;
    }
}

// The emulated adapters' iSCSI functions under both MIBs: every row the
// fixture gives, the same by GETNEXT and GETBULK, every value one the MIB
// modules allow, and a SET refused without effect.
TEST_F(Mibs, WalksOfTheEmulatedAdaptersConformToTheModules) {
    SnmpHarness::Options o;
    o.fixture = std::string(KXEMU_FIXTURES) + "/two_adapters.json";
    SnmpHarness h(o);
    h.start_emulator();
    h.start_master();
    h.start_agent();
    ASSERT_TRUE(h.wait_registered());

    auto bulk = both(h, "snmpbulkwalk");
    auto next = both(h, "snmpwalk");
    ASSERT_EQ(bulk.size(), next.size());
    for (size_t i = 0; i < bulk.size(); ++i)
        EXPECT_EQ(bulk[i].raw, next[i].raw);

    // Two iSCSI functions in the fixture: two instances, described by their
    // place in the hierarchy, with the agent's version.
    std::map<Oid, std::string> text;
    for (const auto& vb : bulk)
        text[vb.name] = std::string(vb.answer.octets.begin(), vb.answer.octets.end());
    Oid descr = parse_oid(kIscsi + ".1.1.1.1.2");
    Oid version = parse_oid(kIscsi + ".1.1.1.1.6");
    for (std::uint32_t inst : {1u, 2u}) {
        Oid d = descr, v = version;
        d.push_back(inst);
        v.push_back(inst);
        ASSERT_TRUE(text.count(d)) << "no instance " << inst;
        EXPECT_NE(text[d].find(" 10Gb iSCSI Initiator /Korvex0/iSCSIPhysicalHBA"),
                  std::string::npos)
            << text[d];
        EXPECT_EQ(text[v], "4.6.198.0");
    }
    expect_conforming(bulk);

    // A served cell refuses a SET and keeps its value.
    Oid cell = descr;
    cell.push_back(1);
    auto set = h.tool("snmpset", {show(cell), "s", "changed"}, true);
    EXPECT_NE(set.status, 0);
    EXPECT_NE((set.out + set.err).find("notWritable"), std::string::npos) << set.out << set.err;
    auto after = h.get(show(cell));
    EXPECT_NE(after.out.find(text[cell]), std::string::npos) << after.out;
}

} // namespace
