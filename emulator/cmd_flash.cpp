// Flash commands (subsystem 1): one chunk of a component written, and a few
// bytes of a burnt component read back. The flash store outlives fixture
// reloads, as a real flash does.
#include "emulator/commands.h"

namespace kxemu {
namespace {

Reply flash_write(Ctx& c) {
    return {c.flash.write(c.fn.adapter, c.payload), kAddlNone, 0};
}

Reply flash_query(Ctx& c) {
    std::uint8_t status = c.flash.query(c.fn.adapter, c.payload);
    return {status, kAddlNone,
            status == kStatusOk ? static_cast<std::uint32_t>(c.payload.size()) : 0};
}

constexpr Binding kBindings[] = {
    {Cmd::upgrade_flash, flash_write},
    {Cmd::get_flash_component_details, flash_query},
};

} // namespace

std::span<const Binding> flash_commands() {
    return kBindings;
}

} // namespace kxemu
