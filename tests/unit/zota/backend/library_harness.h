// The whole back end opened over the adapter emulator, used as a client uses
// it: groups, properties and actions named by their path below ROOT, reads,
// writes and actions through the public interface, and the last status.
// Each area's tests derive from it and add what only they need.
#pragma once

#include "kxemu_harness.h"
#include "zota/backend/adapter/adapters.h"
#include "zota/backend/backend.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/hierarchy.h"
#include "zota/core/persist.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace library_test {

class OpenLibrary : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;

    // Starts the emulator on the fixture, runs the control lines (before
    // the library sees the adapters), then opens the library.
    void open(const std::string& fixture, const std::vector<std::string>& ctl = {}) {
        ASSERT_TRUE(emu.start(fixture));
        for (const std::string& line : ctl)
            ASSERT_EQ(emu.ctl(line), 0) << line;
        zota_backend_install();
        ASSERT_EQ(ZOTA_init(), 0u);
    }
    void TearDown() override {
        vm_flag = 0;
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
    }

    // The group at path below ROOT, for tests that look inside the tree
    // (the caller takes the library lock where the tree may change).
    static zota_node* at(const std::string& path) {
        return internal_get_node_path(("ROOT/" + path).c_str(), NODE_GROUP);
    }
    // The tag of the node at path ("Korvex0/iSCSIPhysicalHBA0/..."): every
    // part a group, the last one of the kind given; 0 when any is missing.
    static std::uint32_t tag(const std::string& path, std::uint32_t kind = ZOTA_KIND_GROUP) {
        std::uint32_t t = 0;
        for (std::size_t from = 0;;) {
            const std::size_t slash = path.find('/', from);
            const std::string part = path.substr(from, slash - from);
            const bool last = slash == std::string::npos;
            const std::uint32_t k = last ? kind : std::uint32_t{ZOTA_KIND_GROUP};
            if (ZOTA_get_node_tag(t, part.c_str(), &t, k) != 0) return 0;
            if (last) return t;
            from = slash + 1;
        }
    }
    static std::uint32_t last_code() {
        std::uint32_t code = 0;
        char message[ZOTA_MESSAGE_BYTES];
        ZOTA_get_last_status(&code, message);
        return code;
    }
    // The property's value as a client reads it, or "<failed N>".
    static std::string read(const std::string& group, const char* property) {
        char text[ZOTA_VALUE_BYTES] = {};
        const std::uint32_t s = ZOTA_get_property_val(
            tag(group), tag(group + "/" + property, ZOTA_KIND_PROPERTY), text, sizeof text);
        return s == 0 ? std::string(text) : "<failed " + std::to_string(s) + ">";
    }
    static std::uint32_t write(const std::string& group, const char* property,
                               const std::string& value) {
        return ZOTA_set_property_val(tag(group), tag(group + "/" + property, ZOTA_KIND_PROPERTY),
                                     value.c_str(), static_cast<std::uint32_t>(value.size() + 1));
    }
    // Runs the group's action with the parameters given; the other slots
    // are not given.
    static std::uint32_t act(const std::string& group, const char* action,
                             const std::vector<std::string>& params = {}) {
        char slots[ZOTA_PARAM_SLOTS][ZOTA_VALUE_BYTES] = {};
        for (auto& slot : slots)
            slot[0] = static_cast<char>(ZOTA_PARAM_NOT_GIVEN);
        for (std::size_t i = 0; i < params.size() && i < ZOTA_PARAM_SLOTS; ++i)
            std::snprintf(slots[i], sizeof slots[i], "%s", params[i].c_str());
        const std::uint32_t a = tag(group + "/" + action, ZOTA_KIND_ACTION);
        EXPECT_NE(a, 0u) << group << "/" << action;
        return ZOTA_do_action(tag(group), a, slots[0], nullptr);
    }
    static std::vector<std::uint32_t> instances(const std::string& group, const char* name) {
        std::uint32_t numbers[2048];
        std::uint32_t count = 2048;
        if (ZOTA_get_valid_instances(tag(group), name, numbers, &count) != 0) return {};
        return std::vector<std::uint32_t>(numbers, numbers + count);
    }
    // The same inside the tree, for tests that look at the nodes.
    static std::vector<zota_node*> instances(zota_node* n, const char* name) {
        return zota::walk::instances(n, name);
    }

    void ctl(const std::string& line) { ASSERT_EQ(emu.ctl(line), 0) << line; }
    void clear_log() { ctl("log clear"); }
    // The commands seen since the last clear: "SUB OP ADAPTER iscsi|nic FN PORT DOMAIN".
    std::vector<std::string> log() const {
        std::istringstream in(emu.ctl_output("log"));
        std::vector<std::string> out;
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }
    // Those of one subsystem and opcode.
    std::vector<std::string> log_of(int subsystem, int opcode) const {
        const std::string head = std::to_string(subsystem) + " " + std::to_string(opcode) + " ";
        std::vector<std::string> out;
        for (const std::string& l : log())
            if (l.rfind(head, 0) == 0) out.push_back(l);
        return out;
    }
};

} // namespace library_test
