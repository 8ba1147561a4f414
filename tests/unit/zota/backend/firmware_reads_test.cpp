// Reads that land firmware records in properties (the TCP/IP state of a
// port, the on-die temperature) against a driver that answers whatever the
// test says, hostile counts included, on a hierarchy built by the real
// builders.
#include "fake_driver.h"
#include "test_env.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/backend/tcpip/tcpip.h"
#include "zota/core/lock.h"
#include "zota/core/node_record.h"
#include "zota/core/zota.h"
#include "zota/os/devices.h"
#include "zota/os/wire/iscsi_wire.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// Set by one_port when the backend builds the hierarchy; group() starts every path walk from it,
// so it is null until ZOTA_init has run one_port successfully.
zota_node* phba = nullptr;

// Backend builder handed to zota_schema_set_backend: builds a Korvex adapter under node 0, an
// iSCSI HBA under it, and gives the HBA port record 1. Returns 0 only when all three steps succeed
// and 1 otherwise, leaving phba null if either node is missing.
std::uint32_t one_port() {
    zota_node* kx = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
    phba = kx ? initialize_iSCSIPhysicalHBA(kx, nullptr, nullptr, nullptr) : nullptr;
    return phba && zota_set_port_record(phba, 1) ? 0 : 1;
}

using Payload = std::span<std::uint8_t>;

class TcpIp : public ::testing::Test {
  protected:
    HostRoot root;
    FakeDriver drv;
    // Answer payloads by (subsystem, opcode); a missing one fails the command.
    std::map<std::pair<int, int>, std::function<void(Payload)>> firmware;

    void SetUp() override {
        drv.nodes.insert(wire::iscsi_node(0));
        // Only pass-through requests are served; anything else fails with -1. The handler is
        // chosen by the header's subsystem and page-code bytes. With no handler the response
        // carries a failure status; otherwise the handler fills the payload after the header and a
        // default response is written.
        drv.answer = [this](unsigned long n, std::span<std::uint8_t> b, int*) {
            if (n != wire::kReqIscsiPassThrough) return -1;
            auto it = firmware.find({b[wire::kHdrSubsystem], b[wire::kHdrPageCode]});
            if (it == firmware.end()) {
                wire::put_response(b, {1, 30, 0});
                return 0;
            }
            it->second(b.subspan(wire::kHeaderBytes));
            wire::put_response(b, {});
            return 0;
        };
        // ZOTA_init comes only after port instances, handlers, schema and backend are in place;
        // TearDown releases them in roughly the reverse order.
        zota_glob.valid_hba = os_get_port_instances(zota_glob.port_instances);
        zota_register_tcpip_handlers();
        zota_register_controller_handlers();
        zota_schema_install();
        zota_schema_set_backend(one_port, nullptr);
        ASSERT_EQ(ZOTA_init(), 0u);
        // Every test starts with interface 7 listed on the port, with no address, no DHCP and tag
        // 0.
        interface({1, 7}, 0, 0, 0, {}, {});
    }
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
        os_put_port_instances(zota_glob.port_instances);
    }

    // Replaces both handlers on each call. Subsystem 2, page 24 answers the interface-id list as
    // consecutive u32s at offsets 0, 4, and so on. Page 25 answers the details of interface 7. The
    // lambdas copy their arguments, so the latest call wins.
    void interface(std::vector<std::uint32_t> ids, std::uint32_t addresses, std::uint32_t dhcp,
                   std::uint32_t tag, wire::Ipv4 address, wire::Ipv4 mask) {
        firmware[{2, 24}] = [ids](Payload p) {
            for (std::size_t i = 0; i < ids.size(); ++i)
                le::put_u32(p, 4 * i, ids[i]);
        };
        firmware[{2, 25}] = [=](Payload p) {
            // For any other id, the payload is left as the request carried it.
            if (le::u32(p, wire::kIfInfoId) != 7) return; // not the port's interface
            le::put_u32(p, wire::kIfInfoVlanTag, tag);
            le::put_u32(p, wire::kIfInfoAddressCount, addresses);
            le::put_u32(p, wire::kIfInfoDhcp, dhcp);
            wire::put_ipv4(p, wire::kIfInfoAddress, address);
            wire::put_ipv4(p, wire::kIfInfoMask, mask);
        };
    }

    // Walks a slash-separated path of child names from phba and returns null at the first missing
    // step. For "Network/TCPIPConfiguration": "Network" is taken, from becomes 8; find then gives
    // npos, so the rest is taken and from jumps to the end.
    static zota_node* group(const char* path) {
        zota_node* n = phba;
        std::string rest = path;
        for (std::size_t from = 0; n && from < rest.size();) {
            std::size_t slash = rest.find('/', from);
            n = zota::walk::child(n, rest.substr(from, slash - from).c_str());
            from = slash == std::string::npos ? rest.size() : slash + 1;
        }
        return n;
    }

    // A client's read of a TCPIPConfiguration property.
    static std::string read(const char* property) {
        std::uint32_t code = 0;
        char text[ZOTA_VALUE_BYTES] = {};
        zota_node* tcpip = group("Network/TCPIPConfiguration");
        zota_node* prop = internal_get_node(tcpip, property, NODE_PROPERTY);
        // On failure the last status code becomes "failed N", and the message text is dropped, so
        // tests compare codes only.
        if (ZOTA_get_property_val(tcpip->tag, prop->tag, text, sizeof text) != 0) {
            char message[ZOTA_MESSAGE_BYTES];
            ZOTA_get_last_status(&code, message);
            return "failed " + std::to_string(code);
        }
        return text;
    }
    // Reads the value a node already holds without asking the firmware, which shows what the
    // preceding read() stored for the sibling properties.
    static std::string cached(const char* property) {
        const char* v = zota::walk::cached(group("Network/TCPIPConfiguration"), property);
        return v ? v : "<none>";
    }
};

