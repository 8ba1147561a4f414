// Finding the served cell of a request in a snapshot, as a MIB entry.
#pragma once

#include "agent/mib_entry.h"
#include "mib/snapshot.h"

#include <cstddef>

// The entry the last lookup found.
extern MibEntry* pMib;

// Lookups in a snapshot; the request OID is in the agent library's own
// sub-identifier width. Exact: the cell equal to the request. Next: the first
// cell greater than the request. Each fills pMib (OID, index, row, type and
// access callback; the value comes from the access callback) and returns it,
// or null when there is none.
MibEntry* FindMibEntryExact(const MibSnapshot& snap, const oid* name, std::size_t len);
MibEntry* FindMibEntryNext(const MibSnapshot& snap, const oid* name, std::size_t len);

// How many cells the snapshot serves.
std::size_t MibEntryCount(const MibSnapshot& snap);
