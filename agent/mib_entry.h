// The MIB entry list: one entry per served cell (column x row), kept in
// strictly increasing OID order.
//
// The order comes from how the list is built: columns are created in OID
// order and each column's rows in index order, and entries are only ever
// appended at the tail. Lookups lean on that invariant: beside the doubly
// linked list there is an array of the same entries in the same order, so
// GET and GETNEXT are binary searches instead of a walk over every cell.
#pragma once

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

// The type a get function leaves when the cell has no value right now (the
// session behind it is gone): GET answers no such instance, GETNEXT moves on
// to the next cell.
inline constexpr std::uint8_t kMibNoValue = 0x05; // ASN_NULL, never a column's type

struct MibEntry {
    std::uint32_t oid[kMibOidMax];
    std::int32_t oid_len;
    char value[kMibValueBytes];
    std::uint32_t value_len;
    std::uint8_t type;
    std::int32_t access; // 1 read-only, 2 the column has a set or create function
    std::uint32_t index_len;
    std::uint32_t index[kMibIndexMax];
    MibAccessFn access_fn;
    std::uint32_t row_handle; // library tag the get function reads from
    MibEntry* prev;
    MibEntry* next;
};

extern MibEntry* pFirstMib;
extern MibEntry* pLastMib;
extern MibEntry* pMib;

// Allocates a zeroed entry owned by nobody until it is inserted.
MibEntry* AllocMibEntry();
// Frees an entry that was never inserted.
void FreeMibEntry(MibEntry* entry);

// Links entry directly behind after (every builder passes the tail, so this
// is an append). With an empty list the entry becomes head and tail. A null
// entry is ignored.
void InsertMibEntry(MibEntry* entry, MibEntry* after);

// Frees every entry and empties the list (head, tail and cursor included, so
// nothing can reach a freed entry afterwards).
void releaseAllMIBEntries();

std::size_t MibEntryCount();

// Lookups over the sorted list. The request OID is in the agent library's own
// sub-identifier width. Exact: the entry equal to the request. Next: the first
// entry greater than the request. Null when none.
MibEntry* FindMibEntryExact(const oid* name, std::size_t len);
MibEntry* FindMibEntryNext(const oid* name, std::size_t len);

// Lexicographic comparison of an entry's OID with a request OID; a proper
// prefix sorts first (the agent library's order).
int CompareEntryOid(const MibEntry& entry, const oid* name, std::size_t len);
