// The schema instantiated: builders, declaration order, per-parent instance
// limits, and client validation on representative members.
#include "host_root.h"
#include "zota/core/alloc.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"
#include "zota/core/zota.h"
#include "zota/schema/binding.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Counts how often a registered property or action handler was reached; SetUp sets it back to
// zero.
int handler_calls = 0;

std::string it_read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts the call, then passes it to the internal property handler, which does the actual get or
// set.
std::uint32_t store_value(zota_node* property, char* buffer, std::uint32_t operation) {
    ++handler_calls;
    return handle_internal_property(property, buffer, operation);
}

// Only counts and reports success, so a test can tell whether validation let the call through.
std::uint32_t count_action(zota_node*, zota_node*, zota_params&) {
    ++handler_calls;
    return 0;
}

// Two controllers, each with one iSCSI port, logical HBA and target and two
// physical ports.
std::uint32_t small_backend() {
    // Tag 0 is the root group, the same starting point tag() uses.
    zota_node* root = get_node(0);
    // Builds two controllers. Each builder takes the node the previous one returned, and any null
    // ends start-up with 1. The two port groups become instances 0 and 1 under each controller.
    for (int k = 0; k < 2; ++k) {
        zota_node* korvex = initialize_Korvex(root, nullptr, nullptr, nullptr);
        zota_node* phba =
            korvex ? initialize_iSCSIPhysicalHBA(korvex, nullptr, nullptr, nullptr) : nullptr;
        zota_node* lhba = phba ? initialize_LogicalHBA(phba, nullptr, nullptr, nullptr) : nullptr;
        if (!lhba || !initialize_Target(lhba, nullptr, nullptr, nullptr)) return 1;
        for (int port = 0; port < 2; ++port)
            if (!initialize_PortDiscoveryAndConfiguration(korvex, nullptr, nullptr, nullptr))
                return 1;
    }
    return 0;
}

// Registers a chosen set of handlers, installs the schema, sets small_backend and opens the
// library. Handlers not registered here stay unregistered, which the Not Implemented test relies
// on. TearDown closes the library and clears the handlers.
class Schema : public ::testing::Test {
  protected:
    TempHostRoot host;

    void SetUp() override {
        handler_calls = 0;
        zota_clear_registered_handlers();
        for (const char* name :
             {"handle_target_loginoptions", "handle_Target_ETO", "handle_PortState"})
            zota_register_property_handler(name, store_value);
        for (const char* name :
             {"do_Login", "do_SetPortSpeed", "do_EnableLoggingOnAllModules", "do_AddTarget"})
            zota_register_action_handler(name, count_action);
        zota_schema_install();
        zota_schema_set_backend(small_backend, nullptr);
        ASSERT_EQ(ZOTA_init(), 0u);
    }
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
    }

    // Resolves a slash-separated path one name at a time from the root tag 0. Every step but the
    // last must be a group, and the last uses the given kind. For
    // "Korvex0/PortDiscoveryAndConfiguration0", Korvex0 is found as a group and then the second
    // name with kind. Any failed step returns kNoTag, and an empty path returns 0.
    static std::uint32_t tag(const std::string& path, std::uint32_t kind = ZOTA_KIND_ANY) {
        std::uint32_t t = 0;
        std::size_t from = 0;
        while (from < path.size()) {
            auto slash = path.find('/', from);
            // When no slash is left, slash is npos, so substr takes the rest of the path.
            std::string name = path.substr(from, slash - from);
            bool last = slash == std::string::npos;
            std::uint32_t next = 0;
            if (ZOTA_get_node_tag(t, name.c_str(), &next,
                                  last ? kind : std::uint32_t{ZOTA_KIND_GROUP}) != 0)
                return kNoTag;
            t = next;
            // After the last name, from jumps to the end to stop the loop; otherwise it moves past
            // the slash.
            from = last ? path.size() : slash + 1;
        }
        return t;
    }

    // Reads the last status code, and its message when a string is given.
    static std::uint32_t last_code(std::string* message = nullptr) {
        std::uint32_t code = 0;
        char text[ZOTA_MESSAGE_BYTES];
        ZOTA_get_last_status(&code, text);
        if (message) *message = text;
        return code;
    }

    // Sets group/property; returns the last status code on failure, 0 on success.
    static std::uint32_t set(const std::string& group, const char* property, const char* value,
                             std::string* message = nullptr) {
        // For an empty group, g is the root tag 0 and the property is looked up by its bare name.
        // The value length passed includes the terminating null.
        std::uint32_t g = tag(group);
        std::uint32_t p =
            tag(group.empty() ? property : group + "/" + property, ZOTA_KIND_PROPERTY);
        EXPECT_NE(p, kNoTag) << property;
        std::uint32_t rc = ZOTA_set_property_val(g, p, value, std::strlen(value) + 1);
        return rc == 0 ? 0 : last_code(message);
    }

    // Runs an action with the given slots (name=value pairs in parameter order).
    static std::uint32_t act(const std::string& group, const char* action,
                             const std::vector<const char*>& slots,
                             std::string* message = nullptr) {
        char block[ZOTA_PARAM_BLOCK_BYTES];
        // The block is filled with 0xFF and only given slots are printed, each into its fixed
        // ZOTA_VALUE_BYTES place in parameter order. The missing-parameter cases below expect
        // unfilled slots to count as not given.
        std::memset(block, 0xFF, sizeof block);
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i])
                std::snprintf(block + i * ZOTA_VALUE_BYTES, ZOTA_VALUE_BYTES, "%s", slots[i]);
        std::uint32_t rc =
            ZOTA_do_action(tag(group), tag(group + "/" + action, ZOTA_KIND_ACTION), block, nullptr);
        return rc == 0 ? 0 : last_code(message);
    }

    // Every child in ring order, whatever its kind (the public listing
    // works one kind at a time).
    static std::vector<std::string> child_names(const std::string& path) {
        // Tag lookups take the library lock themselves, so the tag is resolved before the guard is
        // taken.
        std::uint32_t t = tag(path);
        zota_lock_guard lock(zota_library_mutex());
        zota_node* group = get_node(t);
        std::vector<std::string> names;
        // Children form a ring that leads back to the group itself, so the walk stops there rather
        // than at null.
        for (zota_node* c = zota_group_of(group)->first_child; c != group; c = c->next) {
            char name[ZOTA_NAME_BYTES];
            zota_display_name(c, name, sizeof name);
            names.push_back(name);
        }
        return names;
    }
};

