// Reading one cell: the generic get routine behind every served column.
#pragma once

#include "mib/column_table.h"
#include "mib/convert.h"

#include <cstdint>
#include <span>

// Reads the column's value for the row (its index and the node its cells
// read from) from the library into out: the converted property, or the
// column's fallback when any library call fails or the text does not convert.
void mib_read_cell(const MibColumn& column, std::span<const std::uint32_t> index,
                   std::uint32_t handle, MibValue& out);

// Where the TimeStamp columns take the time from (centiseconds); the agent
// hands in its own uptime. Without one the time since the layer started.
void mib_set_uptime_source(std::uint32_t (*uptime)());