TEST_F(TcpIp, EveryReadShowsTheInterfaceAsTheFirmwareHasItNow) {
    // The test expects the tag 3 * 8192 + 100 to show as Priority 3 and VLANId 100.
    interface({1, 7}, 1, 0, 3 * 8192 + 100, {192, 168, 5, 20}, {255, 255, 255, 0});
    EXPECT_EQ(read("InitiatorIPAddress"), "192.168.5.20");
    EXPECT_EQ(cached("InitiatorSubnetMask"), "255.255.255.0");
    EXPECT_EQ(cached("DHCPEnabled"), "False");
    EXPECT_EQ(cached("VLANEnabled"), "True");
    EXPECT_EQ(cached("VLANId"), "100");
    EXPECT_EQ(cached("Priority"), "3");
    {
        // The record is read directly, so the library mutex is held for the access.
        zota_lock_guard lock(zota_library_mutex());
        const auto* r = zota_record_as<zota_tcpip_record>(group("Network/TCPIPConfiguration"));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->port, 1u);
        EXPECT_EQ(r->interface_id, 7u);
    }

    interface({1, 7}, 0, 1, wire::kVlanNone, {10, 0, 0, 1}, {255, 0, 0, 0});
    EXPECT_EQ(read("DHCPEnabled"), "True");
    EXPECT_EQ(cached("InitiatorIPAddress"), "0.0.0.0"); // no address counted
    EXPECT_EQ(cached("InitiatorSubnetMask"), "0.0.0.0");
    EXPECT_EQ(cached("VLANEnabled"), "False");
    EXPECT_EQ(cached("VLANId"), "");

    // A list without 7 fails with 97, and so does a list the firmware will not answer. A missing
    // detail page fails with 98.
    interface({0}, 1, 0, 0, {}, {}); // no interface listed
    EXPECT_EQ(read("InitiatorIPAddress"), "failed 97");
    firmware.erase({2, 24});
    EXPECT_EQ(read("InitiatorIPAddress"), "failed 97");
    interface({1, 7}, 1, 0, 0, {}, {});
    firmware.erase({2, 25});
    EXPECT_EQ(read("DHCPEnabled"), "failed 98");
}

