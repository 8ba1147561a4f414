// Replay records on a hierarchy built by the real schema builders: which
// action each group records, with which parameter slots, and that a saved
// record runs that action again on restore.
#include "zota/backend/shared/replay.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/property.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The nodes small_startup builds, kept where every test can reach them; each one stays null when
// the builder before it failed, so a failure leaves the rest of the chain null.
struct Nodes {
    zota_node* phba = nullptr;
    zota_node* lhba = nullptr;
    zota_node* target = nullptr;
    zota_node* portal = nullptr;
} nodes;

// Follows child group names one by one from parent; a null parent or any missing step makes the
// result null, so group(lhba, {"InitiatorLoginOptions", "Authentication"}) is null whenever either
// group is absent.
zota_node* group(zota_node* parent, std::initializer_list<const char*> path) {
    for (const char* name : path)
        parent = parent ? internal_get_node(parent, name, NODE_GROUP) : nullptr;
    return parent;
}

// Back-end start-up handed to zota_schema_set_backend: it builds one chain, Korvex,
// iSCSIPhysicalHBA, LogicalHBA, Target, and puts a SendTargetPortal under the logical HBA's
// Discovery group. It returns 0 only when both the target and the portal exist, so ZOTA_init in
// SetUp fails otherwise.
std::uint32_t small_startup() {
    zota_node* kx = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
    nodes.phba = kx ? initialize_iSCSIPhysicalHBA(kx, nullptr, nullptr, nullptr) : nullptr;
    nodes.lhba =
        nodes.phba ? initialize_LogicalHBA(nodes.phba, nullptr, nullptr, nullptr) : nullptr;
    nodes.target = nodes.lhba ? initialize_Target(nodes.lhba, nullptr, nullptr, nullptr) : nullptr;
    zota_node* discovery = group(nodes.lhba, {"Discovery"});
    nodes.portal =
        discovery ? initialize_SendTargetPortal(discovery, nullptr, nullptr, nullptr) : nullptr;
    return nodes.target && nodes.portal ? 0 : 1;
}

// One call that note_replay saw: the names of the group and the action, with the parameters copied
// into strings.
struct Replayed {
    std::string group, action;
    std::vector<std::string> params;
};
// Emptied in SetUp and filled only by note_replay, so after restore_hm it lists the replayed
// actions in the order they ran.
std::vector<Replayed> replayed;

// Stands in for the six do_ action handlers: it records the call instead of acting on an adapter,
// and returns 0 so the restore goes on to the next record.
std::uint32_t note_replay(zota_node* g, zota_node* action, zota_params& params) {
    Replayed r{g->name, action->name, {}};
    for (auto& p : params)
        r.params.emplace_back(p);
    replayed.push_back(r);
    return 0;
}

class Replay : public ::testing::Test {
  protected:
    void SetUp() override {
        // The values live in the library for these tests.
        for (const char* h : {"handle_authentication_initiator_loginoptions",
                              "handle_authentication_target_loginoptions",
                              "handle_authentication_stploginoptions", "handle_tcpip_properties"})
            zota_register_property_handler(h, handle_internal_property);
        // The actions these records name are routed to note_replay, so a restore can be checked
        // without any adapter behind it.
        for (const char* a : {"do_ConfigureCHAP", "do_DeleteCHAP", "do_ConfigureVLAN",
                              "do_VLANDisable", "do_ConfigureIPAddress", "do_DHCPEnable"})
            zota_register_action_handler(a, note_replay);
        replayed.clear();
        zota_schema_install();
        zota_schema_set_backend(small_startup, nullptr);
        ASSERT_EQ(ZOTA_init(), 0u);
    }
    // Undoes SetUp in reverse order: it closes the library, drops the back-end hook, then
    // unregisters the handlers, so the next SetUp starts from nothing.
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
    }
};

// The node's replay record, or null when the node has none.
const zota_group* rec(zota_node* n) {
    return zota_group_of(n);
}

// Name of the action a group's record replays, or "" when there is no record or no creator action;
// the tests compare with "" to show that a group records nothing.
std::string action_of(zota_node* n) {
    const zota_group* g = rec(n);
    const zota_node* action = g ? zota_deref(g->creator_action) : nullptr;
    return action ? action->name : "";
}

