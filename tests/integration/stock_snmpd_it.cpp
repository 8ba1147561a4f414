// The shipped drop-in under the distribution's own snmpd.conf, as an operator
// installs it: the stock file unchanged except for where it listens and
// which directory it includes, the drop-in unchanged except for the AgentX
// socket's path. Both MIB subtrees must be walkable with the drop-in's
// community, and the stock community must still see only its own view.
#include "harness.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

using it::SnmpHarness;

std::string rewrite_lines(const std::string& text, const std::regex& line, const std::string& to,
                          int* count) {
    std::stringstream in(text);
    std::string out;
    for (std::string l; std::getline(in, l);) {
        if (std::regex_search(l, line)) {
            l = to;
            ++*count;
        }
        out += l + "\n";
    }
    return out;
}

TEST(StockSnmpd, DropInServesBothMibsUnderTheDistributionsConfiguration) {
    const std::string stock = it::read_file(STOCK_SNMPD_CONF);
    ASSERT_FALSE(stock.empty()) << STOCK_SNMPD_CONF << " (from the snmpd package) is missing";
    const std::string dropin = it::read_file(RAVADE_SNMPD_DROPIN);
    ASSERT_FALSE(dropin.empty());

    int listen = 0, include = 0, socket = 0;
    std::string master = rewrite_lines(stock, std::regex(R"(^\s*agent[aA]ddress\s)"),
                                       "agentaddress @ADDRESS@", &listen);
    master = rewrite_lines(master, std::regex(R"(^\s*includeDir\s)"),
                           "includeDir @ROOT@/snmpd.conf.d", &include);
    ASSERT_EQ(listen, 1) << "the stock file no longer names one listening address";
    ASSERT_EQ(include, 1) << "the stock file no longer reads a drop-in directory";

    SnmpHarness::Options opts;
    opts.fixture = std::string(KXEMU_FIXTURES) + "/two_adapters.json";
    opts.master_config = master;
    opts.community = "ravade";
    SnmpHarness h(opts);
    it::fs::create_directories(h.root() / "snmpd.conf.d");
    std::ofstream(h.root() / "snmpd.conf.d/ravade.conf")
        << rewrite_lines(dropin, std::regex(R"(^agentXSocket\s)"),
                         "agentXSocket " + h.agentx_socket().string(), &socket);
    ASSERT_EQ(socket, 1);

    h.start_emulator();
    h.start_master();
    h.start_agent();
    for (const char* subtree : {".1.3.6.1.2.1.142", ".1.3.6.1.2.1.141"}) {
        SCOPED_TRACE(subtree);
        it::CommandResult walk;
        ASSERT_TRUE(it::wait_until(
            [&] {
                walk = h.bulkwalk(subtree);
                return walk.status == 0 && walk.out.find(std::string(subtree) + ".") == 0;
            },
            std::chrono::seconds(30)))
            << walk.out << walk.err << it::read_file(h.root() / "master/snmpd.log");
        // The view ends where the subtree does; rows were served before it.
        EXPECT_GT(std::count(walk.out.begin(), walk.out.end(), '\n'), 10) << walk.out;
    }
    // The stock community keeps its system-only view.
    auto stock_walk =
        it::run({"snmpbulkwalk", "-v2c", "-c", "public", "-On", h.address(), ".1.3.6.1.2.1.142"});
    EXPECT_EQ(stock_walk.out.find(".1.3.6.1.2.1.142."), std::string::npos) << stock_walk.out;
}

} // namespace
