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
#include <string>
#include <utility>
#include <vector>

namespace kxemu {

class FlashStore {
  public:
    // Both return the firmware status byte; 0 is success.
    std::uint8_t write(std::size_t adapter, std::span<std::uint8_t> payload);
    std::uint8_t query(std::size_t adapter, std::span<std::uint8_t> payload) const;
    // Whether the next chunk of this component starts it (nothing staged).
    bool starts_component(std::size_t adapter, std::span<const std::uint8_t> payload) const;
    // Counts one more component begun on the adapter; its 1-based ordinal.
    std::uint32_t begin_component(std::size_t adapter) { return ++begun_[adapter]; }

    // The write-object stream (opcode 172): takes at most `most` bytes (0:
    // all) of the chunk at its offset, which must follow what was taken
    // before; the end-of-file chunk, taken whole, completes the object.
    // Answers the firmware status; `taken` and `complete` say what happened.
    std::uint8_t write_object(std::size_t adapter, std::span<std::uint8_t> payload,
                              std::uint32_t most, std::uint32_t* taken, bool* complete);
    // The object last completed on the adapter under that name.
    const std::vector<std::uint8_t>* object(std::size_t adapter, const std::string& name) const;

    // Erases every adapter's flash.
    void clear() {
        parts_.clear();
        objects_.clear();
        begun_.clear();
    }
    // Bytes held for one adapter, staged and burnt.
    std::size_t bytes(std::size_t adapter) const;

  private:
    struct Component {
        std::vector<std::uint8_t> staged; // saved chunks not yet burnt
        std::vector<std::uint8_t> burnt;
    };
    std::map<std::pair<std::size_t, std::uint32_t>, Component> parts_;
    struct Object {
        std::vector<std::uint8_t> staged, complete;
    };
    std::map<std::pair<std::size_t, std::string>, Object> objects_;
    std::map<std::size_t, std::uint32_t> begun_;
};

// Status bytes of the flash commands.
inline constexpr std::uint8_t kFlashBadParameter = 3;

} // namespace kxemu
