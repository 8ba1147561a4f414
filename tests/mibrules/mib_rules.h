// The syntax rules of the served MIB objects, read from the MIB modules
// themselves (with Net-SNMP's own parser), so that answers are checked
// against what a manager expects and not against a copy of our code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mibrules {

enum class Syntax {
    Integer,
    OctetString,
    Bits,
    ObjectId,
    Counter32,
    Gauge32,
    TimeTicks,
    Counter64,
    Other
};
enum class Access { NotAccessible, ReadOnly, ReadWrite, ReadCreate, Other };

struct Range {
    std::uint64_t low, high;
};

struct Rule {
    std::string name;
    Syntax syntax;
    Access access;
    std::string textual_convention;  // "" when none
    std::vector<Range> ranges;       // values, or sizes for strings
    std::vector<std::int64_t> enums; // enumerated values, or BITS positions
};

// One answer as a manager sees it.
struct Answer {
    std::uint8_t type = 0;            // BER tag
    std::uint64_t number = 0;         // numbers
    std::vector<std::uint8_t> octets; // strings
    std::vector<std::uint32_t> oid;   // OIDs
};

// Loads ISCSI-MIB and IPS-AUTH-MIB (and what they import) from dir.
void load(const std::string& dir);
// The rule of the object at oid (no instance suffix), if the modules have one.
std::optional<Rule> rule_for(std::span<const std::uint32_t> oid);
// "" when the answer conforms to the rule (type, range, size, enumeration,
// BITS positions), else what is wrong.
std::string check(const Rule& rule, const Answer& answer);

} // namespace mibrules
