// Target discovery through the library's public interface, on the whole
// back end against the emulator (emulator/fixtures/discovery.json and
// many_luns.json): SendTargets portals and what discovering through them
// leaves in the tree and the saved files, replies that lie, iSNS, LUN
// rescans and the SCSI answers behind the LUN properties.
#include "library_harness.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/core/lock.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Paths of the first logical HBA, its discovery group and the iSNS group, with two target names
// from discovery.json.
const std::string kLhba = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0";
const std::string kDiscovery = kLhba + "/Discovery";
const std::string kIsns = "Korvex0/iSCSIPhysicalHBA0/iSNS";
const char* const kKnown = "iqn.2001-04.com.example:known";
const char* const kFresh = "iqn.2001-04.com.example:fresh";

// Reads a whole file. A file that cannot be opened yields an empty string, so the counts taken
// from it are zero.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits the text into lines and each line into comma-separated fields. An empty line becomes an
// empty list but is still counted, and a trailing empty field is dropped by getline.
std::vector<Strings> lines_of(const std::string& text) {
    std::vector<Strings> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        Strings f;
        std::istringstream fs(l);
        for (std::string x; std::getline(fs, x, ',');)
            f.push_back(x);
        out.push_back(f);
    }
    return out;
}

class Discovery : public library_test::OpenLibrary {
  protected:
    // The path of the target of that name, or "" when the tree has none.
    static std::string target(const char* name) {
        // The tree is walked under the library's mutex, the same lock zota_library_mutex() gives
        // to other users of the nodes.
        zota_lock_guard lock(zota_library_mutex());
        zota_node* t = find_target(at(kLhba), name);
        return t ? kLhba + "/Target" + std::to_string(zota::walk::instance_number(t)) : "";
    }
    static std::string last_text() {
        // ZOTA_get_last_status fills a code and a ZOTA_MESSAGE_BYTES text. Only the text is
        // returned; the buffer is zeroed first.
        std::uint32_t code = 0;
        char text[ZOTA_MESSAGE_BYTES] = {};
        ZOTA_get_last_status(&code, text);
        return text;
    }
    // "address:port:tag" of each portal of a target.
    static Strings portals(const std::string& t) {
        // Portals are listed in instance order, so comparisons against a fixed list depend on that
        // order.
        Strings out;
        for (std::uint32_t n : instances(t, "TargetPortal")) {
            const std::string p = t + "/TargetPortal" + std::to_string(n);
            out.push_back(read(p, "TargetIPAddress") + ":" + read(p, "TargetPortNumber") + ":" +
                          read(p, "PortalGroupTag"));
        }
        return out;
    }
    // The path of the new SendTargets portal at address.
    static std::string add_portal(const char* address) {
        // The new portal is taken to be the highest-numbered instance. "" comes back when none
        // exists, and callers check for it.
        EXPECT_EQ(act(kDiscovery, "AddSendTargetPortal", {address, "3260"}), 0u) << last_text();
        std::vector<std::uint32_t> stps = instances(kDiscovery, "SendTargetPortal");
        return stps.empty() ? "" : kDiscovery + "/SendTargetPortal" + std::to_string(stps.back());
    }
    // Target lines of savetgt.txt: "target@address:port=HeaderDigest".
    Strings saved_targets() const {
        // Only lines with more than ten fields whose seventh field is empty count as target lines.
        // Field 3 is the name, 4 the address, 5 the port and 10 the digest.
        Strings out;
        for (const Strings& f : lines_of(slurp(emu.root + "/scratch/Zantrix/savetgt.txt")))
            if (f.size() > 10 && f[6].empty())
                out.push_back(f[3] + "@" + f[4] + ":" + f[5] + "=" + f[10]);
        return out;
    }
    // Every line of savestp.txt counts as one saved portal.
    std::size_t saved_portals() const {
        return lines_of(slurp(emu.root + "/scratch/Zantrix/savestp.txt")).size();
    }
    // The number of commands with this subsystem and opcode in the emulator's log since the last
    // clear.
    std::size_t sent(int subsystem, int opcode) const { return log_of(subsystem, opcode).size(); }
};

