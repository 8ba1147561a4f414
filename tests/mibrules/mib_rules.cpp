/*
 * Turns Net-SNMP's parsed MIB tree into Rule values and checks answers against them. load reads
 * ISCSI-MIB and IPS-AUTH-MIB once per process. rule_for finds the exact tree node of a column OID
 * and copies its name, syntax, access, textual convention, ranges and enumerations. check first
 * compares an Answer's BER tag with the tag the rule's syntax implies, then compares its value
 * with the rule's ranges, enumeration or named bits. load must run before rule_for, which searches
 * only the tree load built.
 */
#include "mib_rules.h"

#include <cstdlib>
#include <sstream>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace mibrules {

namespace {

// INTEGER and Integer32 both become Integer, and Gauge and Unsigned32 both become Gauge32, because
// each pair shares one wire tag; every other parser type becomes Other.
Syntax syntax_of(int type) {
    switch (type) {
    case TYPE_INTEGER:
    case TYPE_INTEGER32:
        return Syntax::Integer;
    case TYPE_OCTETSTR:
        return Syntax::OctetString;
    case TYPE_BITSTRING:
        return Syntax::Bits;
    case TYPE_OBJID:
        return Syntax::ObjectId;
    case TYPE_COUNTER:
        return Syntax::Counter32;
    case TYPE_GAUGE:
    case TYPE_UNSIGNED32:
        return Syntax::Gauge32;
    case TYPE_TIMETICKS:
        return Syntax::TimeTicks;
    case TYPE_COUNTER64:
        return Syntax::Counter64;
    default:
        return Syntax::Other;
    }
}

Access access_of(int access) {
    switch (access) {
    case MIB_ACCESS_READONLY:
        return Access::ReadOnly;
    case MIB_ACCESS_READWRITE:
        return Access::ReadWrite;
    case MIB_ACCESS_CREATE:
        return Access::ReadCreate;
    case MIB_ACCESS_NOACCESS:
        return Access::NotAccessible;
    default:
        return Access::Other;
    }
}

// BITS travels as an OCTET STRING, so both get 0x04. Other yields 0, so check reports a type
// mismatch for any answer carrying a real tag.
std::uint8_t tag_of(Syntax s) {
    switch (s) {
    case Syntax::Integer:
        return 0x02;
    case Syntax::OctetString:
    case Syntax::Bits:
        return 0x04;
    case Syntax::ObjectId:
        return 0x06;
    case Syntax::Counter32:
        return 0x41;
    case Syntax::Gauge32:
        return 0x42;
    case Syntax::TimeTicks:
        return 0x43;
    case Syntax::Counter64:
        return 0x46;
    default:
        return 0;
    }
}

// An empty list means the MIB sets no bound, so every value passes; bounds are inclusive: with
// {0..255}, 255 passes and 256 fails.
bool in_ranges(const std::vector<Range>& ranges, std::uint64_t v) {
    if (ranges.empty()) return true;
    for (const Range& r : ranges)
        if (v >= r.low && v <= r.high) return true;
    return false;
}

} // namespace

// The static flag turns every later call into a no-op, even one with another dir. MIBS is set
// empty before netsnmp_init_mib, so the module list comes from here and not from the caller's
// environment.
void load(const std::string& dir) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    netsnmp_set_mib_directory(dir.c_str());
    ::setenv("MIBS", "", 1);
    netsnmp_init_mib();
    read_module("ISCSI-MIB");
    read_module("IPS-AUTH-MIB");
}

