// Traffic mode: sessions whose counters advance over time, at the rates a
// session's "traffic" gives (from the fixture, or set over the control
// channel), so that a reader sees throughput.
#pragma once

#include "emulator/fixture.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace kxemu {

// The emulator's monotonic clock, in milliseconds.
std::int64_t monotonic_ms();

// A session's counters as the firmware reports them now: the base plus its
// traffic for the time since traffic_since_ms (32-bit counters wrap).
SessionStats traffic_reading(const Session& s, std::int64_t now_ms);

// Before the fixture document is reloaded: what traffic added to each
// session's counters is added to them in the new document (by session
// handle), so a reload or a change of rate never moves a counter back.
void fold_traffic(const Fixture& old, nlohmann::json& doc, std::int64_t now_ms);
// After: traffic counts from now.
void stamp_traffic(Fixture& fx, std::int64_t now_ms);

} // namespace kxemu
