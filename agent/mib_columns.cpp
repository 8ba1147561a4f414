/*
 * Builds, from mib/columns.def, what the request path calls for each column and table: an OID
 * array, a get function, an access dispatcher and do-nothing write stubs for each column, and a
 * row enumerator for each table. A second pass over the same file collects the dispatchers into a
 * table indexed by column id. Enumerators walk a cursor over a snapshot's rows and write into the
 * entry the index, row handle, snapshot pointer and row position. A get then uses that snapshot
 * pointer and row position to find its cell, so a row must be written into the entry before any of
 * its columns is read.
 */
#include "agent/mib_columns.h"

#include "mib/column_table.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// The cursor is the row's position in the table. With 3 rows, cursor 2 writes row 2 and leaves 3,
// and the next call finds 3 out of range and sets -1, which ends the walk. A negative cursor also
// gives -1.
void next_row(const MibSnapshot& snap, MibRows kind, MibEntry* mib, int* cursor) {
    std::span<const MibRow> rows = snap.rows_of(kind);
    if (*cursor < 0 || static_cast<std::size_t>(*cursor) >= rows.size()) {
        *cursor = -1;
        return;
    }
    const MibRow& row = rows[static_cast<std::size_t>(*cursor)];
    mib->index_len = row.index_len;
    std::memcpy(mib->index, row.index, row.index_len * sizeof row.index[0]);
    mib->row_handle = row.handle;
    mib->snapshot = &snap;
    mib->row = static_cast<std::size_t>(*cursor);
    ++*cursor;
}

// The cell's value as the snapshot holds it, read in place (numbers as
// numbers, no text between); a cell without a value leaves kMibNoValue.
void get_column(MibColumnId id, MibEntry* entry) {
    // Everything is cleared first, so a cell with no value leaves nothing from the cell read
    // before it.
    entry->value_len = 0;
    entry->number = 0;
    entry->value[0] = '\0';
    // An entry that no enumerator or lookup has tied to a snapshot reads as having no value.
    const MibCell* cell = entry->snapshot ? entry->snapshot->cell(id, entry->row) : nullptr;
    if (cell == nullptr || !cell->present) {
        entry->type = kMibNoValue;
        return;
    }
    const MibType type = mib_columns()[id].type;
    entry->type = static_cast<std::uint8_t>(type);
    // Every type other than string and OID is a number: the value goes in number, and value_len
    // takes the cell's stored length.
    if (type != MibType::Str && type != MibType::Oid) {
        entry->number = cell->value;
        entry->value_len = cell->len;
        return;
    }
    // As many octets as the entry holds (a string keeps room for a NUL
    // after it), or whole sub-identifiers.
    const std::string_view octets = entry->snapshot->octets(id, *cell);
    if (type == MibType::Str) {
        // A string keeps one byte for the NUL: with the 256-byte buffer, a 300-octet string keeps
        // 255 octets.
        const std::size_t n = std::min(octets.size(), sizeof entry->value - 1);
        std::memcpy(entry->value, octets.data(), n);
        entry->value[n] = '\0';
        entry->value_len = static_cast<std::uint32_t>(n);
    } else {
        // Only whole 4-byte sub-identifiers are kept: 10 octets give 2 sub-identifiers (8 octets),
        // and anything over 256 octets stops at 64.
        const std::size_t n = std::min(octets.size(), sizeof entry->value) / sizeof(std::uint32_t);
        std::memcpy(entry->value, octets.data(), n * sizeof(std::uint32_t));
        entry->value_len = static_cast<std::uint32_t>(n);
    }
}

} // namespace

// The access letter picks the write side: RO generates nothing and calls nothing, RW a _set stub,
// RC a _create stub. A SET on a read-only column therefore does nothing.
#define MIB_WRITE_FN_RO(name)
#define MIB_WRITE_FN_RW(name)                                                                      \
    void name##_set(MibEntry*) {}
#define MIB_WRITE_FN_RC(name)                                                                      \
    void name##_create(MibEntry*) {}
