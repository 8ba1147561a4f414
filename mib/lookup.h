// Finding the cell that answers a request in a snapshot: the exact cell for
// GET, the first cell after the request for GETNEXT. Pure lookups in memory.
//
// The served OIDs are the columns (in OID order) times the rows of each
// column's table (in index order), so both lookups are binary searches, over
// the columns and then over one table's rows.
#pragma once

#include "mib/snapshot.h"

#include <cstddef>
#include <optional>
#include <span>

struct MibHit {
    MibColumnId column;
    std::size_t row; // position among the rows of the column's table
};

// The request OID in the agent library's own sub-identifier width.
using MibRequestOid = std::span<const unsigned long>;

// The present cell whose OID equals the request.
std::optional<MibHit> mib_find_exact(const MibSnapshot& snap, MibRequestOid name);
// The first present cell whose OID is greater than the request.
std::optional<MibHit> mib_find_next(const MibSnapshot& snap, MibRequestOid name);
// The first present cell after the cell at: a walk's next step from the cell
// it was last answered, without a search.
std::optional<MibHit> mib_next_after(const MibSnapshot& snap, MibHit at);

// Lexicographic comparison of column + index with a request OID; a proper
// prefix sorts first (the agent library's order).
int mib_compare_oid(std::span<const std::uint32_t> column, std::span<const std::uint32_t> index,
                    MibRequestOid name);
