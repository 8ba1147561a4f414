// The TCP/IP actions of an iSCSI port against the emulator, through the
// library's public interface: each change reaches the firmware and shows in
// the hierarchy, the firmware's refusals come back as their statuses, and a
// boot session blocks every change that could cut it off.
#include "library_harness.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kPort0 = "Korvex0/iSCSIPhysicalHBA0/Network/TCPIPConfiguration";
const std::string kPort1 = "Korvex0/iSCSIPhysicalHBA1/Network/TCPIPConfiguration";

class TcpipActions : public library_test::OpenLibrary {
  protected:
    void SetUp() override { open("tcpip_ports.json"); }

    // The emulated firmware's state of an iSCSI function, and its TCP/IP
    // state.
    nlohmann::json function(int n) const {
        std::string out = emu.ctl_output("dump");
        EXPECT_EQ(out.rfind("ok ", 0), 0u);
        if (out.size() < 3) return {};
        return nlohmann::json::parse(out.substr(3))["adapters"][0]["iscsi_functions"][n];
    }
    nlohmann::json firmware(int n) const { return function(n)["tcpip"]; }
    // The stack's state in one line, whatever fields the document spells out.
    std::string stack(int function) const {
        const nlohmann::json t = firmware(function);
        return t.value("address", "") + " " + t.value("mask", "") + " gw " +
               t.value("gateway", "") + (t.value("dhcp", false) ? " dhcp" : " static") + " vlan " +
               (t.contains("vlan_id") ? t["vlan_id"].dump() : "-") + " routes " +
               t.value("routes", nlohmann::json::array()).dump() + " arp " +
               t.value("arp", nlohmann::json::array()).dump();
    }
    // How many commands of subsystem 2 with the opcode the emulator saw
    // since the last "log clear".
    std::size_t sent(int opcode) const {
        std::istringstream in(emu.ctl_output("log"));
        std::string line;
        std::getline(in, line);
        std::size_t n = 0;
        const std::string prefix = "2 " + std::to_string(opcode) + " ";
        while (std::getline(in, line))
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    static constexpr int kModifyIpEntry = 21;
    static constexpr int kSaveRouteTable = 11;

    // A fresh library over a freshly started emulator, as another process
    // would find the adapter.
    void fresh() {
        ZOTA_exit();
        ASSERT_TRUE(emu.restart());
        ASSERT_EQ(ZOTA_init(), 0u);
    }
    // The commands sent since the last "log clear" before the first read of
    // the interface (opcode 25) that follows the last command of opcode op.
    std::size_t before_read_after(int op) const {
        const std::vector<std::string> sent = log();
        std::size_t change = sent.size();
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i].rfind("2 " + std::to_string(op) + " ", 0) == 0) change = i;
        for (std::size_t i = change; i < sent.size(); ++i)
            if (sent[i].rfind("2 25 ", 0) == 0) return i;
        ADD_FAILURE() << "no interface read after opcode " << op;
        return 0;
    }
    // The replay record of the port's TCPIPConfiguration: its action's name
    // and first slot.
    static std::string recorded(const std::string& tcpip) {
        std::vector<std::uint8_t> info(ZOTA_PERSISTENCE_INFO_BYTES);
        if (ZOTA_get_persistence_info(tag(tcpip), info.data()) != 0) return "<none>";
        std::uint32_t action = 0;
        std::memcpy(&action, info.data() + ZOTA_PERSIST_ACTION_TAG, sizeof action);
        std::string name = "?";
        for (const char* a : {"ConfigureIPAddress", "DHCPEnable"})
            if (tag(tcpip + "/" + a, ZOTA_KIND_ACTION) == action) name = a;
        return name + " " + reinterpret_cast<const char*>(info.data() + ZOTA_PERSIST_PARAMS);
    }
};

