// The emulated drivers and firmware: one state for every client, answering
// driver requests on the device nodes and the commands inside them, with the
// faults and live changes asked for over the control channel.
#pragma once

#include "emulator/commands.h"
#include "emulator/fixture.h"
#include "emulator/flash_store.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kxemu {

struct Node {
    bool nic = false;
    unsigned index = 0; // device index of an iSCSI node
};

struct Answer {
    std::int32_t result = 0;
    std::int32_t err = 0;
    std::vector<std::uint8_t> data; // the buffer as the driver leaves it
};

class Firmware {
  public:
    // Throws FixtureError for a fixture that cannot be used.
    Firmware(nlohmann::json fixture, std::string host_root);

    std::optional<Node> open_node(std::string_view path, int* err);
    Answer request(const Node& node, std::uint32_t number, std::vector<std::uint8_t> buffer);
    // One control command line; the reply starts with "ok" or "error".
    std::string control(std::string_view line);
    // Writes esx.conf and the host version files inside the host root; an
    // empty text on success, else what failed.
    std::string write_host_files();

  private:
    struct Faults {
        std::map<std::pair<int, int>, std::pair<std::uint8_t, std::uint8_t>> forced;
        unsigned fail_next = 0;
        std::uint8_t fail_status = 1, fail_additional = 0;
        unsigned eio_next = 0;
        unsigned delay_ms = 0;
        std::optional<std::size_t> nic_limit;
        // The NIC driver's control node: refuses to open, or opens but fails
        // the chip information request (a driver that is loading or wedged).
        enum class NicDevice : std::uint8_t { Ok, Closed, Mute } nic_device = NicDevice::Ok;
        std::vector<std::pair<unsigned, std::string>> after; // commands left, control line
    };
    struct NicRef {
        std::size_t adapter, function;
    };
    // One command as it reached the firmware: which function of which
    // adapter, and the physical port and domain its header named. Tests read
    // these back to prove where a command went.
    struct Addressed {
        std::uint8_t subsystem, opcode;
        std::size_t adapter;
        bool nic;
        std::uint8_t function, port_number, domain;
    };
    static constexpr std::size_t kAddressedKept = 4096;

    std::string control_locked(std::string_view line);
    // Applies a change to a copy of the fixture document; the firmware takes
    // it only when the whole document still reads cleanly. The control reply.
    using Edit = std::function<void(nlohmann::json&, const nlohmann::json::json_pointer&)>;
    std::string change(const std::string& pointer, const Edit& edit);
    Answer pass_through(const Node& node, std::uint32_t number, std::vector<std::uint8_t> buf);
    void answer_command(const Function& fn, std::span<std::uint8_t> command);
    void run_scheduled();
    std::vector<NicRef> visible_nics() const;
    std::optional<Function> iscsi_function(unsigned index);
    std::optional<Function> nic_function(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn);
    void reload(nlohmann::json doc);

    std::mutex mutex_;
    nlohmann::json doc_;
    Fixture fx_;
    Faults faults_;
    FlashStore flash_; // outlives fixture reloads, as a real flash does
    std::string root_;
    std::uint64_t served_ = 0;
    std::deque<Addressed> addressed_; // the latest kAddressedKept commands
};

} // namespace kxemu
