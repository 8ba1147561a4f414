// Turning library texts into values the MIB modules allow.
//
// Every conversion is a pure function of the property's text and the row it
// answers for, so the whole family can be checked against the MIB's syntax
// without a library behind it.
#pragma once

#include "mib/column_table.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::size_t kMibCellBytes = 256;

// A cell's answer. Numbers are held as numbers (the dispatcher encodes them
// by type); strings are octets; OIDs raw 32-bit sub-identifiers.
struct MibValue {
    MibType type = MibType::Int;
    bool present = true;      // false: no such instance (the cell is skipped)
    std::uint32_t len = 0;    // octets, sub-identifiers, or 4 for numbers
    std::uint64_t number = 0; // the value of a number column
    std::array<char, kMibCellBytes> bytes{};

    void set_number(std::uint64_t n);
    void set_octets(std::span<const std::uint8_t> octets);
    void set_text(std::string_view text);
    void set_oid(std::span<const std::uint32_t> ids);
    void set_absent();
    std::string_view text() const { return {bytes.data(), len}; }
};

// What a conversion may need of the row besides the text.
struct MibRowContext {
    std::span<const std::uint32_t> index; // the row's index sub-identifiers
    std::uint32_t instance = 0;           // iSCSI instance index
    std::uint32_t identity = 0;           // the target's identity index
    std::uint32_t count = 0;              // sessions of the instance / connections of the session
    std::uint32_t failure_time = 0;       // TimeTicks at the last login failure seen, 0 before any
    std::string_view local_address;       // the connection's own address text (paired columns)
};

// Converts text for the column into out. False when the column's fallback
// must answer instead (the text does not convert to a value the MIB allows).
bool mib_convert(const MibColumn& column, std::string_view text, const MibRowContext& row,
                 MibValue& out);

// The column's answer when its property cannot be read or converted.
void mib_fallback(const MibColumn& column, MibValue& out);

// Strict parsers shared with the tests.
bool mib_parse_ipv4(std::string_view text, std::array<std::uint8_t, 4>& out);
bool mib_parse_u64(std::string_view text, std::uint64_t& out);