std::optional<Rule> rule_for(std::span<const std::uint32_t> oid) {
    std::vector<::oid> name(oid.begin(), oid.end());
    struct tree* tp = get_tree(name.data(), name.size(), get_tree_head());
    if (tp == nullptr || tp->label == nullptr || tp->subid != name.back()) return std::nullopt;
    // get_tree returns the deepest known node on the path: it must be this one.
    std::size_t depth = 0;
    // get_tree can return an ancestor when the OID is not in the tree, and that ancestor's subid
    // can equal the last sub-identifier by chance. Counting the node and its parents closes this
    // gap: a 12-sub-identifier column needs a depth of exactly 12.
    for (struct tree* up = tp; up != nullptr; up = up->parent)
        ++depth;
    if (depth != name.size()) return std::nullopt;
    Rule rule;
    rule.name = tp->label;
    rule.syntax = syntax_of(tp->type);
    rule.access = access_of(tp->access);
    // A negative tc_index means the parser recorded no textual convention, which leaves the field
    // "".
    if (tp->tc_index >= 0)
        if (const char* tc = get_tc_descriptor(tp->tc_index)) rule.textual_convention = tc;
    for (struct range_list* r = tp->ranges; r; r = r->next)
        rule.ranges.push_back(
            {static_cast<std::uint32_t>(r->low), static_cast<std::uint32_t>(r->high)});
    for (struct enum_list* e = tp->enums; e; e = e->next)
        rule.enums.push_back(e->value);
    return rule;
}

// A wrong tag returns at once, because the value fields would otherwise be read under the wrong
// syntax. After that, every problem found is appended to one message.
std::string check(const Rule& rule, const Answer& a) {
    std::ostringstream why;
    if (a.type != tag_of(rule.syntax)) {
        why << rule.name << ": type 0x" << std::hex << int(a.type) << ", the MIB says 0x"
            << int(tag_of(rule.syntax));
        return why.str();
    }
    switch (rule.syntax) {
    case Syntax::Integer:
        if (!rule.enums.empty()) {
            bool listed = false;
            // Enumerated values are compared as unsigned 64-bit, so -1 matches a number of
            // 0xFFFFFFFFFFFFFFFF.
            for (auto v : rule.enums)
                listed = listed || static_cast<std::uint64_t>(v) == a.number;
            if (!listed) why << rule.name << ": " << a.number << " is not in its enumeration";
        } else if (!in_ranges(rule.ranges, a.number)) {
            why << rule.name << ": " << a.number << " is out of its range";
        }
        break;
    case Syntax::Gauge32:
    case Syntax::Counter32:
    case Syntax::TimeTicks:
        // Overflow is tested first, so the range check only sees values that fit in 32 bits.
        if (a.number > 0xFFFFFFFFull)
            why << rule.name << ": " << a.number << " does not fit 32 bits";
        else if (!in_ranges(rule.ranges, a.number))
            why << rule.name << ": " << a.number << " is out of its range";
        break;
    case Syntax::OctetString:
        // Strings are checked by length, so a SIZE (1..255) rule rejects empty octets.
        if (!in_ranges(rule.ranges, a.octets.size()))
            why << rule.name << ": size " << a.octets.size() << " is out of its range";
        break;
    case Syntax::Bits: {
        // top is the highest named bit, or -1 when there is none. Bit i is counted from the most
        // significant bit of octet i/8. Example: with bits 0..9 named, top is 9; octets {0x00,
        // 0x20} set bit 10, which is reported; 9/8+1 gives 2 octets, so a third octet is reported
        // even if it is zero.
        std::int64_t top = -1;
        for (auto v : rule.enums)
            top = std::max(top, v);
        for (std::size_t i = 0; i < a.octets.size() * 8; ++i)
            if ((a.octets[i / 8] & (0x80 >> (i % 8))) && static_cast<std::int64_t>(i) > top)
                why << rule.name << ": bit " << i << " is not one of its named bits";
        if (a.octets.size() > static_cast<std::size_t>(top / 8 + 1))
            why << rule.name << ": " << a.octets.size() << " octets for " << top + 1 << " bits";
        break;
    }
    case Syntax::ObjectId:
        // Only the count of sub-identifiers is checked, 2 to 128; their values are not.
        if (a.oid.size() < 2 || a.oid.size() > 128)
            why << rule.name << ": an OID of " << a.oid.size() << " sub-identifiers";
        break;
    default:
        break;
    }
    return why.str();
}

} // namespace mibrules