const std::string kTarget = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target0";
const std::string kPort = "Korvex0/PortDiscoveryAndConfiguration0";

// List values match in any letter case ("dIsAbLeD"). Values outside the list give 6, ETO 3601 past
// its 3600 maximum gives 7, and the read-only TargetType gives 10.
TEST_F(Schema, PropertyValidationOnRepresentativeMembers) {
    struct Case {
        std::string group;
        const char* property;
        const char* value;
        std::uint32_t want;
    };
    const Case cases[] = {
        {kTarget + "/TargetLoginOptions", "ImmediateData", "No", 0},
        {kTarget + "/TargetLoginOptions", "ImmediateData", "Maybe", 6},
        {kTarget, "ETO", "3600", 0},
        {kTarget, "ETO", "3601", 7},
        {kPort, "PortState", "dIsAbLeD", 0},
        {kPort, "PortState", "ENABLED", 0},
        {kPort, "PortState", "Off", 6},
        {"", "ZOTADebugLevel", "6", 0},
        {"", "ZOTADebugLevel", "7", 6},
        {kTarget, "TargetType", "Static", 10}, // read-only
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(set(c.group, c.property, c.value, &message), c.want)
            << c.property << "=" << c.value << ": " << message;
    }
    // Repeats the out-of-range case to check that the message states the range.
    std::string message;
    set(kTarget, "ETO", "3601", &message);
    EXPECT_EQ(message, "Value out of range. Valid range is from 0 to 3600.");
    // Five values are accepted, but the root's debug level does not go through store_value, so
    // four calls are counted.
    EXPECT_EQ(handler_calls, 4); // the accepted values reached their handlers
}

// Each rejected call returns before its handler. ISIDQualifier 65536 gives 7, missing TargetName
// gives 9 with its name in the message, a 5-character name gives 8, missing Mode gives 9 and
// TraceLevel 2 gives 6. Only the two valid calls reach handlers.
TEST_F(Schema, ActionParametersAreCheckedBeforeTheHandlerRuns) {
    const std::string lhba = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0";
    std::string message;
    // Login: IPAddress, PortNumber, SessionInitiatorName, ISIDQualifier, BootTarget.
    EXPECT_EQ(act(kTarget, "Login", {nullptr, nullptr, nullptr, "65536"}), 7u);
    // AddTarget without TargetName, then with a 5-character one.
    EXPECT_EQ(act(lhba, "AddTarget", {}, &message), 9u);
    EXPECT_NE(message.find("TargetName"), std::string::npos) << message;
    EXPECT_EQ(act(lhba, "AddTarget", {"iqn.1"}), 8u);
    // SetPortSpeed without Mode; TraceLevel from its list only.
    EXPECT_EQ(act(kPort, "SetPortSpeed", {}), 9u);
    EXPECT_EQ(act("Korvex0/ExtFATData", "EnableLoggingOnAllModules", {"2"}), 6u);
    EXPECT_EQ(handler_calls, 0);
    EXPECT_EQ(act("Korvex0/ExtFATData", "EnableLoggingOnAllModules", {"48"}), 0u);
    EXPECT_EQ(act(kTarget, "Login", {nullptr, nullptr, nullptr, "65535"}), 0u);
    EXPECT_EQ(handler_calls, 2);
}