TEST_F(TcpIp, RoutesFollowTheFirmwareAndKeepUnchangedEntries) {
    // Writes count independently of the triples, so a count can claim more routes than are filled.
    auto routes = [this](std::uint32_t count, std::vector<std::array<wire::Ipv4, 3>> r) {
        firmware[{2, 10}] = [=](Payload p) {
            le::put_u32(p, wire::kRouteCount, count);
            for (std::size_t i = 0; i < r.size(); ++i) {
                wire::put_ipv4(p, wire::route_destination(i), r[i][0]);
                wire::put_ipv4(p, wire::route_mask(i), r[i][1]);
                wire::put_ipv4(p, wire::route_gateway(i), r[i][2]);
            }
        };
    };
    // Held for the whole test, because the table is walked and refilled directly rather than
    // through ZOTA_get_property_val.
    zota_lock_guard lock(zota_library_mutex());
    zota_node* table = group("Network/TCPIPConfiguration/RouteTable");
    auto entries = [&] {
        std::vector<std::string> out;
        for (zota_node* e : zota::walk::instances(table, "RouteTableEntry"))
            out.push_back(std::string(zota::walk::cached(e, "Destination")) + "/" +
                          zota::walk::cached(e, "SubnetMask") + "/" +
                          zota::walk::cached(e, "Gateway"));
        return out;
    };
    routes(2, {{{{10, 1, 0, 0}, {255, 255, 0, 0}, {10, 1, 0, 1}}},
               {{{10, 2, 0, 0}, {255, 255, 0, 0}, {10, 2, 0, 1}}}});
    ASSERT_EQ(get_routeEntry_attribs(1, 0, 0, table), 0u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"10.1.0.0/255.255.0.0/10.1.0.1",
                                                   "10.2.0.0/255.255.0.0/10.2.0.1"}));
    // After the first route disappears, the surviving entry must keep this node tag rather than be
    // recreated.
    const std::uint32_t kept = zota::walk::instances(table, "RouteTableEntry")[1]->tag;

    routes(1, {{{{10, 2, 0, 0}, {255, 255, 0, 0}, {10, 2, 0, 1}}}});
    ASSERT_EQ(get_routeEntry_attribs(1, 0, 0, table), 0u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"10.2.0.0/255.255.0.0/10.2.0.1"}));
    EXPECT_EQ(zota::walk::instances(table, "RouteTableEntry")[0]->tag, kept);

    // A count past what the answer can hold reads the entries it holds
    // (zeros here), never beyond its end.
    routes(0xFFFFFFFF, {});
    ASSERT_EQ(get_routeEntry_attribs(1, 0, 0, table), 0u);
    const auto all = entries();
    // Entries are read while the gateway's four bytes still end inside the list buffer.
    // Route_gateway(0) - 4 fixes the first entry, and each further one needs 64 bytes.
    EXPECT_EQ(all.size(), (wire::kListBufferBytes - wire::route_gateway(0) - 4) / 64 + 1);
    EXPECT_EQ(all.back(), "0.0.0.0/0.0.0.0/0.0.0.0");

    firmware.erase({2, 10});
    // With no page-10 handler, the refresh fails with status 99.
    EXPECT_NE(get_routeEntry_attribs(1, 0, 0, table), 0u);
    EXPECT_EQ(last_status_code(), 99u);
}

TEST_F(TcpIp, ArpEntriesAreRebuiltAndAnImpossibleCountIsRefused) {
    // Entry i gets 10.0.0.(i+1) and MAC bytes 0xA0+i+k. For i = 1 that is a1 through a6, shown
    // lowercase and hyphen-separated.
    auto arp = [this](std::uint32_t count, std::size_t filled) {
        firmware[{2, 8}] = [=](Payload p) {
            le::put_u32(p, wire::kArpCount, count);
            for (std::size_t i = 0; i < filled; ++i) {
                wire::put_ipv4(p, wire::arp_address(i),
                               {10, 0, 0, static_cast<std::uint8_t>(i + 1)});
                for (std::size_t k = 0; k < 6; ++k)
                    p[wire::arp_mac(i) + k] = static_cast<std::uint8_t>(0xA0 + i + k);
            }
        };
    };
    zota_lock_guard lock(zota_library_mutex());
    zota_node* table = group("Network/TCPIPConfiguration/ARPTable");
    arp(2, 2);
    ASSERT_EQ(get_Arp_Entry_attribs(1, 0, 0, table), 0u);
    auto entries = zota::walk::instances(table, "ARPTableEntry");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(zota::walk::cached(entries[1], "IPAddress"), "10.0.0.2");
    EXPECT_STREQ(zota::walk::cached(entries[1], "MACAddress"), "a1-a2-a3-a4-a5-a6");

    // 64 entries are accepted; a claim of 65 fails with 96 before anything in the table changes.
    arp(64, 64);
    ASSERT_EQ(get_Arp_Entry_attribs(1, 0, 0, table), 0u);
    EXPECT_EQ(zota::walk::instances(table, "ARPTableEntry").size(), 64u);
    arp(65, 0);
    EXPECT_NE(get_Arp_Entry_attribs(1, 0, 0, table), 0u);
    EXPECT_EQ(last_status_code(), 96u);
    EXPECT_EQ(zota::walk::instances(table, "ARPTableEntry").size(), 64u); // left as it was
}

// The temperature comes from subsystem 1, page 121, as one byte read through the adapter, which is
// phba's parent.
TEST_F(TcpIp, OnDieTemperatureOrNotAvailable) {
    auto read_temperature = [&] {
        zota_node* adapter = phba->parent;
        zota_node* prop = internal_get_node(adapter, "KorvexOnDieTemperature", NODE_PROPERTY);
        char text[ZOTA_VALUE_BYTES] = {};
        if (ZOTA_get_property_val(adapter->tag, prop->tag, text, sizeof text) != 0)
            return "failed " + std::to_string(last_status_code());
        return std::string(text);
    };
    auto temperature = [this](std::uint8_t t) {
        firmware[{1, 121}] = [t](Payload p) { p[wire::kAddlAttrTemperature] = t; };
    };
    temperature(52);
    EXPECT_EQ(read_temperature(), "52");
    temperature(0); // not reported
    // A temperature byte of 0 reads as "N/A"; with no handler the read fails with 191.
    EXPECT_EQ(read_temperature(), "N/A");
    firmware.erase({1, 121});
    EXPECT_EQ(read_temperature(), "failed 191");
}

} // namespace
