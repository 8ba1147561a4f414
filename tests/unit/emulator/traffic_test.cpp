// Traffic mode: a session's counters advance at its traffic rates, 32-bit
// counters wrap, and neither a reload of the fixture nor a change of rate
// moves a counter back.
#include "emulator/traffic.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

json host(const json& stats, const json& traffic) {
    json doc = json::parse(R"({"adapters": [{"family": "KX3", "pci_device_id": "0x0712",
        "bus": 3, "device": 0, "iscsi_functions": [{"function": 2, "device_index": 0,
        "host_adapter_name": "vmhba33", "mac": "00:0e:1e:a0:00:02",
        "logical_hbas": [{"targets": [{"id": 1, "name": "iqn.2010-01.com.s:t",
            "portal_groups": [{"tag": 1, "portals": [{"address": "10.0.0.20"}]}]}],
          "sessions": [{"handle": 7, "target": "iqn.2010-01.com.s:t",
            "connections": [{"id": 1, "destination": "10.0.0.20"}]}]}]}]}]})");
    json& s = doc["adapters"][0]["iscsi_functions"][0]["logical_hbas"][0]["sessions"][0];
    s["stats"] = stats;
    if (!traffic.is_null()) s["traffic"] = traffic;
    return doc;
}

const kxemu::Session& session(const kxemu::Fixture& fx) {
    return fx.adapters[0].iscsi[0].logical_hbas[0].sessions[0];
}

kxemu::Fixture load(json& doc, const kxemu::Fixture& before, std::int64_t now) {
    kxemu::fold_traffic(before, doc, now);
    kxemu::Fixture fx = kxemu::parse_fixture(doc);
    kxemu::stamp_traffic(fx, now);
    return fx;
}

TEST(EmulatorTraffic, CountersAdvanceAtTheirRatesAndWrapAt32Bits) {
    json doc = host({{"cmd_pdus", 4294967290u}, {"tx_octets", 5000000000u}},
                    {{"cmd_pdus", 10}, {"tx_octets", 1000}});
    kxemu::Fixture fx = load(doc, {}, 1000);
    kxemu::SessionStats at = kxemu::traffic_reading(session(fx), 1000);
    EXPECT_EQ(at.cmd_pdus, 4294967290u);
    at = kxemu::traffic_reading(session(fx), 2500);
    EXPECT_EQ(at.cmd_pdus, 9u); // 4294967290 + 15, modulo 2^32
    EXPECT_EQ(at.tx_octets, 5000001500u);
    EXPECT_EQ(at.rsp_pdus, 0u); // no traffic, no change
    // Without traffic the counters stand still.
    json still = host(json::object({{"cmd_pdus", 3}}), nullptr);
    kxemu::Fixture quiet = load(still, {}, 0);
    EXPECT_EQ(kxemu::traffic_reading(session(quiet), 60000).cmd_pdus, 3u);
}

TEST(EmulatorTraffic, AReloadOrANewRateKeepsWhatTrafficAdded) {
    json doc = host(json::object({{"tx_octets", 100}}), json::object({{"tx_octets", 1000}}));
    kxemu::Fixture fx = load(doc, {}, 0);
    // Two seconds later the rate drops to 10 per second.
    json next = doc;
    next["adapters"][0]["iscsi_functions"][0]["logical_hbas"][0]["sessions"][0]["traffic"] =
        json::object({{"tx_octets", 10}});
    kxemu::Fixture fx2 = load(next, fx, 2000);
    EXPECT_EQ(kxemu::traffic_reading(session(fx2), 2000).tx_octets, 2100u);
    EXPECT_EQ(kxemu::traffic_reading(session(fx2), 3000).tx_octets, 2110u);
    // A change that bumps the counter adds to what traffic made of it.
    json bumped = next;
    bumped["adapters"][0]["iscsi_functions"][0]["logical_hbas"][0]["sessions"][0]["stats"]
          ["tx_octets"] = 2105u; // the document held 2100: bump by 5
    kxemu::Fixture fx3 = load(bumped, fx2, 3000);
    EXPECT_EQ(kxemu::traffic_reading(session(fx3), 3000).tx_octets, 2115u);
}

} // namespace
