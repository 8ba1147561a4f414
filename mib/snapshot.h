// The agent's snapshot of what it serves: the library's iSCSI instances (the
// enabled logical HBAs, their targets, sessions and connections, each with its
// MIB index), the rows of every table, and the value of every served cell.
//
// A snapshot is built whole by one thread through the library
// (snapshot_builder.h) and never changed after: the SNMP thread answers from it without a library
// call, so a hung adapter can hold the builder but never a manager's request.
//
// Indexes belong to the object, not to its position: each logical HBA, target,
// session and connection gets its index when it is first seen (in enumeration
// order, so a first build numbers them 1, 2, ... as they come) and keeps it
// while it lives; an index is never given again while the agent runs. An
// object is known by its library serial, never by its tag alone: tags are
// reused, so a new session in an old session's tag is a new row.
#pragma once

#include "mib/column_table.h"
#include "mib/convert.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct MibInstance {
    // The five fields of the instance tables.
    std::uint32_t instance; // iSCSI instance index of the owning logical HBA
    std::uint32_t number;   // target: its library instance number; others: node index 1
    std::uint32_t index;    // target: identity index; session, connection: session index
    std::uint32_t sub;      // connection: connection index within its session
    std::uint32_t handle;   // the node's tag
    // What the rows need besides: the node rows are read from, the owner's
    // identity, how many rows hang below, whether CHAP authenticates.
    std::uint32_t stats;    // logical HBA: "iSCSIStatistics"; session: "iSCSISessionStatistics"
    std::uint32_t identity; // session: its target's identity index
    std::uint32_t count;    // logical HBA: its sessions; session: its connections
    bool chap;              // target: authenticated with CHAP
    std::uint64_t serial;   // the node's library serial (its identity)
};

// The handle of an instance or row whose node could not be read (its port
// is marked so by the library): its cells are carried from the snapshot
// before, never read.
inline constexpr std::uint32_t kMibCarriedRow = 0xFFFFFFFF;

// One row of a table: its index and the node its cells read from
// (kMibCarriedRow: none).
struct MibRow {
    std::uint32_t index_len = 0;
    std::uint32_t index[4] = {};
    std::uint32_t handle = 0;
    std::span<const std::uint32_t> key() const { return {index, index_len}; }
};

// One served cell. Numbers are held in place; octets and sub-identifiers in
// the snapshot's arena, so a cell costs the same whatever its column.
struct MibCell {
    std::uint64_t value = 0; // the number, or where its bytes start in the arena
    std::uint32_t len = 0;   // octets, sub-identifiers, or 4 for numbers
    bool present = false;    // false: no such instance (GETNEXT skips it)
    bool fresh = false;      // read from the library for this snapshot, not carried or a fallback
};

struct MibSnapshot {
    using Clock = std::chrono::steady_clock;

    // The instance tables, in index order; their counts are their sizes.
    std::vector<MibInstance> LHAgroupTag;
    std::vector<MibInstance> TargetTag;
    std::vector<MibInstance> SessionGroupTag;
    std::vector<MibInstance> ConnectiongroupTag;
    std::uint32_t totalLHBAinstcount() const { return size32(LHAgroupTag); }
    std::uint32_t totaltargetinstcount() const { return size32(TargetTag); }
    std::uint32_t totalSessionInstantcount() const { return size32(SessionGroupTag); }
    std::uint32_t totalConnectionInstcount() const { return size32(ConnectiongroupTag); }

    // Rows of each table kind, in index order.
    std::array<std::vector<MibRow>, kMibRowKinds> rows;
    // Per column, one cell per row of its kind (none for a column without rows).
    std::array<std::vector<MibCell>, kMibColumnCount> cells;
    std::string arena;

    // Per discontinuity column (instance, node, session; mib/snapshot_builder.cpp),
    // per row: since when its counters could not be read, or the epoch while
    // they can.
    static constexpr std::size_t kDiscontinuities = 3;
    std::array<std::vector<Clock::time_point>, kDiscontinuities> unread_since;

    Clock::time_point built_at{};   // when the build that made it started
    std::uint64_t change_count = 0; // the library's structure count it was walked at

    std::span<const MibRow> rows_of(MibRows kind) const {
        return rows[static_cast<std::size_t>(kind)];
    }
    // The position of the row with that index among its kind's rows, or npos.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t find_row(MibRows kind, std::span<const std::uint32_t> index) const;
    // The cell of a column at a row position, or null.
    const MibCell* cell(MibColumnId id, std::size_t row) const;
    // The cell's answer, as the column's conversion left it.
    void value(MibColumnId id, std::size_t row, MibValue& out) const;
    // The arena bytes of a string or OID cell of that column (its octets, or
    // its sub-identifiers as 32-bit words); empty for a number.
    std::string_view octets(MibColumnId id, const MibCell& c) const;
    // Stores a column's answer for a row position (the builder's half).
    void put(MibColumnId id, std::size_t row, const MibValue& v, bool fresh);
    // Copies a cell of another snapshot (its arena bytes too).
    void carry(MibColumnId id, std::size_t row, const MibSnapshot& from, std::size_t from_row);

    // Cells that answer, and the bytes the snapshot holds.
    std::size_t cell_count() const;
    std::size_t bytes() const;

  private:
    template <class V> static std::uint32_t size32(const V& v) {
        return static_cast<std::uint32_t>(v.size());
    }
};