TEST_F(TcpipActions, StaticAddressChangesInFirmwareAndTree) {
    ASSERT_EQ(act(kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.255.0.0"}), 0u);
    EXPECT_EQ(read(kPort0, "InitiatorIPAddress"), "10.1.1.11");
    EXPECT_EQ(read(kPort0, "InitiatorSubnetMask"), "255.255.0.0");
    EXPECT_EQ(firmware(0)["address"], "10.1.1.11");
    EXPECT_EQ(firmware(0)["mask"], "255.255.0.0");

    // The same values again: success with status 55 and nothing sent.
    ASSERT_EQ(emu.ctl("log clear"), 0);
    EXPECT_EQ(act(kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.255.0.0"}), 0u);
    EXPECT_EQ(last_code(), 55u);
    EXPECT_EQ(sent(kModifyIpEntry), 0u);
}

// An address the adapter holds under a mask with a hole (which no caller may
// give) is still the address a change replaces.
TEST_F(TcpipActions, AnAddressUnderAMaskWithAHoleIsReplaced) {
    ASSERT_EQ(emu.ctl("set /adapters/0/iscsi_functions/0/tcpip/mask \"255.0.255.0\""), 0);
    ZOTA_exit();
    ASSERT_EQ(ZOTA_init(), 0u);
    ASSERT_EQ(read(kPort0, "InitiatorSubnetMask"), "255.0.255.0");
    EXPECT_EQ(act(kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.255.255.0"}), 0u) << last_code();
    EXPECT_EQ(firmware(0)["address"], "10.1.1.11");
    EXPECT_EQ(firmware(0)["mask"], "255.255.255.0");
}

TEST_F(TcpipActions, RefusedAddressesLeaveThePreviousOneConfigured) {
    struct Case {
        const char* address;
        const char* mask;
        std::uint32_t status; // of the action; 68 also as the last status
    } cases[] = {
        {"10.1.1.99", "255.255.255.0", 68}, // a neighbour holds it
        {"10.2.2.50", "255.255.255.0", 68}, // the other port holds it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(act(kPort0, "ConfigureIPAddress", {c.address, c.mask}), c.status) << c.address;
        EXPECT_EQ(last_code(), c.status);
        EXPECT_EQ(firmware(0)["address"], "10.1.1.10") << c.address;
        EXPECT_EQ(firmware(0)["mask"], "255.255.255.0");
        EXPECT_EQ(read(kPort0, "InitiatorIPAddress"), "10.1.1.10");
    }
    // Masks with a hole and host addresses that are none are refused before
    // anything is sent.
    ASSERT_EQ(emu.ctl("log clear"), 0);
    for (auto [address, mask] :
         {std::pair{"10.1.1.12", "255.0.255.0"}, std::pair{"10.1.1.12", "255.255.255.1"},
          std::pair{"127.0.0.5", "255.0.0.0"}, std::pair{"0.0.0.0", "255.255.255.0"}}) {
        EXPECT_NE(act(kPort0, "ConfigureIPAddress", {address, mask}), 0u) << address << mask;
    }
    EXPECT_EQ(sent(kModifyIpEntry), 0u);
    EXPECT_EQ(firmware(0)["address"], "10.1.1.10");
}

TEST_F(TcpipActions, AddressesAndMasksAreJudgedAsTyped) {
    // A spelling the library's general reading would repair (an empty part,
    // a sign, a blank) is refused by the action's own check with 16, and
    // its command never reaches the adapter; plain dotted digits are taken
    // in their tidy form; numbers keep the general reading.
    static constexpr int kPing = 6, kSaveArp = 9, kSetVlan = 14, kSetGateway = 23;
    const std::string routes = kPort0 + "/RouteTable";
    const std::string arp = kPort0 + "/ARPTable";
    const char* mask = "255.255.255.0";
    struct Case {
        std::string group;
        const char* action; // nullptr: a write of DefaultGateway
        std::vector<std::string> values;
        std::uint32_t status; // the last status
        int opcode;           // the command the change or ping is made with
        bool sent;
    };
    // clang-format off
    const Case cases[] = {
        {kPort0, "ConfigureIPAddress", {"10.1..11", mask}, 16, kModifyIpEntry, false},
        {kPort0, "ConfigureIPAddress", {"+10.1.1.11", mask}, 16, kModifyIpEntry, false},
        {kPort0, "ConfigureIPAddress", {" 10.1.1.11", mask}, 16, kModifyIpEntry, false},
        {kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.255..0"}, 16, kModifyIpEntry, false},
        {kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.255. 255.0"}, 16, kModifyIpEntry, false},
        {kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.255.255.0x"}, 16, kModifyIpEntry, false},
        {kPort0, "ConfigureIPAddress", {"10.1.1", mask}, 6, kModifyIpEntry, false},
        {kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.0.255.0"}, 6, kModifyIpEntry, false},
        {routes, "AddRouteTableEntry", {"10.30..0", "255.255.0.0", "10.1.1.254"}, 16, kSaveRouteTable, false},
        {routes, "AddRouteTableEntry", {"10.30.0.0", "255..0.0", "10.1.1.254"}, 16, kSaveRouteTable, false},
        {routes, "AddRouteTableEntry", {"10.30.0.0", "255.255.0.0", "+10.1.1.254"}, 16, kSaveRouteTable, false},
        {arp, "AddARPTableEntry", {"10.1.1. 40", "00:0e:1e:00:00:40"}, 16, kSaveArp, false},
        {kPort0, "Ping", {"+1.2.3.4"}, 16, kPing, false},
        {kPort0, "Ping", {" 1.2.3.4"}, 16, kPing, false},
        {kPort0, "Ping", {"1..2.3"}, 16, kPing, false},
        {kPort0, nullptr, {"10.1.1. 2"}, 16, kSetGateway, false},
        {kPort0, nullptr, {"+10.1.1.2"}, 16, kSetGateway, false},
        // Accepted: tidied only once the value passed.
        {kPort0, "Ping", {"010.001.001.020"}, 0, kPing, true},
        {kPort0, nullptr, {"010.1.1.002"}, 0, kSetGateway, true},
        {routes, "AddRouteTableEntry", {"10.30.0.0", "255.255.000.000", "10.1.1.254"}, 0, kSaveRouteTable, true},
        {kPort0, "ConfigureIPAddress", {"010.001.001.011", "255.255.255.000"}, 0, kModifyIpEntry, true},
        {kPort0, "ConfigureVLAN", {" +0x10", "03"}, 0, kSetVlan, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string what = std::string(c.action ? c.action : "DefaultGateway") + " " +
                                 c.values.front() + (c.values.size() > 1 ? " " + c.values[1] : "");
        ASSERT_EQ(emu.ctl("log clear"), 0);
        const std::uint32_t s = c.action ? act(c.group, c.action, c.values)
                                         : write(c.group, "DefaultGateway", c.values.front());
        EXPECT_EQ(s == 0, c.status == 0) << what;
        EXPECT_EQ(last_code(), c.status) << what;
        EXPECT_EQ(sent(c.opcode) != 0, c.sent) << what;
    }
    // What the accepted values made of it.
    EXPECT_EQ(firmware(0)["address"], "10.1.1.11");
    EXPECT_EQ(firmware(0)["mask"], "255.255.255.0");
    EXPECT_EQ(firmware(0)["gateway"], "10.1.1.2");
    EXPECT_EQ(firmware(0)["vlan_id"], 16);
    EXPECT_EQ(firmware(0)["vlan_priority"], 3);
    EXPECT_EQ(firmware(0)["routes"].size(), 2u);
    EXPECT_EQ(firmware(0)["arp"].size(), 1u);
}

TEST_F(TcpipActions, AChangeAppliedButNotReadBackIsReportedAsApplied) {
    struct Case {
        const char* action;
        std::vector<std::string> values;
        int change; // the opcode that applies it
        const char* record;
        bool dhcp;
        const char* address;
    } cases[] = {
        {"ConfigureIPAddress",
         {"10.1.1.11", "255.255.0.0"},
         kModifyIpEntry,
         "ConfigureIPAddress 10.1.1.11",
         false,
         "10.1.1.11"},
        {"DHCPEnable", {}, 17, "DHCPEnable ", true, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        // Where the interface is read back, from a clean run.
        fresh();
        ASSERT_EQ(emu.ctl("log clear"), 0);
        ASSERT_EQ(act(kPort0, c.action, c.values), 0u) << c.action << " " << last_code();
        const std::size_t read_back = before_read_after(c.change);

        // The same change, and that read fails.
        fresh();
        ASSERT_EQ(emu.ctl("set /adapters/0/iscsi_functions/0/config_signature 0"), 0);
        ASSERT_EQ(emu.ctl("log clear"), 0);
        ASSERT_EQ(emu.ctl("after " + std::to_string(read_back) + " fail-next 1"), 0);
        EXPECT_EQ(act(kPort0, c.action, c.values), 0u) << c.action;
        EXPECT_EQ(last_code(), std::uint32_t{ZOTA_APPLIED_NOT_READ_BACK}) << c.action;
        EXPECT_EQ(firmware(0)["dhcp"], c.dhcp) << c.action;
        EXPECT_EQ(firmware(0)["address"], c.address) << c.action;
        EXPECT_EQ(recorded(kPort0), c.record) << c.action;
        EXPECT_EQ(function(0)["config_signature"], 3) << c.action;
        EXPECT_EQ(read(kPort0, "InitiatorIPAddress"), c.address) << c.action;
    }
}

TEST_F(TcpipActions, ATimeoutIsNamedAndTheBootCheckAsksTheAdapterOnce) {
    // The release of the lease is not answered in time: still 122, and the
    // message says why.
    fresh();
    ASSERT_EQ(emu.ctl("log clear"), 0);
    ASSERT_EQ(act(kPort1, "DHCPDisable"), 0u) << last_code();
    const std::vector<std::string> clean = log();
    std::size_t release = 0;
    while (release < clean.size() && clean[release].rfind("2 18 ", 0) != 0)
        ++release;
    ASSERT_LT(release, clean.size());
    fresh();
    ASSERT_EQ(emu.ctl("log clear"), 0);
    ASSERT_EQ(emu.ctl("after " + std::to_string(release) + " eio 1"), 0);
    EXPECT_EQ(act(kPort1, "DHCPDisable"), 122u);
    std::uint32_t code = 0;
    char message[ZOTA_MESSAGE_BYTES] = {};
    ZOTA_get_last_status(&code, message);
    EXPECT_EQ(code, 122u);
    EXPECT_STREQ(message, "Unable to disable DHCP. The adapter did not answer in time.");
    EXPECT_EQ(firmware(1)["dhcp"], true);

    // The tree last saw a boot session, which has since lost its flag: the
    // adapter's word counts, and it is asked once.
    fresh();
    const std::string lhba = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0";
    ASSERT_EQ(emu.ctl("set /adapters/0/iscsi_functions/0/logical_hbas/0/sessions/0/boot true"), 0);
    std::string session;
    for (std::uint32_t t : instances(lhba, "Target"))
        for (std::uint32_t n : instances(lhba + "/Target" + std::to_string(t), "Session"))
            session = lhba + "/Target" + std::to_string(t) + "/Session" + std::to_string(n);
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(read(session, "iSCSIBoot"), "True");
    ASSERT_EQ(emu.ctl("set /adapters/0/iscsi_functions/0/logical_hbas/0/sessions/0/boot false"), 0);
    ASSERT_EQ(emu.ctl("log clear"), 0);
    EXPECT_EQ(act(kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.255.255.0"}), 0u) << last_code();
    EXPECT_EQ(firmware(0)["address"], "10.1.1.11");
    // One list of sessions (its size, then the list) for each logical HBA.
    const std::size_t lhbas = instances("Korvex0/iSCSIPhysicalHBA0", "LogicalHBA").size();
    EXPECT_EQ(log_of(6, 29).size(), 2 * lhbas);
}

TEST_F(TcpipActions, AddressAndGatewayAreTheDhcpServersWhileDhcpIsOn) {
    EXPECT_EQ(act(kPort1, "ConfigureIPAddress", {"10.2.2.60", "255.255.255.0"}), 42u);
    EXPECT_EQ(write(kPort1, "DefaultGateway", "10.2.2.2"), 42u);
    EXPECT_EQ(act(kPort1, "DeleteDefaultGateway"), 42u);
    EXPECT_EQ(act(kPort1, "DHCPEnable"), 0u);
    EXPECT_EQ(last_code(), 56u);
    EXPECT_EQ(firmware(1)["address"], "10.2.2.50");

    // Off: the leased address goes; a static one can then be set.
    ASSERT_EQ(act(kPort1, "DHCPDisable"), 0u);
    EXPECT_EQ(read(kPort1, "DHCPEnabled"), "False");
    EXPECT_EQ(read(kPort1, "InitiatorIPAddress"), "0.0.0.0");
    EXPECT_EQ(firmware(1)["dhcp"], false);
    ASSERT_EQ(act(kPort1, "ConfigureIPAddress", {"10.2.2.60", "255.255.255.0"}), 0u);
    EXPECT_EQ(firmware(1)["address"], "10.2.2.60");
}

TEST_F(TcpipActions, DhcpEnableDropsTheStaticAddressAndGateway) {
    ASSERT_EQ(act(kPort0, "DHCPEnable"), 0u);
    EXPECT_EQ(read(kPort0, "DHCPEnabled"), "True");
    const nlohmann::json fw = firmware(0);
    EXPECT_EQ(fw["dhcp"], true);
    EXPECT_EQ(fw["address"], "0.0.0.0"); // this network has no DHCP server
    EXPECT_EQ(fw["gateway"], "0.0.0.0");
    EXPECT_EQ(read(kPort0, "DefaultGateway"), "0.0.0.0");
}

TEST_F(TcpipActions, VlanTagWordFromCanonicalNumbers) {
    ASSERT_EQ(act(kPort0, "ConfigureVLAN", {"100", "3"}), 0u);
    EXPECT_EQ(firmware(0)["vlan_id"], 100);
    EXPECT_EQ(firmware(0)["vlan_priority"], 3);
    EXPECT_EQ(read(kPort0, "VLANEnabled"), "True");
    EXPECT_EQ(read(kPort0, "VLANId"), "100");
    EXPECT_EQ(read(kPort0, "Priority"), "3");

    // Hexadecimal is 0x65 = 101 everywhere; a missing priority is 0.
    ASSERT_EQ(act(kPort0, "ConfigureVLAN", {"0x65"}), 0u);
    EXPECT_EQ(firmware(0)["vlan_id"], 101);
    EXPECT_EQ(firmware(0)["vlan_priority"], 0);

    ASSERT_EQ(act(kPort0, "VLANDisable"), 0u);
    EXPECT_FALSE(firmware(0).contains("vlan_id"));
    EXPECT_EQ(read(kPort0, "VLANEnabled"), "False");
    EXPECT_NE(act(kPort0, "ConfigureVLAN", {"4095"}), 0u);
}

TEST_F(TcpipActions, DefaultGatewaySetAndDeleted) {
    EXPECT_EQ(read(kPort0, "DefaultGateway"), "10.1.1.1");
    ASSERT_EQ(write(kPort0, "DefaultGateway", "10.1.1.2"), 0u);
    EXPECT_EQ(firmware(0)["gateway"], "10.1.1.2");
    EXPECT_EQ(read(kPort0, "DefaultGateway"), "10.1.1.2");
    EXPECT_NE(write(kPort0, "DefaultGateway", "255.255.255.255"), 0u);
    EXPECT_EQ(firmware(0)["gateway"], "10.1.1.2");

    ASSERT_EQ(act(kPort0, "DeleteDefaultGateway"), 0u);
    EXPECT_EQ(firmware(0)["gateway"], "0.0.0.0");
    EXPECT_EQ(read(kPort0, "DefaultGateway"), "0.0.0.0");
    EXPECT_EQ(act(kPort0, "DeleteDefaultGateway"), 0u); // nothing left to delete
}

TEST_F(TcpipActions, SixteenStaticRoutesPerAdapterThenStatus244) {
    const std::string table0 = kPort0 + "/RouteTable";
    const std::string table1 = kPort1 + "/RouteTable";
    ASSERT_EQ(instances(table0, "RouteTableEntry").size(), 1u);
    // The fixture's one route plus 15 more, spread over both ports.
    for (int i = 0; i < 15; ++i) {
        char destination[16];
        std::snprintf(destination, sizeof destination, "10.%d.0.0", 100 + i);
        const std::string& table = i % 2 ? table1 : table0;
        const char* gateway = i % 2 ? "10.2.2.254" : "10.1.1.254";
        ASSERT_EQ(act(table, "AddRouteTableEntry", {destination, "255.255.0.0", gateway}), 0u)
            << destination;
    }
    EXPECT_EQ(instances(table0, "RouteTableEntry").size(), 9u);
    EXPECT_EQ(instances(table1, "RouteTableEntry").size(), 7u);
    EXPECT_EQ(act(table1, "AddRouteTableEntry", {"10.200.0.0", "255.255.0.0", "10.2.2.254"}), 244u);
    EXPECT_EQ(last_code(), 244u);
    EXPECT_EQ(firmware(1)["routes"].size(), 7u);

    // A freed slot takes the refused route.
    const std::vector<std::uint32_t> entries = instances(table0, "RouteTableEntry");
    const std::string first = std::to_string(entries.front());
    ASSERT_EQ(act(table0, "DeleteRouteTableEntry", {first.c_str()}), 0u);
    EXPECT_EQ(firmware(0)["routes"].size(), 8u);
    EXPECT_EQ(instances(table0, "RouteTableEntry").size(), 8u);
    EXPECT_EQ(act(table1, "AddRouteTableEntry", {"10.200.0.0", "255.255.0.0", "10.2.2.254"}), 0u);

    EXPECT_EQ(act(table0, "DeleteRouteTableEntry", {"1000"}), 19u);
    ASSERT_EQ(emu.ctl("log clear"), 0);
    EXPECT_NE(act(table0, "AddRouteTableEntry", {"10.99.0.0", "255.0.255.0", "10.1.1.254"}), 0u);
    EXPECT_EQ(sent(kSaveRouteTable), 0u);
}

TEST_F(TcpipActions, ArpEntriesAddedAndDeleted) {
    const std::string table = kPort0 + "/ARPTable";
    ASSERT_EQ(act(table, "AddARPTableEntry", {"10.1.1.30", "00:0E:1E:AA:BB:CC"}), 0u);
    std::vector<std::uint32_t> entries = instances(table, "ARPTableEntry");
    ASSERT_EQ(entries.size(), 2u);
    const std::string second = table + "/ARPTableEntry" + std::to_string(entries[1]);
    EXPECT_EQ(read(second, "IPAddress"), "10.1.1.30");
    EXPECT_EQ(read(second, "MACAddress"), "00-0e-1e-aa-bb-cc");
    EXPECT_EQ(firmware(0)["arp"].size(), 2u);

    EXPECT_EQ(act(table, "AddARPTableEntry", {"10.1.1.31", "00:0e:1e:aa:bb:zz"}), 16u);
    const std::string first = std::to_string(entries[0]);
    ASSERT_EQ(act(table, "DeleteARPTableEntry", {first.c_str()}), 0u);
    ASSERT_EQ(firmware(0)["arp"].size(), 1u);
    EXPECT_EQ(firmware(0)["arp"][0]["address"], "10.1.1.30");
    EXPECT_EQ(instances(table, "ARPTableEntry").size(), 1u);
    EXPECT_EQ(act(table, "DeleteARPTableEntry", {"63"}), 19u);
}

TEST_F(TcpipActions, PingAnswersAndTimesOut) {
    EXPECT_EQ(act(kPort0, "Ping", {"10.1.1.20"}), 0u);
    EXPECT_EQ(act(kPort0, "Ping", {"10.1.1.77"}), 52u);
    EXPECT_EQ(last_code(), 52u);
    EXPECT_NE(act(kPort0, "Ping", {"255.255.255.255"}), 0u);
}

TEST_F(TcpipActions, FirmwareRefusalsLeaveTheStackAsItWas) {
    const std::string before = stack(0);
    const std::string routes = kPort0 + "/RouteTable";
    struct Case {
        int opcode; // refused by the firmware
        std::uint32_t status;
        std::uint32_t (*run)();
    } cases[] = {
        // DHCP refused after the address and gateway were deleted: both back.
        {17, 134, [] { return act(kPort0, "DHCPEnable"); }},
        {18, 122, [] { return act(kPort0, "DHCPDisable"); }},
        {21, 121,
         [] {
             return act(kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.255.255.0"});
         }},
        {14, 123, [] { return act(kPort0, "ConfigureVLAN", {"5"}); }},
        {23, 131, [] { return write(kPort0, "DefaultGateway", "10.1.1.2"); }},
        {23, 131, [] { return act(kPort0, "DeleteDefaultGateway"); }},
        {11, 128,
         [] {
             return act(kPort0 + "/RouteTable", "AddRouteTableEntry",
                        {"10.30.0.0", "255.255.0.0", "10.1.1.254"});
         }},
        {9, 129,
         [] {
             return act(kPort0 + "/ARPTable", "AddARPTableEntry",
                        {"10.1.1.40", "00:0e:1e:00:00:40"});
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(emu.ctl("force 2 " + std::to_string(c.opcode) + " 1 0"), 0);
        EXPECT_EQ(c.run(), c.status) << "opcode " << c.opcode;
        EXPECT_EQ(last_code(), c.status) << "opcode " << c.opcode;
        ASSERT_EQ(emu.ctl("unforce 2 " + std::to_string(c.opcode)), 0);
        EXPECT_EQ(stack(0), before) << "opcode " << c.opcode;
    }
    EXPECT_EQ(read(kPort0, "InitiatorIPAddress"), "10.1.1.10");
    EXPECT_EQ(read(kPort0, "DefaultGateway"), "10.1.1.1");
    EXPECT_EQ(read(kPort0, "DHCPEnabled"), "False");
    EXPECT_EQ(instances(routes, "RouteTableEntry").size(), 1u);
}

TEST_F(TcpipActions, BootSessionBlocksEveryChangeThatCouldCutItOff) {
    // Only the firmware knows the session is a boot session: the tree has not
    // been refreshed since.
    ASSERT_EQ(emu.ctl("set /adapters/0/iscsi_functions/0/logical_hbas/0/sessions/0/boot true"), 0);
    const nlohmann::json before = firmware(0);
    struct Case {
        const char* what;
        std::uint32_t status;
        std::uint32_t (*run)(TcpipActions&);
    } cases[] = {
        {"ConfigureIPAddress", 164,
         [](TcpipActions&) {
             return act(kPort0, "ConfigureIPAddress", {"10.1.1.11", "255.255.255.0"});
         }},
        {"DHCPEnable", 164, [](TcpipActions&) { return act(kPort0, "DHCPEnable"); }},
        {"DHCPDisable", 43, [](TcpipActions&) { return act(kPort0, "DHCPDisable"); }},
        {"ConfigureVLAN", 43, [](TcpipActions&) { return act(kPort0, "ConfigureVLAN", {"7"}); }},
        {"VLANDisable", 43, [](TcpipActions&) { return act(kPort0, "VLANDisable"); }},
        {"DefaultGateway", 43,
         [](TcpipActions&) { return write(kPort0, "DefaultGateway", "10.1.1.2"); }},
        {"DeleteDefaultGateway", 43,
         [](TcpipActions&) { return act(kPort0, "DeleteDefaultGateway"); }},
        {"AddRouteTableEntry", 43,
         [](TcpipActions&) {
             return act(kPort0 + "/RouteTable", "AddRouteTableEntry",
                        {"10.30.0.0", "255.255.0.0", "10.1.1.254"});
         }},
        {"DeleteRouteTableEntry", 43,
         [](TcpipActions& t) {
             const std::string n =
                 std::to_string(t.instances(kPort0 + "/RouteTable", "RouteTableEntry").at(0));
             return act(kPort0 + "/RouteTable", "DeleteRouteTableEntry", {n.c_str()});
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(*this), c.status) << c.what;
        EXPECT_EQ(last_code(), c.status) << c.what;
    }
    EXPECT_EQ(firmware(0), before);
    // The other port's stack is not the boot session's.
    EXPECT_EQ(act(kPort1, "ConfigureVLAN", {"7"}), 0u);
    // Without the boot flag the same change goes through.
    ASSERT_EQ(emu.ctl("set /adapters/0/iscsi_functions/0/logical_hbas/0/sessions/0/boot false"), 0);
    EXPECT_EQ(act(kPort0, "ConfigureVLAN", {"7"}), 0u);
}

} // namespace
