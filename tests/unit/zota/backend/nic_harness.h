// The NIC side's tests against the emulator: the library opened on a
// fixture, reads, writes and actions through the public interface as a
// client makes them, and the commands the emulator saw.
#pragma once

#include "kxemu_harness.h"
#include "zota/backend/backend.h"
#include "zota/core/zota.h"
#include "zota/os/glob.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace nic_test {

inline const std::string kNicFixture = "../../tests/unit/zota/backend/fixtures/nic_adapters.json";

class NicSide : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;

    void open(const std::string& fixture = kNicFixture) {
        ASSERT_TRUE(emu.start(fixture));
        zota_backend_install();
        ASSERT_EQ(ZOTA_init(), 0u);
    }
    void SetUp() override { open(); }
    void TearDown() override {
        vm_flag = 0;
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
    }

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
    // The property's value as a client reads it, or "<failed N>".
    static std::string read(const std::string& group, const char* property) {
        const std::uint32_t g = tag(group);
        const std::uint32_t p = tag(group + "/" + property, ZOTA_KIND_PROPERTY);
        char text[ZOTA_VALUE_BYTES] = {};
        const std::uint32_t s = ZOTA_get_property_val(g, p, text, sizeof text);
        return s == 0 ? std::string(text) : "<failed " + std::to_string(s) + ">";
    }
    static std::uint32_t write(const std::string& group, const char* property,
                               const std::string& value) {
        const std::uint32_t g = tag(group);
        const std::uint32_t p = tag(group + "/" + property, ZOTA_KIND_PROPERTY);
        return ZOTA_set_property_val(g, p, value.c_str(),
                                     static_cast<std::uint32_t>(value.size() + 1));
    }
    static std::uint32_t act(const std::string& group, const char* action,
                             const std::vector<std::string>& params = {}) {
        char slots[ZOTA_PARAM_SLOTS][ZOTA_VALUE_BYTES] = {};
        for (std::size_t i = 0; i < ZOTA_PARAM_SLOTS; ++i)
            slots[i][0] = static_cast<char>(0xFF);
        for (std::size_t i = 0; i < params.size(); ++i)
            std::snprintf(slots[i], sizeof slots[i], "%s", params[i].c_str());
        return ZOTA_do_action(tag(group), tag(group + "/" + action, ZOTA_KIND_ACTION), slots[0],
                              nullptr);
    }
    static std::uint32_t last_code() {
        std::uint32_t code = 0;
        char message[ZOTA_MESSAGE_BYTES];
        ZOTA_get_last_status(&code, message);
        return code;
    }
    static std::vector<std::uint32_t> instances(const std::string& group, const char* name) {
        std::uint32_t numbers[2048];
        std::uint32_t count = 2048;
        if (ZOTA_get_valid_instances(tag(group), name, numbers, &count) != 0) return {};
        return std::vector<std::uint32_t>(numbers, numbers + count);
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

} // namespace nic_test
