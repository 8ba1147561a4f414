/*
 * Implements MibSnapshot's row lookup and cell storage. Numbers are held in the cell itself, while
 * string and OID bytes are appended to a shared arena, with the cell's value holding their offset.
 * put is the writer's side; value and octets read back. carry rewrites a cell of another snapshot
 * through a MibValue, so its bytes land in this snapshot's arena.
 */
#include "mib/snapshot.h"

#include <algorithm>
#include <cstring>

namespace {

bool index_less(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
    // A shorter key that is a prefix of another sorts first, matching the order in which rows are
    // kept.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

std::size_t MibSnapshot::find_row(MibRows kind, std::span<const std::uint32_t> index) const {
    std::span<const MibRow> all = rows_of(kind);
    auto it = std::partition_point(all.begin(), all.end(),
                                   [&](const MibRow& r) { return index_less(r.key(), index); });
    if (it == all.end() || !std::ranges::equal(it->key(), index)) return npos;
    return static_cast<std::size_t>(it - all.begin());
}

const MibCell* MibSnapshot::cell(MibColumnId id, std::size_t row) const {
    const auto& column = cells[id];
    // A row position past the column's cells, including any position in a column that has no rows,
    // yields null.
    return row < column.size() ? &column[row] : nullptr;
}

void MibSnapshot::value(MibColumnId id, std::size_t row, MibValue& out) const {
    const MibColumn& column = mib_columns()[id];
    // The type is set before the presence check so that an absent answer still carries its
    // column's type.
    out.type = column.type;
    const MibCell* c = cell(id, row);
    if (c == nullptr || !c->present) {
        out.set_absent();
        return;
    }
    switch (column.type) {
    case MibType::Str:
        out.set_octets({reinterpret_cast<const std::uint8_t*>(arena.data() + c->value), c->len});
        break;
    case MibType::Oid: {
        // Arena offsets follow strings of any length and may not be 4-aligned, so the
        // sub-identifiers are copied out with memcpy. At most kMibCellBytes / 4 sub-identifiers
        // are copied; a cell of 70 gives 64.
        std::uint32_t ids[kMibCellBytes / sizeof(std::uint32_t)];
        std::size_t n = std::min<std::size_t>(c->len, std::size(ids));
        std::memcpy(ids, arena.data() + c->value, n * sizeof ids[0]);
        out.set_oid({ids, n});
        break;
    }
    default:
        out.set_number(c->value);
        break;
    }
}

std::string_view MibSnapshot::octets(MibColumnId id, const MibCell& c) const {
    switch (mib_columns()[id].type) {
    case MibType::Str:
        return {arena.data() + c.value, c.len};
    case MibType::Oid:
        // For an OID, len counts sub-identifiers, so its byte span is four times len.
        return {arena.data() + c.value, c.len * sizeof(std::uint32_t)};
    default:
        return {};
    }
}

void MibSnapshot::put(MibColumnId id, std::size_t row, const MibValue& v, bool fresh) {
    MibCell& c = cells[id][row];
    // The cell is reset so that an absent answer keeps no value or length from an earlier store.
    c = MibCell{};
    c.present = v.present;
    c.fresh = fresh;
    if (!v.present) return;
    switch (mib_columns()[id].type) {
    case MibType::Str:
        // The offset is taken before the append; the arena only grows, so earlier offsets stay
        // valid.
        c.value = arena.size();
        c.len = v.len;
        arena.append(v.bytes.data(), v.len);
        break;
    case MibType::Oid:
        c.value = arena.size();
        c.len = v.len;
        arena.append(v.bytes.data(), v.len * sizeof(std::uint32_t));
        break;
    default:
        c.value = v.number;
        c.len = 4;
        break;
    }
}

void MibSnapshot::carry(MibColumnId id, std::size_t row, const MibSnapshot& from,
                        std::size_t from_row) {
    MibValue v;
    from.value(id, from_row, v);
    // Carried cells are stored as not fresh, so discontinuity marking treats them as unread.
    put(id, row, v, false);
}

std::size_t MibSnapshot::cell_count() const {
    std::size_t n = 0;
    for (const auto& column : cells)
        n += static_cast<std::size_t>(std::count_if(column.begin(), column.end(),
                                                    [](const MibCell& c) { return c.present; }));
    return n;
}

std::size_t MibSnapshot::bytes() const {
    // Capacities are counted rather than sizes, so reserved but unused memory is included.
    std::size_t n = sizeof *this + arena.capacity();
    for (const auto* table : {&LHAgroupTag, &TargetTag, &SessionGroupTag, &ConnectiongroupTag})
        n += table->capacity() * sizeof(MibInstance);
    for (const auto& r : rows)
        n += r.capacity() * sizeof(MibRow);
    for (const auto& c : cells)
        n += c.capacity() * sizeof(MibCell);
    return n;
}
