// A hierarchy built by the real schema builders, property values set by the
// test, and the snapshot taken over it: the MIB layer without any firmware.
#pragma once

#include "answer.h"
#include "host_root.h"
#include "mib/cell.h"
#include "mib/snapshot_builder.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"
#include "zota/core/property.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/catalogue.h"
#include "zota/schema/handlers.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mibfixture {

inline int enabled_reads = 0;

inline std::uint32_t count_enabled(zota_node* property, char* buffer, std::uint32_t operation) {
    ++enabled_reads;
    return handle_internal_property(property, buffer, operation);
}

inline int session_fetches = 0;

// A fetch of the session's record: every property it serves is refreshed.
inline std::uint32_t fetch_session(zota_node* property, char* buffer, std::uint32_t operation) {
    if (operation == ZOTA_PROP_GET) {
        ++session_fetches;
        zota_node* session = property->parent;
        set_prop_val(session, "SessionTSIH", "%d", 40 + session_fetches);
        set_prop_val(session, "SessionStatus", "%s", "Open");
    }
    return handle_internal_property(property, buffer, operation);
}

inline std::uint32_t firmware_down(zota_node*, char*, std::uint32_t) {
    return 1;
}

inline zota_node* child(zota_node* parent, const char* name) {
    return internal_get_node(parent, name, NODE_GROUP);
}

inline void set(zota_node* group, const char* property, const char* value) {
    ASSERT_EQ(internal_set_property(group, property, value), 0u) << property;
}

inline zota_node* add_session(zota_node* target, int connections) {
    zota_node* s = initialize_Session(target, nullptr, nullptr, nullptr);
    if (s == nullptr) return nullptr;
    for (int c = 0; c < connections; ++c)
        if (initialize_Connection(s, nullptr, nullptr, nullptr) == nullptr) return nullptr;
    return s;
}

inline zota_node* add_target(zota_node* lhba, const char* name) {
    zota_node* t = initialize_Target(lhba, nullptr, nullptr, nullptr);
    if (t != nullptr) set(t, "TargetISCSIName", name);
    return t;
}

// Korvex0/iSCSIPhysicalHBA0/LogicalHBA0: one target with two sessions of one
// connection each. Korvex0/iSCSIPhysicalHBA1/LogicalHBA0: disabled, with a
// target and a session that must not show. Korvex1/iSCSIPhysicalHBA0/
// LogicalHBA0: one target with one session. A session has one connection at most.
inline std::uint32_t two_instances() {
    zota_node* root = get_node(0);
    int sessions = 0;
    // Each session its own ISID, the same at every build of the tree.
    auto session = [&](zota_node* target) {
        zota_node* s = add_session(target, 1);
        if (s != nullptr) set(s, "ISID", ("40000137000" + std::to_string(++sessions)).c_str());
        return s != nullptr;
    };
    for (int k = 0; k < 2; ++k) {
        zota_node* korvex = initialize_Korvex(root, nullptr, nullptr, nullptr);
        if (!korvex) return __LINE__;
        set(korvex, "Description", k == 0 ? "KX3" : "KX2");
        for (int p = 0; p < (k == 0 ? 2 : 1); ++p) {
            zota_node* phba = initialize_iSCSIPhysicalHBA(korvex, nullptr, nullptr, nullptr);
            zota_node* lhba =
                phba ? initialize_LogicalHBA(phba, nullptr, nullptr, nullptr) : nullptr;
            if (!lhba) return __LINE__;
            set(lhba, "Enabled", p == 1 ? "False" : "True");
            set(phba, "iSCSIVersionMin", "0");
            // Where the port sits: what tells it from the others across builds.
            set(phba, "PortNumber", std::to_string(p).c_str());
            set(child(phba, "PCI"), "BusNumber", std::to_string(k + 1).c_str());
            zota_node* t = add_target(lhba, k == 0 ? "iqn.2001-04.com.example:one"
                                                   : "iqn.2001-04.com.example:two");
            if (!t) return __LINE__;
            if (k == 0 && p == 0) {
                if (!session(t) || !session(t)) return __LINE__;
            } else if (!session(t)) {
                return __LINE__;
            }
        }
    }
    return 0;
}

class MibFixture : public ::testing::Test {
  protected:
    TempHostRoot host;

    void SetUp() override {
        enabled_reads = 0;
        session_fetches = 0;
        zota_clear_registered_handlers();
        for (const auto* group : zota::schema::all_groups())
            for (const auto& p : group->properties)
                zota_register_property_handler(p.handler, handle_internal_property);
        zota_register_property_handler("handle_iSCSIPhysicalHBA_LogicalHBA_Enabled", count_enabled);
        zota_register_property_handler("handle_SsnAttr_properties", firmware_down);
        zota_register_property_handler("handle_session_properties", fetch_session);
        more_handlers();
        zota_schema_install();
        zota_schema_set_backend(
            []() -> std::uint32_t {
                std::uint32_t line = two_instances();
                EXPECT_EQ(line, 0u) << "the fixture failed at line " << line;
                return line;
            },
            nullptr);
        mib_library_closed();
        ASSERT_EQ(REREDIInitialize(), 0u);
        update();
    }
    // Handlers a test puts in place of the fixture's.
    virtual void more_handlers() {}
    void TearDown() override {
        ZOTA_set_read_coherence(0);
        ZOTA_exit();
        mib_library_closed();
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
    }

    static void locked(const std::function<void()>& change) {
        zota_lock_guard lock(zota_library_mutex());
        change();
    }
    static zota_node* lhba(int korvex) {
        zota_node* k = child(get_node(0), korvex == 0 ? "Korvex0" : "Korvex1");
        return child(child(k, "iSCSIPhysicalHBA0"), "LogicalHBA0");
    }
    static zota_node* target(int korvex) { return child(lhba(korvex), "Target0"); }

    MibSnapshotBuilder builder;
    std::shared_ptr<const MibSnapshot> snap;

    // A new snapshot, built over the last one as the agent's worker does.
    const MibSnapshot& update() {
        snap = builder.build(snap.get());
        return *snap;
    }
    std::span<const MibRow> rows(MibRows kind) const { return snap->rows_of(kind); }
    std::vector<std::vector<std::uint32_t>> indexes(MibRows kind) const {
        std::vector<std::vector<std::uint32_t>> out;
        for (const MibRow& r : rows(kind))
            out.emplace_back(r.index, r.index + r.index_len);
        return out;
    }
    using Ix = std::vector<std::vector<std::uint32_t>>;

    // The cell as the last snapshot holds it, by column and row index.
    MibValue cell(MibColumnId id, std::vector<std::uint32_t> index) const {
        MibValue v;
        snap->value(id, snap->find_row(mib_columns()[id].rows, index), v);
        return v;
    }
};

} // namespace mibfixture
