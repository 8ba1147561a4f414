#include "agent/mib_columns.h"

#include "agent/agent_settings.h"
#include "agent/debug_trace.h"
#include "mib/cell.h"
#include "mib/column_table.h"
#include "mib/snapshot.h"
#include "zota/core/zota.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

bool refresh_due = false;

// One row per call: writes the row numbered by the cursor into the entry and
// advances the cursor, or sets it to -1 when no row is left.
void next_row(MibRows kind, MibEntry* mib, int* cursor) {
    std::span<const MibRow> rows = mib_rows(kind);
    if (*cursor < 0 || static_cast<std::size_t>(*cursor) >= rows.size()) {
        *cursor = -1;
        return;
    }
    const MibRow& row = rows[static_cast<std::size_t>(*cursor)];
    mib->index_len = row.index_len;
    std::memcpy(mib->index, row.index, row.index_len * sizeof row.index[0]);
    mib->row_handle = row.handle;
    ++*cursor;
}

// Appends one entry per row of the column (every row the snapshot holds).
void build_column(MibColumnId id, void (*enumerate)(MibEntry*, int*), MibAccessFn access) {
    const MibColumn& column = mib_columns()[id];
    if (column.conv == MibConv::NoRows) return;
    for (int cursor = 0;;) {
        MibEntry* entry = AllocMibEntry();
        entry->access_fn = access;
        std::memcpy(entry->oid, column.oid, sizeof column.oid);
        enumerate(entry, &cursor);
        if (cursor == -1) {
            FreeMibEntry(entry);
            return;
        }
        std::memcpy(entry->oid + kMibOidColumnLength, entry->index,
                    entry->index_len * sizeof entry->index[0]);
        entry->oid_len = static_cast<std::int32_t>(kMibOidColumnLength + entry->index_len);
        entry->access = column.access == MibAccess::RO ? 1 : 2;
        entry->type = static_cast<std::uint8_t>(column.type);
        InsertMibEntry(entry, pLastMib);
    }
}

void get_column(MibColumnId id, MibEntry* entry) {
    MibValue value;
    mib_read_cell(mib_columns()[id], {entry->index, entry->index_len}, entry->row_handle, value);
    std::memset(entry->value, 0, sizeof entry->value);
    if (!value.present) {
        entry->type = kMibNoValue;
        entry->value_len = 0;
        return;
    }
    entry->type = static_cast<std::uint8_t>(value.type);
    std::memcpy(entry->value, value.bytes.data(), sizeof entry->value);
    entry->value_len = value.len;
}

void build_all_columns() {
#define MIB_COLUMN(name, ...) name##OID_init();
#include "mib/columns.def"
}

void update_modules() {
    UpdateMIBS();
}

unsigned initialize_modules() {
    static bool first = true;
    unsigned status = REREDIInitialize();
    if (status == 0 && first) {
        // A walk reads every column of a row from one fetch of its group.
        ZOTA_set_read_coherence(CoherenceWindowMilliseconds());
        // Sessions made or ended since the library was opened show at once.
        first = false;
        RefreshTargetsNow();
        ObtainZOTAInstances();
        refresh_due = false;
    }
    return status;
}

const MibModules kModules = {initialize_modules, build_all_columns, update_modules, nullptr};

} // namespace

#define MIB_WRITE_FN_RO(name)
#define MIB_WRITE_FN_RW(name)                                                                      \
    void name##_set(MibEntry*) {}
#define MIB_WRITE_FN_RC(name)                                                                      \
    void name##_create(MibEntry*) {}
#define MIB_WRITE_CALL_RO(name, entry)
#define MIB_WRITE_CALL_RW(name, entry) name##_set(entry);
#define MIB_WRITE_CALL_RC(name, entry) name##_create(entry);
#define MIB_TABLE(entry, rows)                                                                     \
    void entry##getNextInst(MibEntry* mib, int* cursor) {                                          \
        next_row(mib_tables::entry, mib, cursor);                                                  \
    }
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
    }                                                                                              \
    void name##OID_init() {                                                                        \
        build_column(kMibCol_##name, entry##getNextInst, name##OID_access);                        \
    }
#include "mib/columns.def"

const std::uint32_t iscsiMibModuleOID[7] = {1, 3, 6, 1, 2, 1, 142};
const std::uint32_t ipsAuthMibModuleOID[7] = {1, 3, 6, 1, 2, 1, 141};
const std::uint32_t ipsAuthMethodNoneOID[11] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 1};
const std::uint32_t ipsAuthMethodSrpOID[11] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 2};
const std::uint32_t ipsAuthMethodChapOID[11] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 3};
const std::uint32_t ipsAuthMethodKerberosOID[11] = {1, 3, 6, 1, 2, 1, 141, 1, 1, 1, 4};

void sendpmibLHBA(MibEntry* mib, int* cursor, int form) {
    static constexpr MibRows kForms[] = {MibRows::Instance, MibRows::InstanceNode,
                                         MibRows::InstancePortal};
    if (form < 0 || form > 2) {
        *cursor = -1;
        return;
    }
    next_row(kForms[form], mib, cursor);
}

void sendpmibAuthIdentities(MibEntry* mib, int* cursor, int form) {
    static constexpr MibRows kForms[] = {MibRows::Identity, MibRows::IdentitySub,
                                         MibRows::InitiatorAuth};
    if (form < 1 || form > 3) {
        *cursor = -1;
        return;
    }
    next_row(kForms[form - 1], mib, cursor);
}

void sendpmibSession(MibEntry* mib, int* cursor, const char* kind) {
    bool stats = kind != nullptr && std::strncmp(kind, "Statistics", 5) == 0;
    next_row(stats ? MibRows::SessionStats : MibRows::Session, mib, cursor);
}

void DestroyMib() {
    releaseAllMIBEntries();
}

int RebuildMibs() {
    DestroyMib();
    init_mib_modules();
    return 1;
}

// Says once per change that instances did not fit their tables: their rows
// are missing from every walk, and the operator should know why.
void report_dropped() {
    static MibDropped last;
    const MibDropped now = mib_snapshot_dropped();
    if (now == last) return;
    last = now;
    if (!now.any()) return;
    std::snprintf(debugtext, sizeof debugtext,
                  "UpdateMIBS: more instances than the MIB tables hold (%zu each); left out: %u "
                  "logical HBAs, %u targets, %u sessions, %u connections\n",
                  kMibInstanceRoom, now.lhba, now.targets, now.sessions, now.connections);
    dbgprintf(debugtext);
}

int UpdateMIBS() {
    bool force = refresh_due;
    refresh_due = false;
    const bool changed = mib_snapshot_update(force);
    report_dropped();
    return changed ? RebuildMibs() : 0;
}

const MibModules& RavadeMibModules() {
    return kModules;
}

unsigned RefreshIntervalSeconds() {
    return agent_setting("RAVADE_REFRESH_INTERVAL", 30, 0, 86400);
}

unsigned CoherenceWindowMilliseconds() {
    return agent_setting("RAVADE_COHERENCE_MS", 1000, 0, 60000);
}

void RefreshTargetsNow() {
    mib_refresh_targets();
    refresh_due = true;
}
