// Consistency of the catalogue as data: what a transcription slip would break.
#include "zota/schema/catalogue.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using namespace zota::schema;

TEST(Catalogue, EveryGroupHangsUnderAGroupAndEveryChildExists) {
    std::set<std::string> paths;
    for (const group_desc* g : all_groups()) {
        std::string path = g->path;
        EXPECT_TRUE(paths.insert(path).second) << "duplicate " << path;
        auto slash = path.rfind('/');
        if (slash != std::string::npos) {
            EXPECT_TRUE(paths.count(path.substr(0, slash))) << path << " comes before its parent";
        }
        for (const child_desc& c : g->children) {
            if (c.kind == ChildKind::Action) {
                EXPECT_NE(find_action(*g, c.name), nullptr) << path << " " << c.name;
            } else {
                const group_desc* child = find_group(path + "/" + c.name);
                ASSERT_NE(child, nullptr) << path << "/" << c.name;
                EXPECT_EQ(child->max_instances > 0, c.kind == ChildKind::DynamicGroup) << c.name;
            }
        }
        // Every action is placed exactly once among the children.
        for (const action_desc& a : g->actions) {
            int placed = 0;
            for (const child_desc& c : g->children)
                placed += c.kind == ChildKind::Action && std::string(c.name) == a.name;
            EXPECT_EQ(placed, 1) << path << " " << a.name;
            EXPECT_LE(a.params.size(), 6u);
        }
    }
    EXPECT_EQ(paths.size(), 90u);
}

TEST(Catalogue, PropertiesCarryOneAccessAHandlerAndSensibleTypes) {
    std::size_t properties = 0, internal = 0;
    for (const group_desc* g : all_groups()) {
        std::set<std::string> names;
        for (const property_desc& p : g->properties) {
            ++properties;
            internal += std::string(p.handler) == "handle_internal_property";
            EXPECT_TRUE(names.insert(p.name).second) << g->path << " " << p.name;
            EXPECT_TRUE(p.value_type >= VAL_STRING && p.value_type <= VAL_LIST) << p.name;
            EXPECT_EQ(p.value_type == VAL_LIST, *p.valid_values != '\0')
                << g->path << " " << p.name;
            EXPECT_LT(std::string(p.default_value).size(), 256u);
        }
    }
    // 491 from the catalogue, the negotiated MaxRecvDataSegmentLength of a
    // connection, which the firmware's record carries, and the
    // SavedOptionsFault of the three login options groups.
    EXPECT_EQ(properties, 495u);
    EXPECT_EQ(internal, 138u); // and the two version properties of ROOT make 140
}

TEST(Catalogue, InvertedRangesAreStoredAsGiven) {
    // Read-only bounds are informative and kept as the catalogue gives them,
    // even where the upper end is below the lower end.
    int inverted = 0;
    for (const group_desc* g : all_groups())
        for (const property_desc& p : g->properties)
            inverted += p.value_type != VAL_LIST && p.max < p.min;
    EXPECT_GT(inverted, 0);
}

} // namespace
