// Fixture loading: the iSCSI state's fields are checked for type and range
// at load, and a refused fixture names the field and its position.
#include "emulator/fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The smallest accepted document: one KX3 adapter whose iSCSI function has one target with a
// single portal and one session with one connection; tests copy it and edit the copy.
json base() {
    return json::parse(R"({"adapters": [{"family": "KX3", "pci_device_id": "0x0712", "bus": 3,
        "device": 0, "iscsi_functions": [{"function": 2, "device_index": 0,
        "host_adapter_name": "vmhba33", "mac": "00:0e:1e:a0:00:02",
        "logical_hbas": [{"targets": [{"id": 1, "name": "iqn.2010-01.com.s:t",
            "portal_groups": [{"tag": 1, "portals": [{"address": "10.0.0.20"}]}]}],
          "sessions": [{"handle": 1, "target": "iqn.2010-01.com.s:t",
            "connections": [{"id": 1, "destination": "10.0.0.20"}]}]}]}]}]})");
}

// JSON pointers to the iSCSI function and its first logical HBA, used to place the values under
// test.
const std::string kF = "/adapters/0/iscsi_functions/0";
const std::string kL = kF + "/logical_hbas/0";

TEST(EmulatorFixture, IscsiStateLoadsWithItsDefaults) {
    // Fields the document leaves out take the loader's values: session state 1, destination port
    // 3260 and VLAN tag 65535.
    kxemu::Fixture fx = kxemu::parse_fixture(base());
    const kxemu::IscsiFunction& f = fx.adapters[0].iscsi[0];
    ASSERT_EQ(f.logical_hbas.size(), 1u);
    const kxemu::Session& s = f.logical_hbas[0].sessions[0];
    EXPECT_EQ(s.state, 1u);
    EXPECT_EQ(s.connections[0].destination_port, 3260);
    EXPECT_EQ(f.tcpip.vlan_tag, 65535u);
    // A function without logical HBAs still has its first one.
    json doc = base();
    // With logical_hbas removed entirely, the loader still gives the function one logical HBA.
    doc[json::json_pointer(kF)].erase("logical_hbas");
    EXPECT_EQ(kxemu::parse_fixture(doc).adapters[0].iscsi[0].logical_hbas.size(), 1u);
}

TEST(EmulatorFixture, BadIscsiFieldsAreRefusedNamingFieldAndPosition) {
    struct Case {
        std::string pointer;
        std::string value;
        std::string path; // what the error must name
    };
    // Values as JSON text: parsed numbers are what a fixture file holds.
    const Case cases[] = {
        {kL + "/targets/0/portal_groups/0/portals/0/address", R"("10.0.0.256")",
         "logical_hbas[0].targets[0].portal_groups[0].portals[0].address"},
        {kL + "/targets/0/portal_groups/0/portals/-", R"({"address": "10.0.0.21"})", ""},
        {kL + "/targets/0/portal_groups/0/portals/-", R"({"address": "10.0.0.22"})",
         "portal_groups[0].portals"},
        {kL + "/targets/-", R"({"id": 1, "name": "iqn.x:y"})", "targets[1].id is used twice"},
        {kL + "/targets/0/name", "\"" + std::string(225, 'a') + "\"", "targets[0].name"},
        {kL + "/sessions/0/state", R"("half-open")", "sessions[0].state"},
        {kL + "/sessions/0/isid", R"("4000013700")", "sessions[0].isid"},
        {kL + "/sessions/0/luns", "[1, 16384]", "sessions[0].luns[1]"},
        {kL + "/sessions/0/lun_count", "5000", "sessions[0].lun_count"},
        {kL + "/sessions/0/connections/0/options", R"({"chap": "two-way"})",
         "connections[0].options.chap"},
        {kL + "/sessions/0/connections/0/options", R"({"target_secret": "seventeen-chars!!"})",
         "options.target_secret"},
        {kL + "/sessions/-", R"({"handle": 65537, "target": "t"})", "sessions[1].handle"},
        {kL + "/discovery/isns_servers",
         R"([{"address": "1.1.1.1"}, {"address": "1.1.1.2"}, {"address": "1.1.1.3"},
             {"address": "1.1.1.4"}, {"address": "1.1.1.5"}])",
         "discovery.isns_servers"},
        {kL + "/login_stats/failures", "-1", "login_stats.failures"},
        {kL + "/login_stats/colour", "1", "login_stats.colour"},
        {kF + "/tcpip", R"({"vlan_id": 4096})", "tcpip.vlan_id"},
        {kF + "/tcpip", R"({"vlan_priority": 3})", "tcpip.vlan_priority"},
        {kF + "/tcpip/arp/0", R"({"address": "1.2.3.4", "mac": "00:11:22:33:44"})",
         "tcpip.arp[0].mac"},
    };
    // doc holds the last accepted document; a refused case is never carried forward, so every bad
    // value is judged against accepted state only. The accepted second portal means the next case
    // finds a group that already holds two, and its third portal is refused.
    json doc = base();
    for (const Case& c : cases) {
        // Each case builds on the last accepted document.
        json next = doc;
        // A pointer ending in "/-" appends to the array named by the pointer without its last two
        // characters; any other pointer sets or replaces the value there.
        if (c.pointer.ends_with("/-"))
            next[json::json_pointer(c.pointer.substr(0, c.pointer.size() - 2))].push_back(
                json::parse(c.value));
        else
            next[json::json_pointer(c.pointer)] = json::parse(c.value);
        // An empty path marks a case that must load; its document becomes the base for the cases
        // after it.
        if (c.path.empty()) {
            EXPECT_NO_THROW(kxemu::parse_fixture(next)) << c.pointer;
            doc = next;
            continue;
        }
        // Any other case must throw FixtureError with the expected path in its text; loading
        // without an error counts as a failure.
        try {
            kxemu::parse_fixture(next);
            ADD_FAILURE() << c.pointer << " was accepted";
        } catch (const kxemu::FixtureError& e) {
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos)
                << c.pointer << ": " << e.what();
        }
    }
}

