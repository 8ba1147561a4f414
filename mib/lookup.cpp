/*
 * Locates the cell that answers a GET or GETNEXT by two binary searches: first over the column
 * table, which is sorted by column OID, and then over the rows of that column's table, which are
 * in index order. Every comparison treats the column OID followed by a row key as one OID and
 * compares it with the request's sub-identifiers in the library's width. Absent cells never
 * answer. mib_next_after continues a walk from a known hit without searching again.
 */
#include "mib/lookup.h"

#include <algorithm>

namespace {

// Compares the concatenation head + tail with name.
int compare(std::span<const std::uint32_t> head, std::span<const std::uint32_t> tail,
            MibRequestOid name) {
    // With head {1,3}, tail {5} and name {1,3,5,2}, the first three sub-identifiers match and len
    // 3 is less than 4, so the result is -1: a proper prefix sorts first.
    const std::size_t len = head.size() + tail.size();
    const std::size_t n = std::min(len, name.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Each 32-bit sub-identifier is widened to unsigned long, so the comparison is made in the
        // request's width.
        const unsigned long a = i < head.size() ? head[i] : tail[i - head.size()];
        if (a != name[i]) return a < name[i] ? -1 : 1;
    }
    if (len == name.size()) return 0;
    return len < name.size() ? -1 : 1;
}

std::span<const std::uint32_t> column_oid(const MibColumn& c) {
    return {c.oid, kMibOidColumnLength};
}

} // namespace

int mib_compare_oid(std::span<const std::uint32_t> column, std::span<const std::uint32_t> index,
                    MibRequestOid name) {
    return compare(column, index, name);
}

std::optional<MibHit> mib_find_exact(const MibSnapshot& snap, MibRequestOid name) {
    // A name must be longer than a column OID to reach a cell, because every cell needs at least
    // one index sub-identifier after its column.
    if (name.size() <= kMibOidColumnLength) return std::nullopt;
    const auto columns = mib_columns();
    const MibRequestOid head = name.first(kMibOidColumnLength);
    // This finds the first column that is not less than the request's column part, which relies on
    // the columns being kept in OID order.
    auto it = std::partition_point(columns.begin(), columns.end(), [&](const MibColumn& c) {
        return compare(column_oid(c), {}, head) < 0;
    });
    if (it == columns.end() || compare(column_oid(*it), {}, head) != 0) return std::nullopt;
    const auto id = static_cast<MibColumnId>(it - columns.begin());
    const MibRequestOid tail = name.subspan(kMibOidColumnLength);
    std::span<const MibRow> rows = snap.rows_of(it->rows);
    auto row = std::partition_point(
        rows.begin(), rows.end(), [&](const MibRow& r) { return compare({}, r.key(), tail) < 0; });
    if (row == rows.end() || compare({}, row->key(), tail) != 0) return std::nullopt;
    const auto pos = static_cast<std::size_t>(row - rows.begin());
    // The row can exist while its column holds no cell, for example a column whose cells were
    // never sized; that case is a miss like an absent cell.
    const MibCell* cell = snap.cell(id, pos);
    if (cell == nullptr || !cell->present) return std::nullopt;
    return MibHit{id, pos};
}

namespace {

// The first present cell of column it at or after row position pos, then of
// the columns after it.
std::optional<MibHit> first_present(const MibSnapshot& snap,
                                    std::span<const MibColumn>::iterator it, std::size_t pos) {
    const auto columns = mib_columns();
    // After the starting column, pos is reset to 0 so that each later column is scanned from its
    // first row.
    for (; it != columns.end(); ++it, pos = 0) {
        const auto id = static_cast<MibColumnId>(it - columns.begin());
        const auto& cells = snap.cells[id];
        for (; pos < cells.size(); ++pos)
            if (cells[pos].present) return MibHit{id, pos};
    }
    return std::nullopt;
}

} // namespace

std::optional<MibHit> mib_next_after(const MibSnapshot& snap, MibHit at) {
    const auto columns = mib_columns();
    if (at.column >= columns.size()) return std::nullopt;
    // at.row + 1 may equal the column's cell count; the inner loop then does nothing and the walk
    // moves on to the next column.
    return first_present(snap, columns.begin() + at.column, at.row + 1);
}

std::optional<MibHit> mib_find_next(const MibSnapshot& snap, MibRequestOid name) {
    const auto columns = mib_columns();
    // The first column whose cells can follow the request: every column whose
    // OID sorts before the request's first 12 sub-identifiers is wholly before it.
    const MibRequestOid head = name.first(std::min(name.size(), kMibOidColumnLength));
    auto first = std::partition_point(columns.begin(), columns.end(), [&](const MibColumn& c) {
        return compare(column_oid(c), {}, head) < 0;
    });
    if (first == columns.end()) return std::nullopt;
    // Within the first column the rows after the request; every later
    // column's cells all follow it.
    std::span<const MibRow> rows = snap.rows_of(first->rows);
    const std::span<const std::uint32_t> col = column_oid(*first);
    auto row = std::partition_point(rows.begin(), rows.end(), [&](const MibRow& r) {
        // Using <= 0 passes over an exact match, because GETNEXT wants a strictly greater OID; if
        // every row is passed, first_present starts at rows.size() and moves on to the next
        // column.
        return compare(col, r.key(), name) <= 0;
    });
    return first_present(snap, first, static_cast<std::size_t>(row - rows.begin()));
}
