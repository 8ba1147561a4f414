/*
 * Builds the column table at compile time from columns.def. MIB_TABLE expands to nothing here, and
 * each MIB_COLUMN becomes one MibColumn initializer. Its OID is 1.3.6.1.2.1, then the MIB number,
 * 1, the group, the table, 1 for the entry, and the column. The array order is the file's order,
 * which the MibColumnId enumerators also follow.
 */
#include "mib/column_table.h"

namespace {

// Lets columns.def give a null fallback, which the header reads as no such instance.
#define NOINST nullptr

constexpr MibColumn kColumns[] = {
#define MIB_TABLE(entry, rows_kind)
#define MIB_COLUMN(name, entry, mib, group, table, column, type, access, path, property, conv,     \
                   low, high, fallback)                                                            \
    {#name,                                                                                        \
     {1, 3, 6, 1, 2, 1, mib, 1, group, table, 1, column},                                          \
     MibType::type,                                                                                \
     MibAccess::access,                                                                            \
     mib_tables::entry,                                                                            \
     path,                                                                                         \
     property,                                                                                     \
     MibConv::conv,                                                                                \
     low,                                                                                          \
     high,                                                                                         \
     fallback},
#include "mib/columns.def"
};

// The array and MibColumnId expand the same columns.def, and equal sizes keep
// mib_columns()[kMibCol_x] the row of column x.
static_assert(std::size(kColumns) == kMibColumnCount);

} // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const MibColumn> mib_columns() {
    return kColumns;
}
