// Every handler name the catalogue uses has a registered function once the
// back end is installed (a misspelt name would otherwise show only at run
// time), and the defaults under the names nothing implements answer
// without pretending: reads give the cached value, writes
// and actions "Not Implemented" without a command, refreshes succeed.
#include "library_harness.h"
#include "zota/backend/backend.h"
#include "zota/backend/backend_handlers.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/catalogue.h"
#include "zota/schema/handlers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace schema = zota::schema;

namespace {

TEST(CatalogueHandlers, EveryNameHasARegisteredHandler) {
    zota_backend_install();
    std::vector<std::string> missing;
    for (const schema::group_desc* g : schema::all_groups()) {
        for (const schema::property_desc& p : g->properties)
            if (zota_find_property_handler(p.handler) == nullptr)
                missing.push_back(std::string(g->path) + " " + p.name + ": " + p.handler);
        for (const schema::action_desc& a : g->actions)
            if (zota_find_action_handler(a.handler) == nullptr)
                missing.push_back(std::string(g->path) + " " + a.name + ": " + a.handler);
        if (g->refresh && zota_find_refresh_handler(g->refresh) == nullptr)
            missing.push_back(std::string(g->path) + ": " + g->refresh);
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    zota_clear_registered_handlers();
}

TEST(CatalogueHandlers, ARealRegistrationReplacesTheDefaultWhateverTheOrder) {
    auto real = [](zota_node*, zota_node*, zota_params&) -> std::uint32_t { return 0; };
    zota_register_action_handler("do_SetPersonality", real);
    zota_register_default_handlers();
    EXPECT_FALSE(zota_is_default_handler("do_SetPersonality"));
    zota_clear_registered_handlers();
    zota_register_default_handlers();
    EXPECT_TRUE(zota_is_default_handler("do_SetPersonality"));
    zota_register_action_handler("do_SetPersonality", real);
    EXPECT_FALSE(zota_is_default_handler("do_SetPersonality"));
    zota_clear_registered_handlers();
}

class HonestDefaults : public library_test::OpenLibrary {
  protected:
    void SetUp() override { open("two_adapters.json"); }
    std::string log_count() const {
        std::string out = emu.ctl_output("log");
        return out.substr(0, out.find('\n'));
    }
};

TEST_F(HonestDefaults, ReadsGiveTheCacheWritesAndActionsChangeNothing) {
    const std::uint32_t port = tag("Korvex0/PortDiscoveryAndConfiguration0", ZOTA_KIND_GROUP);
    ASSERT_NE(port, 0u);
    const std::uint32_t throttle =
        tag("Korvex0/PortDiscoveryAndConfiguration0/TXThrottle", ZOTA_KIND_PROPERTY);
    ASSERT_NE(throttle, 0u);
    ASSERT_EQ(emu.ctl("log clear"), 0);

    char value[ZOTA_VALUE_BYTES] = {};
    ASSERT_EQ(ZOTA_get_property_val(port, throttle, value, sizeof value), 0u);
    EXPECT_STREQ(value, "2"); // the catalogue default

    EXPECT_EQ(ZOTA_set_property_val(port, throttle, "5", 2), 3u);
    EXPECT_EQ(last_code(), 3u);
    ASSERT_EQ(ZOTA_get_property_val(port, throttle, value, sizeof value), 0u);
    EXPECT_STREQ(value, "2");

    // A refresh without a described behaviour succeeds and reads nothing.
    const std::uint32_t nic = tag("Korvex0/NICPhysicalHBA0", ZOTA_KIND_GROUP);
    EXPECT_EQ(ZOTA_refresh_group(nic), 0u);

    const std::uint32_t personality = tag("Korvex0/Personality", ZOTA_KIND_GROUP);
    const std::uint32_t set = tag("Korvex0/Personality/SetPersonality", ZOTA_KIND_ACTION);
    ASSERT_NE(set, 0u);
    char params[ZOTA_PARAM_SLOTS][ZOTA_VALUE_BYTES] = {};
    for (auto& p : params)
        p[0] = static_cast<char>(0xFF);
    std::snprintf(params[0], sizeof params[0], "NIC");
    EXPECT_EQ(ZOTA_do_action(personality, set, params[0], nullptr), 3u);
    EXPECT_EQ(last_code(), 3u);
    // No command reached the adapter for any of it.
    EXPECT_EQ(log_count(), "ok 0");
}

} // namespace
