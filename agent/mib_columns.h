// The served columns as the agent's entry list sees them: for every column
// its OID array, its builder (<name>OID_init), its access dispatcher
// (<name>OID_access), its get function (<name>_get) and, for a read-write
// column, a _set (or for a row-status column a _create) that does nothing;
// for every table its row enumerator (<Entry>getNextInst). All of them are
// generated from mib/columns.def.
#pragma once

#include "agent/mib_entry.h"
#include "agent/mib_modules.h"

#include <cstdint>

#define MIB_WRITE_FN_RO(name)
#define MIB_WRITE_FN_RW(name) void name##_set(MibEntry* entry);
#define MIB_WRITE_FN_RC(name) void name##_create(MibEntry* entry);
#define MIB_TABLE(entry, rows) void entry##getNextInst(MibEntry* mib, int* cursor);
#define MIB_COLUMN(name, entry, mib, group, table, column, type, access, ...)                      \
    extern const std::uint32_t name##OID[12];                                                      \
    void name##OID_init();                                                                         \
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

// The row enumerators of the snapshot, by form: logical HBA rows (form 0: one
// index, 1: instance and node, 2: instance, node and 0), target rows (form 1:
// instance and identity, 2: with name/address/credential index 1, 3: the
// initiator authorization form), session rows ("Session" or "Statistics").
void sendpmibLHBA(MibEntry* mib, int* cursor, int form);
void sendpmibAuthIdentities(MibEntry* mib, int* cursor, int form);
void sendpmibSession(MibEntry* mib, int* cursor, const char* kind);

// Brings the rows up to date before a request; 1 when the list was rebuilt.
int UpdateMIBS();
// Throws the entry list away and builds it again; returns 1.
int RebuildMibs();
// Frees every entry; head and tail become none.
void DestroyMib();

// The iSCSI and IPS-AUTH modules, ready for SetMibModules.
const MibModules& RavadeMibModules();

// How often the targets' sessions are refreshed from the firmware, seconds
// (RAVADE_REFRESH_INTERVAL, default 30; 0 turns the periodic refresh off).
unsigned RefreshIntervalSeconds();
// How long one fetch of a group serves the agent's reads of that group's
// other properties, milliseconds (RAVADE_COHERENCE_MS, default 1000; 0 reads
// the adapter for every cell).
unsigned CoherenceWindowMilliseconds();
// Refreshes the targets now and makes the next request walk the hierarchy.
void RefreshTargetsNow();
