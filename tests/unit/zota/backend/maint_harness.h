// The library opened over the adapter emulator with the whole back end, for
// the maintenance actions: adapters by instance, actions run as a client
// runs them, host files inside the emulator's host root.
#pragma once

#include "library_harness.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace maint_test {

struct Outcome {
    std::uint32_t status = 0;
    std::uint32_t code = 0; // the last status after the action
    std::string message;
};

class Library : public library_test::OpenLibrary {
  protected:
    // Runs an action of the group at path, as a client does; parameters
    // missing from the list are not given.
    static Outcome run(const std::string& path, const char* action,
                       const std::vector<const char*>& params) {
        zota_node* g = at(path);
        if (g == nullptr) return {99, 0, "no group " + path};
        return run(g, action, params);
    }
    static Outcome run(zota_node* g, const char* action, const std::vector<const char*>& params) {
        Outcome out;
        std::uint32_t act = 0;
        if (ZOTA_get_node_tag(g->tag, action, &act, ZOTA_KIND_ACTION) != 0)
            return {98, 0, "no action"};
        std::vector<char> block(ZOTA_PARAM_BLOCK_BYTES, 0);
        for (std::size_t i = 0; i < ZOTA_PARAM_SLOTS; ++i) {
            char* slot = block.data() + 256 * i;
            if (i < params.size() && params[i] != nullptr)
                std::snprintf(slot, 256, "%s", params[i]);
            else
                slot[0] = static_cast<char>(ZOTA_PARAM_NOT_GIVEN);
        }
        out.status = ZOTA_do_action(g->tag, act, block.data(), nullptr);
        char text[ZOTA_MESSAGE_BYTES] = {};
        ZOTA_get_last_status(&out.code, text);
        out.message = text;
        return out;
    }

    // A file inside the host root.
    std::string host(const std::string& path) const { return emu.root + path; }
    void write_host(const std::string& path, const std::vector<std::uint8_t>& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(host(path)).parent_path());
        std::ofstream out(host(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::uint8_t> read_host(const std::string& path) const {
        std::ifstream in(host(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

} // namespace maint_test