TEST_F(Replay, ChapStateOfEachOptionsLevel) {
    zota_lock_guard lock(zota_library_mutex());
    zota_node* initiator_auth = group(nodes.lhba, {"InitiatorLoginOptions", "Authentication"});
    zota_node* target_auth = group(nodes.target, {"TargetLoginOptions", "Authentication"});
    zota_node* portal_auth =
        group(nodes.portal, {"SendTargetPortalLoginOptions", "Authentication"});
    ASSERT_TRUE(initiator_auth && target_auth && portal_auth);

    // No CHAP: DeleteCHAP without parameters, and a first replay priority.
    ASSERT_EQ(backend_chap_persistence(nodes.lhba, nullptr, nullptr), 0u);
    EXPECT_EQ(action_of(initiator_auth), "DeleteCHAP");
    // Kept so the ConfigureCHAP record below can be checked to reuse this priority rather than
    // take a new one.
    const std::uint32_t priority = rec(initiator_auth)->persist_priority;
    EXPECT_NE(priority, 0u);
    // The record's creator group is the Authentication group itself, so a replay runs DeleteCHAP
    // there.
    EXPECT_EQ(zota_deref(rec(initiator_auth)->creator_group), initiator_auth);

    // CHAP set: ConfigureCHAP replaces it and keeps the priority.
    set_prop_val(initiator_auth, "AuthenticationMethod", "Mutual CHAP");
    set_prop_val(initiator_auth, "InitiatorCHAPName", "ini");
    set_prop_val(initiator_auth, "InitiatorSecret", "secret-one-12");
    set_prop_val(initiator_auth, "TargetCHAPName", "tgt");
    set_prop_val(initiator_auth, "TargetSecret", "secret-two-12");
    set_prop_val(initiator_auth, "CHAPParam", "Required");
    ASSERT_EQ(backend_chap_persistence(nodes.lhba, nullptr, nullptr), 0u);
    EXPECT_EQ(action_of(initiator_auth), "ConfigureCHAP");
    EXPECT_EQ(rec(initiator_auth)->persist_priority, priority);
    // Slot order: method, initiator CHAP name, initiator secret, target CHAP name, target secret,
    // CHAPParam. Slot 5 is the CHAPParam checked on the portal below.
    const char* want[] = {"Mutual CHAP", "ini",           "secret-one-12",
                          "tgt",         "secret-two-12", "Required"};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_STREQ(zota_creation_param(rec(initiator_auth), i), want[i]) << i;

    // The portal takes precedence over the target, the target over the
    // initiator; a portal's record carries its CHAPParam too, or a replay
    // would bring its CHAP back at another level.
    set_prop_val(portal_auth, "AuthenticationMethod", "One-Way CHAP");
    set_prop_val(portal_auth, "CHAPParam", "Preferred");
    ASSERT_EQ(backend_chap_persistence(nodes.lhba, nodes.portal, nodes.target), 0u);
    EXPECT_EQ(action_of(portal_auth), "ConfigureCHAP");
    EXPECT_STREQ(zota_creation_param(rec(portal_auth), 5), "Preferred");
    // With a portal given, the target level gets no record at all.
    EXPECT_EQ(action_of(target_auth), "");
    ASSERT_EQ(backend_chap_persistence(nullptr, nullptr, nodes.target), 0u);
    EXPECT_EQ(action_of(target_auth), "DeleteCHAP");
    // Recorded after the portal, the target's record carries a higher priority number.
    EXPECT_GT(rec(target_auth)->persist_priority, rec(portal_auth)->persist_priority);

    // With all three nodes null there is nothing to record, and the call returns 1. A property
    // node such as IfName is likewise refused with 1.
    EXPECT_EQ(backend_chap_persistence(nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(backend_make_persistent(internal_get_node(nodes.lhba, "IfName", NODE_PROPERTY),
                                      nullptr, nullptr, nullptr),
              1u);
}

TEST_F(Replay, TcpIpStateIsKeptOnTwoGroups) {
    zota_node* network = group(nodes.phba, {"Network"});
    zota_node* tcpip = group(network, {"TCPIPConfiguration"});
    {
        zota_lock_guard lock(zota_library_mutex());
        set_prop_val(tcpip, "VLANEnabled", "True");
        set_prop_val(tcpip, "VLANId", "100");
        set_prop_val(tcpip, "Priority", "3");
        set_prop_val(tcpip, "DHCPEnabled", "False");
        set_prop_val(tcpip, "InitiatorIPAddress", "10.1.2.3");
        set_prop_val(tcpip, "InitiatorSubnetMask", "255.255.0.0");
        // One call fills two records. Network gets ConfigureVLAN, run on TCPIPConfiguration with
        // VLANId and Priority as its slots. TCPIPConfiguration gets ConfigureIPAddress with the
        // address and the mask.
        ASSERT_EQ(backend_special_persistance(nodes.lhba, nodes.phba), 0u);
        EXPECT_EQ(action_of(network), "ConfigureVLAN");
        EXPECT_EQ(zota_deref(rec(network)->creator_group), tcpip);
        EXPECT_STREQ(zota_creation_param(rec(network), 0), "100");
        EXPECT_STREQ(zota_creation_param(rec(network), 1), "3");
        EXPECT_EQ(action_of(tcpip), "ConfigureIPAddress");
        EXPECT_STREQ(zota_creation_param(rec(tcpip), 0), "10.1.2.3");
        EXPECT_STREQ(zota_creation_param(rec(tcpip), 1), "255.255.0.0");
        // The logical HBA only takes its place in the replay order.
        EXPECT_NE(rec(nodes.lhba)->persist_priority, 0u);
        EXPECT_EQ(action_of(nodes.lhba), "");
    }

    // Saved and replayed: each record runs its action on TCPIPConfiguration
    // with the recorded slots, in recording order.
    char text[4096] = {};
    // The tree is saved from ROOT into a 4096-byte buffer. A record line reads GROUP, then the
    // record's group, its creator group, and the action path, followed by the slots, all separated
    // by bars.
    std::FILE* out = fmemopen(text, sizeof text, "w");
    ASSERT_EQ(save_node(get_node(0), out, 0), 0u);
    std::fclose(out);
    EXPECT_NE(std::string(text).find("GROUP|ROOT/Korvex0/iSCSIPhysicalHBA0/Network|ROOT/Korvex0/"
                                     "iSCSIPhysicalHBA0/Network/TCPIPConfiguration|ROOT/Korvex0/"
                                     "iSCSIPhysicalHBA0/Network/TCPIPConfiguration/"
                                     "ConfigureVLAN|100|3\n"),
              std::string::npos)
        << text;
    // The read is bounded by strlen, so only the saved text is replayed, not the zeroed rest of
    // the buffer.
    std::FILE* in = fmemopen(text, std::strlen(text), "r");
    {
        zota_lock_guard lock(zota_library_mutex());
        ASSERT_EQ(restore_hm(in), 0u);
    }
    std::fclose(in);
    // Exactly two calls: the logical HBA's record names no action, so restore runs only the
    // Network and TCPIPConfiguration records.
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(replayed[0].group, "TCPIPConfiguration");
    EXPECT_EQ(replayed[0].action, "ConfigureVLAN");
    EXPECT_EQ(replayed[0].params[0], "100");
    EXPECT_EQ(replayed[1].action, "ConfigureIPAddress");
    EXPECT_EQ(replayed[1].params[1], "255.255.0.0");

    zota_lock_guard lock(zota_library_mutex());
    // With VLAN off and DHCP on, the same two groups switch to VLANDisable and DHCPEnable. Passing
    // a null logical HBA leaves its record out, and DHCPEnable keeps an empty first slot.
    set_prop_val(tcpip, "VLANEnabled", "False");
    set_prop_val(tcpip, "DHCPEnabled", "True");
    ASSERT_EQ(backend_special_persistance(nullptr, nodes.phba), 0u);
    EXPECT_EQ(action_of(network), "VLANDisable");
    EXPECT_EQ(action_of(tcpip), "DHCPEnable");
    EXPECT_STREQ(zota_creation_param(rec(tcpip), 0), "");
}

} // namespace
