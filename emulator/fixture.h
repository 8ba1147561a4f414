// The emulated host: adapters, their iSCSI and NIC functions and the host
// facts, read from a JSON fixture. A fixture that does not read cleanly is
// refused with the path of the offending field.
#pragma once

#include "emulator/adapter_model.h"
#include "emulator/fixture_error.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kxemu {

// What a fixture may hold at most. Copying and printing a JSON value recurses
// once per level, so nesting is bounded before any such step runs; the
// free-form "comment" is bounded in size, since every live change copies the
// whole fixture.
inline constexpr std::size_t kMaxFixtureDepth = 32;
inline constexpr std::size_t kMaxFreeFormBytes = 64 * 1024;
// Room for the largest generated host (65,536 sessions: about 24 MB).
inline constexpr std::size_t kMaxFixtureFileBytes = 64u << 20;
// Largest array index a live change may name: an index past the end of an
// array fills the gap with nulls.
inline constexpr std::size_t kMaxPointerIndex = 255;

Fixture parse_fixture(const nlohmann::json& doc);
// Parses JSON text, refusing nesting deeper than kMaxFixtureDepth while it
// reads (a deep value is never built). Parse errors give the byte offset;
// what names the text in the message.
nlohmann::json parse_fixture_text(std::string_view text, const std::string& what);
nlohmann::json read_fixture_file(const std::string& path);
// Refuses a JSON pointer that a live change must not follow: deeper than a
// fixture may nest, or with an array index above kMaxPointerIndex.
void check_fixture_pointer(const std::string& pointer);

} // namespace kxemu
