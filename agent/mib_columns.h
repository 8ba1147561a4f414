// The served columns as the agent's request path sees them: for every column
// its OID array, its access dispatcher (<name>OID_access), its get function
// (<name>_get, which reads the cell from the snapshot the request is answered
// from) and, for a read-write column, a _set (or for a row-status column a
// _create) that does nothing; for every table its row enumerator
// (<Entry>getNextInst) over the served snapshot's rows. All of them are
// generated from mib/columns.def.
#pragma once

#include "agent/mib_entry.h"

#include <cstdint>

#define MIB_WRITE_FN_RO(name)
#define MIB_WRITE_FN_RW(name) void name##_set(MibEntry* entry);
#define MIB_WRITE_FN_RC(name) void name##_create(MibEntry* entry);
#define MIB_TABLE(entry, rows)                                                                     \
    void entry##getNextInst(const MibSnapshot& snap, MibEntry* mib, int* cursor);
#define MIB_COLUMN(name, entry, mib, group, table, column, type, access, ...)                      \
    extern const std::uint32_t name##OID[12];                                                      \
    void name##OID_access(MibEntry* entry, int mode);                                              \
    void name##_get(MibEntry* entry);                                                              \
    MIB_WRITE_FN_##access(name)
#include "mib/columns.def"
#undef MIB_WRITE_FN_RO
#undef MIB_WRITE_FN_RW
#undef MIB_WRITE_FN_RC

extern const std::uint32_t iscsiMibModuleOID[7];
extern const std::uint32_t ipsAuthMibModuleOID[7];
extern const std::uint32_t ipsAuthMethodNoneOID[11];
extern const std::uint32_t ipsAuthMethodSrpOID[11];
extern const std::uint32_t ipsAuthMethodChapOID[11];
extern const std::uint32_t ipsAuthMethodKerberosOID[11];

// The access dispatcher of a column.
MibAccessFn MibColumnAccess(MibColumnId id);

// The row enumerators, by form: logical HBA rows (form 0: one index, 1:
// instance and node, 2: instance, node and 0), target rows (form 1: instance
// and identity, 2: with name/address/credential index 1, 3: the initiator
// authorization form), session rows ("Session" or "Statistics"). One row per
// call: the row numbered by the cursor is written into the entry and the
// cursor advanced, or the cursor set to -1 when no row is left.
void sendpmibLHBA(const MibSnapshot& snap, MibEntry* mib, int* cursor, int form);
void sendpmibAuthIdentities(const MibSnapshot& snap, MibEntry* mib, int* cursor, int form);
void sendpmibSession(const MibSnapshot& snap, MibEntry* mib, int* cursor, const char* kind);
