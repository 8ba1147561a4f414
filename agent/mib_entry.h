// The MIB entry: one served cell (column x row) as the request path hands it
// to the agent library.
//
// The cells themselves live in the snapshot (mib/snapshot.h), in OID order by
// construction (columns in OID order, each column's rows in index order), and
// the list of entries is a view of it (agent/mib_find.h): a lookup finds the
// cell in the snapshot and fills one process-wide entry (pMib) with it, so
// memory grows with the rows a host has, not with a fixed record per cell.
#pragma once

#include "mib/snapshot.h"

#include <cstddef>
#include <cstdint>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/types.h>

inline constexpr int kMibOidMax = 128;
inline constexpr int kMibIndexMax = 8;
inline constexpr int kMibValueBytes = 256;

struct MibEntry;
using MibAccessFn = void (*)(MibEntry* entry, int mode);

enum MibAccessMode { MIB_ACCESS_GET = 0, MIB_ACCESS_SET = 1 };

// The type a get function leaves when the cell has no value (the session
// behind it is gone): GET answers no such instance, GETNEXT moves on.
inline constexpr std::uint8_t kMibNoValue = 0x05; // ASN_NULL, never a column's type

struct MibEntry {
    std::uint32_t oid[kMibOidMax];
    std::int32_t oid_len;
    char value[kMibValueBytes]; // octets, or sub-identifiers as 32-bit words
    std::uint32_t value_len;    // octets, sub-identifiers, or 4 for numbers
    std::uint64_t number;       // the value of a number column
    std::uint8_t type;
    std::int32_t access; // 1 read-only, 2 the column has a set or create function
    std::uint32_t index_len;
    std::uint32_t index[kMibIndexMax];
    MibAccessFn access_fn;
    std::uint32_t row_handle; // library tag the row was read from
    // Where the cell lives: the snapshot the request is answered from and
    // the row's position among its table's rows.
    const MibSnapshot* snapshot;
    std::size_t row;
};