// TargetAlias, ReScanLUNS and the Target group refresh have no registered handler. Each returns 3
// with "Not Implemented", and the log names the missing handler.
TEST_F(Schema, UnregisteredHandlersFailHonestlyAndNameThemselves) {
    char value[ZOTA_VALUE_BYTES];
    std::uint32_t rc =
        ZOTA_get_property_val(tag(kTarget), tag(kTarget + "/TargetAlias"), value, sizeof value);
    std::string message;
    EXPECT_EQ(rc, 3u);
    EXPECT_EQ(last_code(&message), 3u);
    EXPECT_EQ(message, "Not Implemented");
    EXPECT_EQ(act(kTarget, "ReScanLUNS", {}), 3u);
    EXPECT_EQ(ZOTA_refresh_group(tag(kTarget)), 3u);
    std::string log = it_read(host.path / "tmp/zota2d.log");
    EXPECT_NE(log.find("handle_TargetAlias"), std::string::npos) << log;
    EXPECT_NE(log.find("do_ReScanLUNS"), std::string::npos);
    EXPECT_NE(log.find("group_Target"), std::string::npos);
}

// Builder calls run under the library lock, as the back end's do; tags are
// looked up before taking it (the public calls take it themselves).
TEST_F(Schema, ChildrenFollowDeclarationOrderWithInstancesAscending) {
    const std::string lhba = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0";
    std::uint32_t lhba_tag = tag(lhba);
    {
        zota_lock_guard lock(zota_library_mutex());
        zota_node* l = get_node(lhba_tag);
        ASSERT_NE(initialize_Target(l, nullptr, nullptr, nullptr), nullptr); // Target1
        ASSERT_NE(initialize_Target(l, nullptr, nullptr, nullptr), nullptr); // Target2
    }
    std::uint32_t target1 = tag(lhba + "/Target1");
    {
        zota_lock_guard lock(zota_library_mutex());
        ASSERT_EQ(delete_node(get_node(target1)), 0u);
        ASSERT_NE(initialize_Target(get_node(lhba_tag), nullptr, nullptr, nullptr), nullptr);
    }
    EXPECT_EQ(child_names(lhba),
              (std::vector<std::string>{"Enabled", "IfName", "InitiatoriSCSIName",
                                        "InitiatorDefaultLoginOptions", "InitiatorLoginOptions",
                                        "iSCSIQoS", "iSCSIStatistics", "Discovery", "AddTarget",
                                        "DeleteTarget", "Target0", "Target1", "Target2"}));
    auto target = child_names(kTarget);
    EXPECT_EQ(target.front(), "TargetISCSIName");
    // Skips the first four children to check the actions and the options group that follow.
    EXPECT_EQ(std::vector<std::string>(target.begin() + 4, target.end()),
              (std::vector<std::string>{"Login", "DeleteTargetPortal", "AddTargetPortal", "Logout",
                                        "ReScanLUNS", "TargetLoginOptions"}));
}

