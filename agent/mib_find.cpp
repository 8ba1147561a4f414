#include "agent/mib_find.h"

#include "agent/mib_columns.h"
#include "mib/lookup.h"

#include <cstring>
#include <optional>
#include <type_traits>

namespace {

static_assert(std::is_same_v<oid, unsigned long>, "request OIDs are read as unsigned long");

MibEntry scratch;
MibColumnId last_column; // the column of the cell in scratch

MibEntry* fill(const MibSnapshot& snap, std::optional<MibHit> hit) {
    if (!hit) return pMib = nullptr;
    const MibColumn& column = mib_columns()[hit->column];
    const MibRow& row = snap.rows_of(column.rows)[hit->row];
    // Only what this cell sets is written: the entry is filled once a
    // varbind, and the rest of its room is never read past the lengths.
    std::memcpy(scratch.oid, column.oid, sizeof column.oid);
    std::memcpy(scratch.oid + kMibOidColumnLength, row.index, row.index_len * sizeof row.index[0]);
    scratch.oid_len = static_cast<std::int32_t>(kMibOidColumnLength + row.index_len);
    scratch.index_len = row.index_len;
    std::memcpy(scratch.index, row.index, row.index_len * sizeof row.index[0]);
    scratch.row_handle = row.handle;
    scratch.type = static_cast<std::uint8_t>(column.type);
    scratch.access = column.access == MibAccess::RO ? 1 : 2;
    scratch.access_fn = MibColumnAccess(hit->column);
    scratch.snapshot = &snap;
    scratch.row = hit->row;
    last_column = hit->column;
    return pMib = &scratch;
}

} // namespace

MibEntry* pMib = nullptr;

MibEntry* FindMibEntryExact(const MibSnapshot& snap, const oid* name, std::size_t len) {
    return fill(snap, mib_find_exact(snap, {name, len}));
}

MibEntry* FindMibEntryNext(const MibSnapshot& snap, const oid* name, std::size_t len) {
    // A walk asks for what follows the cell it was last answered: when the
    // request names the cell at that position of this snapshot, the answer
    // is the next cell, with no search.
    if (pMib == &scratch && scratch.snapshot == &snap) {
        const MibColumn& column = mib_columns()[last_column];
        const std::span<const MibRow> rows = snap.rows_of(column.rows);
        if (scratch.row < rows.size() && mib_compare_oid({column.oid, kMibOidColumnLength},
                                                         rows[scratch.row].key(), {name, len}) == 0)
            return fill(snap, mib_next_after(snap, {last_column, scratch.row}));
    }
    return fill(snap, mib_find_next(snap, {name, len}));
}

std::size_t MibEntryCount(const MibSnapshot& snap) {
    return snap.cell_count();
}
