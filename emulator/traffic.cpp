/*
 * Gives sessions counters that grow at each session's own rates. A reading is the base stats plus,
 * for each counter, its "traffic" rate times the seconds since traffic_since_ms. The kCounters
 * table ties each fixture name to a getter and an adder for one SessionStats member, so every loop
 * handles the six counters alike. Around a reload, fold_traffic must run on the old fixture and
 * the new JSON first, and stamp_traffic on the new fixture after. Otherwise growth is lost or
 * counted twice.
 */
#include "emulator/traffic.h"

#include <chrono>

namespace kxemu {
namespace {

// The counters of a session's statistics, by fixture name.
struct Counter {
    const char* name;
    std::uint64_t (*get)(const SessionStats&);
    void (*add)(SessionStats&, std::uint64_t);
};

template <auto Member> std::uint64_t get(const SessionStats& s) {
    return s.*Member;
}
template <auto Member> void add(SessionStats& s, std::uint64_t by) {
    using T = std::remove_reference_t<decltype(s.*Member)>;
    // The sum is taken in 64 bits, then narrowed to the member's own type.
    s.*Member = static_cast<T>(s.*Member + by); // a 32-bit counter wraps
}
#define COUNTER(m)                                                                                 \
    { #m, get < &SessionStats::m>, add < &SessionStats::m> }
constexpr Counter kCounters[] = {COUNTER(cmd_pdus),  COUNTER(rsp_pdus),      COUNTER(tx_octets),
                                 COUNTER(rx_octets), COUNTER(digest_errors), COUNTER(cxn_timeouts)};
#undef COUNTER

bool has_traffic(const Session& s) {
    for (const Counter& c : kCounters)
        if (c.get(s.traffic) != 0) return true;
    return false;
}

template <typename F> void each_session(Fixture& fx, F f) {
    for (Adapter& a : fx.adapters)
        for (IscsiFunction& fn : a.iscsi)
            for (LogicalHba& l : fn.logical_hbas)
                for (Session& s : l.sessions)
                    f(s);
}

// Duplicate handles are not rejected here. With no early exit, the last matching session wins.
const Session* find_by_handle(const Fixture& fx, std::uint32_t handle) {
    const Session* found = nullptr;
    each_session(const_cast<Fixture&>(fx), [&](Session& s) {
        if (s.handle == handle) found = &s;
    });
    return found;
}

// A JSON number the fixture reader takes as a counter.
bool counter(const nlohmann::json& v) {
    // A negative integer is refused. get<std::int64_t> is reached only once is_number_integer
    // holds.
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

} // namespace

std::int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SessionStats traffic_reading(const Session& s, std::int64_t now_ms) {
    SessionStats out = s.stats;
    // A session with all-zero rates, or a clock not yet past its start, reads as its base. This
    // keeps elapsed from going negative.
    if (!has_traffic(s) || now_ms <= s.traffic_since_ms) return out;
    auto elapsed = static_cast<std::uint64_t>(now_ms - s.traffic_since_ms);
    for (const Counter& c : kCounters)
        c.add(out, c.get(s.traffic) * elapsed / 1000);
    return out;
}

void fold_traffic(const Fixture& old, nlohmann::json& doc, std::int64_t now_ms) {
    if (!doc.contains("adapters") || !doc["adapters"].is_array()) return;
    for (auto& a : doc["adapters"]) {
        if (!a.is_object() || !a.contains("iscsi_functions")) continue;
        for (auto& fn : a["iscsi_functions"]) {
            if (!fn.is_object() || !fn.contains("logical_hbas")) continue;
            for (auto& l : fn["logical_hbas"]) {
                if (!l.is_object() || !l.contains("sessions")) continue;
                for (auto& s : l["sessions"]) {
                    // A session with a missing or malformed handle has nothing to match and is
                    // left for the fixture checks.
                    if (!s.is_object() || !s.contains("handle") || !counter(s["handle"])) continue;
                    const Session* before = find_by_handle(old, s["handle"].get<std::uint32_t>());
                    if (before == nullptr || !has_traffic(*before)) continue;
                    SessionStats now = traffic_reading(*before, now_ms);
                    auto& stats = s["stats"];
                    if (!stats.is_object()) stats = nlohmann::json::object();
                    // What traffic added since the last reload stays added,
                    // on top of whatever this change made of the counter.
                    for (const Counter& c : kCounters) {
                        std::uint64_t value = 0;
                        if (stats.contains(c.name)) {
                            // The bad value stays in place, so parse_fixture rejects it.
                            if (!counter(stats[c.name])) continue; // refused later
                            value = stats[c.name].get<std::uint64_t>();
                        }
                        // Both adds go through the member's type, so a wrapped 32-bit reading
                        // still gives the right growth. For example, base 0xFFFFFFF0 and reading
                        // 0x10 add 0x20 once narrowed.
                        SessionStats sum;
                        c.add(sum, value);
                        c.add(sum, c.get(now) - c.get(before->stats));
                        stats[c.name] = c.get(sum);
                    }
                }
            }
        }
    }
}

void stamp_traffic(Fixture& fx, std::int64_t now_ms) {
    each_session(fx, [&](Session& s) { s.traffic_since_ms = now_ms; });
}

} // namespace kxemu