#define MIB_WRITE_CALL_RO(name, entry)
#define MIB_WRITE_CALL_RW(name, entry) name##_set(entry);
#define MIB_WRITE_CALL_RC(name, entry) name##_create(entry);
// Each table's enumerator is next_row over the rows kind named by the table entry in mib_tables.
#define MIB_TABLE(entry, rows)                                                                     \
    void entry##getNextInst(const MibSnapshot& snap, MibEntry* mib, int* cursor) {                 \
        next_row(snap, mib_tables::entry, mib, cursor);                                            \
    }
// A column's OID is 1.3.6.1.2.1.<mib>.1.<group>.<table>.1.<column>, twelve sub-identifiers, with
// the row index added after it. A mode other than GET or SET does nothing.
#define MIB_COLUMN(name, entry, mib, group, table, column, type, access, ...)                      \
    const std::uint32_t name##OID[12] = {1, 3, 6, 1, 2, 1, mib, 1, group, table, 1, column};       \
    void name##_get(MibEntry* e) {                                                                 \
        get_column(kMibCol_##name, e);                                                             \
    }                                                                                              \
    MIB_WRITE_FN_##access(name) void name##OID_access(MibEntry* e, int mode) {                     \
        if (mode == MIB_ACCESS_GET)                                                                \
            name##_get(e);                                                                         \
        else if (mode == MIB_ACCESS_SET) {                                                         \
            MIB_WRITE_CALL_##access(name, e)                                                       \
        }                                                                                          \
    }
#include "mib/columns.def"

namespace {

// The dispatchers come in columns.def order, which is the order MibColumnAccess indexes by id. The
// assert stops the build when their count differs from kMibColumnCount.
constexpr MibAccessFn kAccess[] = {
#define MIB_COLUMN(name, ...) name##OID_access,
#include "mib/columns.def"
};
static_assert(std::size(kAccess) == kMibColumnCount);

} // namespace

// The module OIDs sit under 1.3.6.1.2.1: 142 and 141. The authentication method identities are
// 141.1.1.1.1 to 141.1.1.1.4.
const std::uint32_t iscsiMibModuleOID[7] = {1, 3, 6, 1, 2, 1, 142};
const std::uint32_t ipsAuthMibModuleOID[7] = {1, 3, 6, 1, 2, 1, 141};
const std::uint32_t ipsAuthMethodNoneOID[11] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 1};
const std::uint32_t ipsAuthMethodSrpOID[11] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 2};
const std::uint32_t ipsAuthMethodChapOID[11] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 3};
const std::uint32_t ipsAuthMethodKerberosOID[11] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 4};

// No range check is made: id must be below kMibColumnCount.
MibAccessFn MibColumnAccess(MibColumnId id) {
    return kAccess[id];
}

// Forms 0 to 2 pick the rows kind. Any other form sets the cursor to -1, so the walk ends with no
// row.
void sendpmibLHBA(const MibSnapshot& snap, MibEntry* mib, int* cursor, int form) {
    static constexpr MibRows kForms[] = {MibRows::Instance, MibRows::InstanceNode,
                                         MibRows::InstancePortal};
    if (form < 0 || form > 2) {
        *cursor = -1;
        return;
    }
    next_row(snap, kForms[form], mib, cursor);
}

void sendpmibAuthIdentities(const MibSnapshot& snap, MibEntry* mib, int* cursor, int form) {
    static constexpr MibRows kForms[] = {MibRows::Identity, MibRows::IdentitySub,
                                         MibRows::InitiatorAuth};
    // The forms here count from 1, so form 1 reads kForms[0]; 0 or anything above 3 ends the walk.
    if (form < 1 || form > 3) {
        *cursor = -1;
        return;
    }
    next_row(snap, kForms[form - 1], mib, cursor);
}

void sendpmibSession(const MibSnapshot& snap, MibEntry* mib, int* cursor, const char* kind) {
    // Only the first five characters are compared: "Statistics" selects the statistics rows, while
    // "Session" or a null kind selects the session rows.
    bool stats = kind != nullptr && std::strncmp(kind, "Statistics", 5) == 0;
    next_row(snap, stats ? MibRows::SessionStats : MibRows::Session, mib, cursor);
}