// Target0 comes from the back end and the loop adds Target1 to Target127, which makes 128, so the
// 129th add returns null. Deleting Target5 makes it the lowest free instance, and the next add
// takes it.
TEST_F(Schema, TargetLimitAndLowestFreeInstanceIsReused) {
    std::uint32_t lhba_tag = tag("Korvex0/iSCSIPhysicalHBA0/LogicalHBA0");
    std::uint32_t other_lhba = tag("Korvex1/iSCSIPhysicalHBA0/LogicalHBA0");
    {
        zota_lock_guard lock(zota_library_mutex());
        zota_node* lhba = get_node(lhba_tag);
        for (int i = 1; i < 128; ++i)
            ASSERT_NE(initialize_Target(lhba, nullptr, nullptr, nullptr), nullptr) << i;
        EXPECT_EQ(initialize_Target(lhba, nullptr, nullptr, nullptr), nullptr); // the 129th
    }
    std::uint32_t target5 = tag("Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target5");
    // The lock is held to the end of the test, so every tag needed is looked up before it.
    zota_lock_guard lock(zota_library_mutex());
    ASSERT_EQ(delete_node(get_node(target5)), 0u);
    zota_node* again = initialize_Target(get_node(lhba_tag), nullptr, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    char name[ZOTA_NAME_BYTES];
    zota_display_name(again, name, sizeof name);
    EXPECT_STREQ(name, "Target5");
    // The other controller's logical HBA has its own 128.
    EXPECT_NE(initialize_Target(get_node(other_lhba), nullptr, nullptr, nullptr), nullptr);
}

// Four AdministratorPGSetting groups, one per controller and port. Each takes eight PG instances
// and refuses a ninth, so the limit is counted per parent, not across the tree.
TEST_F(Schema, InstanceLimitsHoldPerParentUnderSeveralDynamicAncestors) {
    const char* pg = "/DCBX/PriorityGroups/AdministratorPGSetting";
    std::vector<std::uint32_t> parents;
    for (const char* korvex : {"Korvex0", "Korvex1"})
        for (const char* port :
             {"/PortDiscoveryAndConfiguration0", "/PortDiscoveryAndConfiguration1"})
            parents.push_back(tag(std::string(korvex) + port + pg));
    std::uint32_t peer =
        tag("Korvex1/PortDiscoveryAndConfiguration1/DCBX/PriorityGroups/PeerPGSetting");
    zota_lock_guard lock(zota_library_mutex());
    for (std::uint32_t p : parents) {
        zota_node* parent = get_node(p);
        ASSERT_NE(parent, nullptr);
        for (int i = 0; i < 8; ++i)
            EXPECT_NE(initialize_AdministratorPGSetting_PG(parent, nullptr, nullptr, nullptr),
                      nullptr)
                << "PG" << i << " under tag " << p;
        EXPECT_EQ(initialize_AdministratorPGSetting_PG(parent, nullptr, nullptr, nullptr), nullptr);
    }
    // The same group name under another parent kind has its own bitmaps.
    EXPECT_NE(initialize_PeerPGSetting_PG(get_node(peer), nullptr, nullptr, nullptr), nullptr);
}

// Byte 0 holds the parameter count, and records of ZOTA_PARAM_RECORD_BYTES follow from
// ZOTA_PARAM_INFO_FIRST. Record 3 is ISIDQualifier: optional, with its maximum stored as two
// little-endian bytes.
TEST_F(Schema, ParameterInformationReachesClients) {
    std::uint8_t info[ZOTA_PARAM_INFO_BYTES];
    ASSERT_EQ(ZOTA_get_param_info(tag(kTarget + "/Login", ZOTA_KIND_ACTION), info), 0u);
    EXPECT_EQ(info[0], 5); // five parameters
    const std::uint8_t* isid = info + ZOTA_PARAM_INFO_FIRST + 3 * ZOTA_PARAM_RECORD_BYTES;
    EXPECT_STREQ(reinterpret_cast<const char*>(isid + ZOTA_PARAM_NAME), "ISIDQualifier");
    EXPECT_EQ(isid[ZOTA_PARAM_REQUIRED], 0);
    // Low byte, then high byte shifted by 8: 0xFF | 0xFF << 8 = 65535.
    EXPECT_EQ(isid[ZOTA_PARAM_MAX] | isid[ZOTA_PARAM_MAX + 1] << 8, 65535);
}

// A back end whose start-up fails after building part of a controller: the
// library does not open and nothing of the partial tree stays behind.
std::uint32_t failing_backend() {
    // Builds a controller and its physical HBA, then reports failure, leaving a partial tree for
    // ZOTA_init to discard.
    zota_node* korvex = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
    if (korvex != nullptr) initialize_iSCSIPhysicalHBA(korvex, nullptr, nullptr, nullptr);
    return 1;
}

// zota_counter must end where it started, both after the failed start-up and after a working one
// is closed. Korvex0 must not be found after the failure.
TEST(SchemaStartup, FailedBackEndStartLeavesNothingBehind) {
    TempHostRoot host;
    long before = zota_counter.load();
    zota_schema_install();
    zota_schema_set_backend(failing_backend, nullptr);
    EXPECT_EQ(ZOTA_init(), 1u);
    std::uint32_t t = 0;
    EXPECT_NE(ZOTA_get_node_tag(0, "Korvex0", &t, ZOTA_KIND_GROUP), 0u);
    EXPECT_EQ(zota_counter.load(), before);
    // The next start-up that works opens the library normally.
    zota_schema_set_backend(small_backend, nullptr);
    ASSERT_EQ(ZOTA_init(), 0u);
    EXPECT_EQ(ZOTA_get_node_tag(0, "Korvex1", &t, ZOTA_KIND_GROUP), 0u);
    ZOTA_exit();
    zota_schema_set_backend(nullptr, nullptr);
    EXPECT_EQ(zota_counter.load(), before);
}

} // namespace