TEST(EmulatorFixture, StaticRoutesAreCountedForTheWholeAdapter) {
    json doc = base();
    // The second function copies the first with a new function and device index, so only the route
    // count can make it fail.
    json second = doc["adapters"][0]["iscsi_functions"][0];
    second["function"] = 3u;
    second["device_index"] = 1u;
    json routes = json::array();
    // Nine routes on each of two functions make 18 on one adapter, two over the limit of 16 named
    // in the message.
    for (int i = 0; i < 9; ++i)
        routes.push_back({{"destination", "10.30." + std::to_string(i) + ".0"},
                          {"mask", "255.255.255.0"},
                          {"gateway", "10.0.0.1"}});
    doc["adapters"][0]["iscsi_functions"][0]["tcpip"] = {{"routes", routes}};
    second["tcpip"] = {{"routes", routes}};
    doc["adapters"][0]["iscsi_functions"].push_back(second);
    // The limit is per adapter: each function alone holds only nine routes.
    try {
        kxemu::parse_fixture(doc);
        ADD_FAILURE() << "18 routes on one adapter were accepted";
    } catch (const kxemu::FixtureError& e) {
        EXPECT_NE(std::string(e.what()).find("$.adapters[0].iscsi_functions hold more than 16"),
                  std::string::npos)
            << e.what();
    }
}

// Every object of a document with its path as the reader names it.
void objects(const json& v, const std::string& path, const std::string& pointer,
             std::vector<std::pair<std::string, std::string>>& out) {
    // An object is recorded before its members; the root gets path "$" and the empty pointer,
    // which addresses the whole document.
    if (v.is_object()) {
        out.emplace_back(path, pointer);
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it.key() != "comment") // free-form text, never read field by field
                objects(it.value(), path + "." + it.key(), pointer + "/" + it.key(), out);
    } else if (v.is_array()) {
        // Array elements add "[i]" to the path and "/i" to the pointer; scalars add nothing.
        for (std::size_t i = 0; i < v.size(); ++i)
            objects(v[i], path + "[" + std::to_string(i) + "]", pointer + "/" + std::to_string(i),
                    out);
    }
}

// A key the reader does not read is refused wherever it stands, so a
// misspelt field in any shipped fixture, at any depth, cannot pass for a
// default.
TEST(EmulatorFixture, ShippedFixturesLoadAndRefuseAnUnreadKeyAnywhere) {
    std::size_t fixtures = 0;
    // KXEMU_FIXTURES is the shipped fixture directory; only .json files are counted and checked.
    for (const auto& entry : std::filesystem::directory_iterator(KXEMU_FIXTURES)) {
        if (entry.path().extension() != ".json") continue;
        ++fixtures;
        const std::string name = entry.path().filename().string();
        // Each shipped fixture must load unchanged before any key is planted in it.
        json doc = kxemu::read_fixture_file(entry.path().string());
        ASSERT_NO_THROW(kxemu::parse_fixture(doc)) << name;
        std::vector<std::pair<std::string, std::string>> found;
        objects(doc, "$", "", found);
        for (const auto& [path, pointer] : found) {
            // A fresh copy for each object, so only one planted key exists at a time and the error
            // must name that exact path.
            json next = doc;
            next[json::json_pointer(pointer)]["header_digset"] = true;
            try {
                kxemu::parse_fixture(next);
                ADD_FAILURE() << name << ": a misspelt key at " << path << " was accepted";
            } catch (const kxemu::FixtureError& e) {
                EXPECT_NE(std::string(e.what()).find(path + ".header_digset is not a known field"),
                          std::string::npos)
                    << name << ": " << e.what();
            }
        }
    }
    // At least five fixtures must be found, so an empty or wrong directory cannot pass.
    EXPECT_GE(fixtures, 5u);
}

} // namespace