// Subsystem and opcode pairs as they appear in the emulator's log, used with sent().
constexpr int kIscsi = 6, kSessionConfig = 16, kLogin = 23, kLogout = 24, kPassThrough = 59;
constexpr int kNetwork = 2, kSetDiscovery = 29;

TEST_F(Discovery, APortalFindsTargetsAndAKnownTargetKeepsItsOwnOptions) {
    open("discovery.json");
    const std::string known = target(kKnown);
    ASSERT_FALSE(known.empty());
    const std::string known_options = known + "/TargetLoginOptions";
    // The known target's digest is changed before discovery, so the test can tell whether
    // discovery overwrote its options.
    ASSERT_EQ(write(known_options, "HeaderDigest", "CRC32C"), 0u);

    const std::string stp = add_portal("192.168.3.100");
    ASSERT_FALSE(stp.empty());
    EXPECT_EQ(read(stp, "PortMacAddress"), "00-0e-1e-70-00-02");
    // Adding the same address and port again is refused with 21, and the saved file still holds
    // one portal.
    EXPECT_EQ(act(kDiscovery, "AddSendTargetPortal", {"192.168.3.100", "3260"}), 21u);
    EXPECT_EQ(saved_portals(), 1u);

    clear_log();
    // Discovery opens one session and closes it: one login, one logout.
    ASSERT_EQ(act(stp, "DiscoverTargets"), 0u) << last_text();
    EXPECT_EQ(sent(kIscsi, kLogin), 1u);
    EXPECT_EQ(sent(kIscsi, kLogout), 1u);
    const std::string fresh = target(kFresh);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(read(fresh, "TargetType"), "Discovered");
    // A found target is typed Discovered and gets one portal per address in the reply, each with
    // its group tag.
    EXPECT_EQ(portals(fresh), (Strings{"192.168.3.20:3260:1", "192.168.3.21:3261:1"}));
    // The known target keeps its two portals, and its digest stays CRC32C in the tree and in the
    // saved line.
    EXPECT_EQ(portals(known), (Strings{"192.168.3.10:3260:1", "192.168.3.11:3260:2"}));
    EXPECT_EQ(read(known_options, "HeaderDigest"), "CRC32C");
    const Strings lines = saved_targets();
    for (const char* l : {"iqn.2001-04.com.example:known@192.168.3.11:3260=CRC32C",
                          "iqn.2001-04.com.example:fresh@192.168.3.20:3260=None",
                          "iqn.2001-04.com.example:fresh@192.168.3.21:3261=None"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;

    // The same reply again adds nothing.
    ASSERT_EQ(act(stp, "DiscoverTargets"), 0u) << last_text();
    // Running the same reply again leaves the portal count at 2 and the saved lines unchanged.
    EXPECT_EQ(portals(known).size(), 2u);
    EXPECT_EQ(saved_targets(), lines);

    // A portal added by hand to a configured target keeps its options too.
    ASSERT_EQ(act(known, "AddTargetPortal", {"192.168.3.12", "3260"}), 0u) << last_text();
    EXPECT_EQ(read(known_options, "HeaderDigest"), "CRC32C");
    const Strings after = saved_targets();
    EXPECT_NE(std::find(after.begin(), after.end(),
                        "iqn.2001-04.com.example:known@192.168.3.12:3260=CRC32C"),
              after.end());

    clear_log();
    // An argument that is not a valid name is refused with 29 before any login is sent.
    EXPECT_EQ(act(stp, "DiscoverTargets", {"not a name"}), 29u);
    EXPECT_EQ(sent(kIscsi, kLogin), 0u);

    // Instance 5 does not exist and is refused with 19. Deleting instance 0 empties both the tree
    // and savestp.txt.
    EXPECT_EQ(act(kDiscovery, "DeleteSendTargetPortal", {"5"}), 19u);
    ASSERT_EQ(act(kDiscovery, "DeleteSendTargetPortal", {"0"}), 0u) << last_text();
    EXPECT_TRUE(instances(kDiscovery, "SendTargetPortal").empty());
    EXPECT_EQ(saved_portals(), 0u);
    EXPECT_FALSE(target(kFresh).empty()); // what it found stays
}

// Targets found through a portal outlive it: they must not keep naming the
// deleted portal or its action, neither to a client nor in a save, even once
// the freed tags belong to a new portal.
// A discovery that succeeds says how many of the offered targets it added,
// whatever a target it had to leave out recorded on the way.
TEST_F(Discovery, ASuccessSaysHowManyTargetsItAdded) {
    // The fixture's reply gets a third target, appended to the portal's list, whose name the
    // library will not take.
    open(
        "discovery.json",
        {"add /adapters/0/iscsi_functions/0/logical_hbas/0/send_targets/0/targets/- "
         R"({"name":"iqn.2001-04.com.example:bad_name","addresses":[{"address":"192.168.3.30","port":3260}]})"});
    const std::string stp = add_portal("192.168.3.100");
    ASSERT_EQ(act(stp, "DiscoverTargets"), 0u) << last_text();
    // The left-out target does not change the last code; only the text tells of it.
    EXPECT_EQ(last_code(), 0u);
    EXPECT_EQ(last_text(), "2 of 3 targets added.");
    EXPECT_TRUE(target("iqn.2001-04.com.example:bad_name").empty());
    EXPECT_FALSE(target(kFresh).empty());
}

// A new target whose later portal cannot be made keeps the portals made
// before it, whose lines are saved: no saved line names a target not shown.
TEST_F(Discovery, ATargetWithAPortalThatCannotBeMadeKeepsTheOnesMade) {
    const char* const half = "iqn.2001-04.com.example:half";
    // The half target's second address has port 0, so that portal cannot be made.
    open(
        "discovery.json",
        {"add /adapters/0/iscsi_functions/0/logical_hbas/0/send_targets/0/targets/- "
         R"({"name":"iqn.2001-04.com.example:half","addresses":[{"address":"192.168.3.40","port":3260},{"address":"192.168.3.41","port":0}]})"});
    const std::string stp = add_portal("192.168.3.100");
    ASSERT_EQ(act(stp, "DiscoverTargets"), 0u) << last_text();
    // The half target still counts as added, since one of its portals was made.
    EXPECT_EQ(last_text(), "3 of 3 targets added.");
    const std::string t = target(half);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(portals(t), (Strings{"192.168.3.40:3260:1"}));
    const Strings lines = saved_targets();
    // Exactly one saved line starts with the half target's name: the line for its one made portal.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(half, 0) == 0; }),
              1);
}

TEST_F(Discovery, TargetsOfADeletedPortalNoLongerNameItAsTheirCreator) {
    open("discovery.json");
    const std::string stp = add_portal("192.168.3.100");
    ASSERT_FALSE(stp.empty());
    ASSERT_EQ(act(stp, "DiscoverTargets"), 0u) << last_text();
    const std::string fresh = target(kFresh);
    ASSERT_FALSE(fresh.empty());
    // The found target's persistence record names, as its creator, the DiscoverTargets action of
    // the portal it came from.
    std::uint8_t info[ZOTA_PERSISTENCE_INFO_BYTES] = {};
    ASSERT_EQ(ZOTA_get_persistence_info(tag(fresh), info), 0u);
    EXPECT_EQ(zota::le::u32(std::span<const std::uint8_t>(info), ZOTA_PERSIST_ACTION_TAG),
              tag(stp + "/DiscoverTargets", ZOTA_KIND_ACTION));

    // Deleting the portal and then adding another checks that the freed tags do not leave the
    // found target pointing at the new portal. Its path must stay the same.
    ASSERT_EQ(act(kDiscovery, "DeleteSendTargetPortal", {"0"}), 0u) << last_text();
    const std::string again = add_portal("192.168.3.101");
    ASSERT_FALSE(again.empty());
    ASSERT_EQ(target(kFresh), fresh);

    // Every persistent node names live nodes only.
    std::uint32_t tags[1024];
    // count goes in as the capacity of tags and comes back as the number filled.
    std::uint32_t count = 1024;
    ASSERT_EQ(ZOTA_get_persistent_nodes(tags, &count), 0u);
    for (std::uint32_t i = 0; i < count; ++i) {
        // A node without a readable record is skipped. Every other record's action tag must
        // describe an action node, and its group tag a group node.
        if (ZOTA_get_persistence_info(tags[i], info) != 0) continue;
        const std::span<const std::uint8_t> record(info);
        std::uint8_t kind[ZOTA_DESCRIPTION_RECORD_BYTES] = {};
        ASSERT_EQ(ZOTA_get_node_description(zota::le::u32(record, ZOTA_PERSIST_ACTION_TAG), kind),
                  0u);
        EXPECT_EQ(kind[ZOTA_DESC_KIND], ZOTA_KIND_ACTION);
        ASSERT_EQ(ZOTA_get_node_description(zota::le::u32(record, ZOTA_PERSIST_GROUP_TAG), kind),
                  0u);
        EXPECT_EQ(kind[ZOTA_DESC_KIND], ZOTA_KIND_GROUP);
    }
    // The found target no longer has a persistence record: the call returns 1.
    EXPECT_EQ(ZOTA_get_persistence_info(tag(fresh), info), 1u);

    char* text = nullptr;
    std::size_t size = 0;
    // The save is written to a memory stream. text and size are valid only after fclose, and the
    // buffer is released with free.
    std::FILE* out = ::open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    save_node(internal_get_node_path("ROOT", NODE_GROUP), out, PROP_WRITABLE);
    std::fclose(out);
    const std::string saved(text, size);
    std::free(text);
    // No GROUP line is saved for the found target, while the new portal's line names the discovery
    // group as its parent.
    EXPECT_EQ(saved.find("GROUP|ROOT/" + fresh + "|"), std::string::npos) << saved;
    EXPECT_NE(saved.find("GROUP|ROOT/" + again + "|ROOT/" + kDiscovery + "|"), std::string::npos)
        << saved;
}

TEST_F(Discovery, APortalThatRequiresChapTakesOnlyTheRightSecret) {
    open("discovery.json");
    const std::string stp = add_portal("192.168.3.101");
    ASSERT_FALSE(stp.empty());
    const std::string auth = stp + "/SendTargetPortalLoginOptions/Authentication";
    // The user name is right but the secret is wrong, so discovery fails with 24.
    ASSERT_EQ(act(auth, "ConfigureCHAP", {"One-Way CHAP", "", "", "stp-user", "wrongsecret12"}), 0u)
        << last_text();
    clear_log();
    EXPECT_EQ(act(stp, "DiscoverTargets"), 24u);
    // A login that failed opened nothing: nothing is logged out.
    EXPECT_EQ(sent(kIscsi, kLogout), 0u);
    EXPECT_TRUE(target("iqn.2001-04.com.example:guarded").empty());

    ASSERT_EQ(act(auth, "ConfigureCHAP", {"One-Way CHAP", "", "", "stp-user", "stpsecret1234"}), 0u)
        << last_text();
    // With the right secret the target is found, and it inherits the portal's CHAP name and
    // method.
    ASSERT_EQ(act(stp, "DiscoverTargets"), 0u) << last_text();
    const std::string guarded = target("iqn.2001-04.com.example:guarded");
    ASSERT_FALSE(guarded.empty());
    // Found through the portal, it logs in as the portal does.
    const std::string tauth = guarded + "/TargetLoginOptions/Authentication";
    EXPECT_EQ(read(tauth, "TargetCHAPName"), "stp-user");
    EXPECT_EQ(read(tauth, "AuthenticationMethod"), "One-Way CHAP");
}

TEST_F(Discovery, AReplyThatLiesOrFailsIsRefusedAndItsSessionLoggedOut) {
    open("discovery.json");
    struct Case {
        const char* portal;
        const char* offered;
    } cases[] = {{"192.168.3.102", "iqn.2001-04.com.example:cut1"},
                 {"192.168.3.103", "iqn.2001-04.com.example:lie1"},
                 {"192.168.3.104", "iqn.2001-04.com.example:lie2"},
                 {"192.168.3.105", "iqn.2001-04.com.example:ghost"}};
    // Each fixture portal in the list answers with a reply the library refuses. The target count
    // taken here must be unchanged at the end.
    const std::size_t before = instances(kLhba, "Target").size();
    for (const Case& c : cases) {
        const std::string stp = add_portal(c.portal);
        ASSERT_FALSE(stp.empty());
        clear_log();
        // Each refusal returns 130 and records it as the last code. The session that was opened is
        // still logged out once, and the offered target is not added.
        EXPECT_EQ(act(stp, "DiscoverTargets"), 130u) << c.portal;
        EXPECT_EQ(last_code(), 130u) << c.portal;
        EXPECT_EQ(sent(kIscsi, kLogout), 1u) << c.portal;
        EXPECT_TRUE(target(c.offered).empty()) << c.portal;
    }
    EXPECT_EQ(instances(kLhba, "Target").size(), before);

    // An address with no SendTargets service does not answer the login.
    const std::string none = add_portal("192.168.3.199");
    clear_log();
    // An address with no service fails the login with 31, so there is no session to log out.
    EXPECT_EQ(act(none, "DiscoverTargets"), 31u);
    EXPECT_EQ(sent(kIscsi, kLogout), 0u);
}

TEST_F(Discovery, RefreshCountsThePortalsThatFailed) {
    open("discovery.json");
    add_portal("192.168.3.100");
    add_portal("192.168.3.199");
    // Refresh returns 1 when some portal failed, with last code 78 and a count of failures in the
    // text. The portal that worked still adds its targets.
    EXPECT_EQ(act(kDiscovery, "RefreshAvailableTargets"), 1u);
    EXPECT_EQ(last_code(), 78u);
    EXPECT_EQ(last_text(), "1 out of 2 SendTargetsPortals are failed to discover targets.");
    EXPECT_FALSE(target(kFresh).empty());
    EXPECT_FALSE(target(kKnown).empty());
}

TEST_F(Discovery, IsnsServerIsReplacedAndDeletedWithoutWipingTheFlags) {
    open("discovery.json");
    clear_log();
    ASSERT_EQ(write(kIsns, "iSNSEnabled", "Yes"), 0u) << last_text();
    // Writing the value it already has sends nothing, so two writes of Yes produce one
    // set-discovery command.
    ASSERT_EQ(write(kIsns, "iSNSEnabled", "Yes"), 0u) << last_text();
    EXPECT_EQ(sent(kNetwork, kSetDiscovery), 1u);

    // With only an address, the port defaults to 3205.
    ASSERT_EQ(act(kIsns, "ConfigureiSNSServer", {"192.168.3.60"}), 0u) << last_text();
    const std::string server = kIsns + "/iSNSServer0";
    ASSERT_EQ(instances(kIsns, "iSNSServer"), std::vector<std::uint32_t>{0});
    EXPECT_EQ(read(server, "IPAddress"), "192.168.3.60");
    EXPECT_EQ(read(server, "PortNumber"), "3205");
    EXPECT_EQ(read(kIsns, "iSNSEnabled"), "Yes"); // the server write kept the flag

    // The server's targets come with the firmware's target list.
    ASSERT_EQ(act(kDiscovery, "RefreshAvailableTargets"), 0u) << last_text();
    const std::string registered = target("iqn.2001-04.com.example:isns1");
    ASSERT_FALSE(registered.empty());
    EXPECT_EQ(read(registered, "TargetType"), "Discovered");

    // Configuring again replaces the one server rather than adding one. Its instance number may
    // change, so it is read back from the list.
    ASSERT_EQ(act(kIsns, "ConfigureiSNSServer", {"192.168.3.61", "3206"}), 0u) << last_text();
    std::vector<std::uint32_t> servers = instances(kIsns, "iSNSServer");
    ASSERT_EQ(servers.size(), 1u);
    const std::string replaced = kIsns + "/iSNSServer" + std::to_string(servers[0]);
    EXPECT_EQ(read(replaced, "IPAddress"), "192.168.3.61");
    EXPECT_EQ(read(replaced, "PortNumber"), "3206");

    // An instance that does not exist is refused with 19. Deleting the real one leaves iSNS
    // enabled.
    EXPECT_EQ(act(kIsns, "DeleteiSNSServer", {"3"}), 19u);
    ASSERT_EQ(act(kIsns, "DeleteiSNSServer", {std::to_string(servers[0])}), 0u) << last_text();
    EXPECT_TRUE(instances(kIsns, "iSNSServer").empty());
    EXPECT_EQ(read(kIsns, "iSNSEnabled"), "Yes");

    // Asking for DHCP discovery leaves the enabled flag as Yes. Only the explicit write of No
    // turns it off.
    ASSERT_EQ(act(kIsns, "DiscoveryiSNSThruDHCP"), 0u) << last_text();
    EXPECT_EQ(read(kIsns, "iSNSEnabled"), "Yes");
    ASSERT_EQ(write(kIsns, "iSNSEnabled", "No"), 0u) << last_text();
    EXPECT_EQ(read(kIsns, "iSNSEnabled"), "No");
}

TEST_F(Discovery, DeletingAServerTheFirmwareNoLongerListsKeepsTheCountAtZero) {
    open("discovery.json");
    ASSERT_EQ(act(kIsns, "ConfigureiSNSServer", {"192.168.3.60"}), 0u) << last_text();
    ASSERT_EQ(instances(kIsns, "iSNSServer").size(), 1u);
    // Another tool emptied the firmware's list and left DHCP discovery on.
    const std::string d = "/adapters/0/iscsi_functions/0/logical_hbas/0/discovery";
    // The emulator's discovery state is changed behind the library: no servers, static off and
    // DHCP on, while the tree still shows one server.
    ctl("set " + d + "/isns_servers []");
    ctl("set " + d + "/isns_static false");
    ctl("set " + d + "/isns_dhcp true");
    // The delete succeeds even though the firmware already lists no server.
    ASSERT_EQ(act(kIsns, "DeleteiSNSServer", {"0"}), 0u) << last_text();
    EXPECT_TRUE(instances(kIsns, "iSNSServer").empty());
    // The write was taken: a count below zero would have been refused and
    // left the flags as they were.
    const std::string dump = emu.ctl_output("dump");
    EXPECT_NE(dump.find(R"("isns_dhcp":false)"), std::string::npos);
    EXPECT_NE(dump.find(R"("isns_servers":[])"), std::string::npos);
    EXPECT_NE(dump.find(R"("isns_static":true)"), std::string::npos);
}

// The lun-farm target is the one many_luns.json offers with more LUNs than kept; the rescan keeps
// 255 of them.
TEST_F(Discovery, RescanOfATargetWithThreeHundredLunsKeepsTwoHundredFiftyFive) {
    open("many_luns.json");
    const std::string t = target("iqn.2010-01.com.storage:lun-farm");
    ASSERT_FALSE(t.empty());
    clear_log();
    ASSERT_EQ(act(t, "ReScanLUNS"), 0u) << last_text();
    ASSERT_EQ(instances(t, "LUN").size(), 255u);
    // Two REPORT LUNS: the list length, then at most 255 entries.
    EXPECT_EQ(sent(kIscsi, kPassThrough), 2u);

    const std::string lun = t + "/LUN5";
    // These properties come from the INQUIRY and unit-serial answers and from the capacity, which
    // gives 1.00 GB for LUN 5.
    EXPECT_EQ(read(lun, "LUNNumber"), "5");
    EXPECT_EQ(read(lun, "DeviceVendorName"), "KORVEX  ");
    EXPECT_EQ(read(lun, "DeviceModelNumber"), "KXEMU DISK      ");
    EXPECT_EQ(read(lun, "LUNType"), "0x0");
    EXPECT_EQ(read(lun, "LUNSerialNumber"), "KX1L5");
    EXPECT_EQ(read(lun, "BlockSize"), "512");
    EXPECT_EQ(read(lun, "LUNSize"), "1.00 GB");
    EXPECT_EQ(act(lun, "StdInquiry"), 0u) << last_text();

    clear_log();
    // SCSIWrite is refused with 3 without sending any pass-through command to the target.
    EXPECT_EQ(act(lun, "SCSIWrite", {"0", "1"}), 3u);
    EXPECT_EQ(sent(kIscsi, kPassThrough), 0u);
}

TEST_F(Discovery, ExtendedTimeoutGoesToTheSessionsAndIsReadBackFromThem) {
    open("many_luns.json");
    const std::string t = target("iqn.2010-01.com.storage:lun-farm");
    ASSERT_FALSE(t.empty());
    // After writing 45, the log is cleared, so the read below must send its own
    // session-configuration command and not rely on a cached value.
    ASSERT_EQ(write(t, "ETO", "45"), 0u) << last_text();
    clear_log();
    EXPECT_EQ(read(t, "ETO"), "45");
    EXPECT_GE(sent(kIscsi, kSessionConfig), 1u); // read from the session's configuration
}

TEST_F(Discovery, LunCapacityBeyondThirtyTwoBitsIsAskedAgainInSixteenBytes) {
    open("many_luns.json");
    const std::string t = target("iqn.2010-01.com.storage:lun-farm");
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(act(t, "ReScanLUNS"), 0u) << last_text();
    // The emulator's lun_blocks is a block count, so 1073741824 × 512 = 2^39 bytes, which shows as
    // 512.00 GB.
    const std::string lun = t + "/LUN1";
    const std::string session = "/adapters/0/iscsi_functions/0/logical_hbas/0/sessions/0/";
    struct Case {
        const char* blocks;
        const char* length;
        const char* block_size; // or "<failed 89>"
        const char* size;
        int reads; // READ CAPACITY commands
    } cases[] = {
        {"1073741824", "512", "512", "512.00 GB", 1},
        {"4294967297", "512", "512", "2.00 TB", 2}, // the last block needs 33 bits
        {"8589934592", "4096", "4096", "32.00 TB", 2},
        {"4611686018427387904", "4096", "<failed 89>", "", 2}, // bytes past 64 bits
        {"2097152", "0", "<failed 89>", "", 1},                // no block length
    };
    // Each case sets the session's block count and length, then clears the log so that only the
    // BlockSize read's pass-through commands are counted. When the read fails, the last code must
    // be 89, and LUNSize is not checked.
    for (const Case& c : cases) {
        ctl("set " + session + "lun_blocks " + c.blocks);
        ctl("set " + session + "block_length " + c.length);
        clear_log();
        EXPECT_EQ(read(lun, "BlockSize"), c.block_size) << c.blocks << "x" << c.length;
        EXPECT_EQ(sent(kIscsi, kPassThrough), static_cast<std::size_t>(c.reads)) << c.blocks;
        if (std::string(c.block_size) == "<failed 89>") {
            EXPECT_EQ(last_code(), 89u) << c.blocks;
            continue;
        }
        EXPECT_EQ(read(lun, "LUNSize"), c.size) << c.blocks << "x" << c.length;
    }
}

} // namespace
