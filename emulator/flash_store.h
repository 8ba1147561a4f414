// The adapters' flash as the firmware keeps it: per adapter and flash type,
// the chunks saved so far for a component being written and the component
// last burnt. Answers the flash write (opcode 7) and the component query
// (opcode 6) of subsystem 1. Only the flash types the firmware knows are
// kept, each at most one component long, so an adapter's store is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace kxemu {

class FlashStore {
  public:
    // Both return the firmware status byte; 0 is success.
    std::uint8_t write(std::size_t adapter, std::span<std::uint8_t> payload);
    std::uint8_t query(std::size_t adapter, std::span<std::uint8_t> payload) const;
    // Erases every adapter's flash.
    void clear() { parts_.clear(); }
    // Bytes held for one adapter, staged and burnt.
    std::size_t bytes(std::size_t adapter) const;

  private:
    struct Component {
        std::vector<std::uint8_t> staged; // saved chunks not yet burnt
        std::vector<std::uint8_t> burnt;
    };
    std::map<std::pair<std::size_t, std::uint32_t>, Component> parts_;
};

// Status bytes of the flash commands.
inline constexpr std::uint8_t kFlashBadParameter = 3;

} // namespace kxemu
