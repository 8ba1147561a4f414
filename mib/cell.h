// Reading one cell: the generic get routine behind every served column.
#pragma once

#include "mib/column_table.h"
#include "mib/convert.h"

struct MibSnapshot;
struct MibRow;

// Reads the column's value for the row of the snapshot being built (its
// index, the node its cells read from, and the row facts the snapshot's
// instance tables hold) from the library into out: the converted property,
// or the column's fallback when a library call fails or the text does not
// convert. False when the fallback answered for want of a value.
bool mib_read_cell(const MibColumn& column, const MibSnapshot& snap, const MibRow& row,
                   MibValue& out);
