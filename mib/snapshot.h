// The agent's picture of the library's iSCSI instances: the enabled logical
// HBAs, their targets, sessions and connections, each with its MIB index.
//
// Indexes belong to the object, not to its position: each logical HBA, target,
// session and connection gets its index when it is first seen (in enumeration
// order, so a first build numbers them 1, 2, ... as they come) and keeps it
// while it lives; an index is never given again while the agent runs. An
// object is known by its library serial, never by its tag alone: tags are
// reused, so a new session in an old session's tag is a new row.
#pragma once

#include "mib/column_table.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::size_t kMibInstanceRoom = 1024;

struct MibInstance {
    // The five fields of the instance tables.
    std::uint32_t instance; // iSCSI instance index of the owning logical HBA
    std::uint32_t number;   // target: its library instance number; others: node index 1
    std::uint32_t index;    // target: identity index; session, connection: session index
    std::uint32_t sub;      // connection: connection index within its session
    std::uint32_t handle;   // the node's tag
    // What the rows need besides: the node rows are read from, the owner's
    // identity, how many rows hang below, whether CHAP authenticates.
    std::uint32_t stats;    // logical HBA: "iSCSIStatistics"; session: "iSCSISessionStatistics"
    std::uint32_t identity; // session: its target's identity index
    std::uint32_t count;    // logical HBA: its sessions; session: its connections
    bool chap;              // target: authenticated with CHAP
    std::uint64_t serial;   // the node's library serial (its identity)
};

extern MibInstance LHAgroupTag[kMibInstanceRoom];
extern MibInstance TargetTag[kMibInstanceRoom];
extern MibInstance SessionGroupTag[kMibInstanceRoom];
extern MibInstance ConnectiongroupTag[kMibInstanceRoom];
extern std::uint32_t totalLHBAinstcount;
extern std::uint32_t totaltargetinstcount;
extern std::uint32_t totalSessionInstantcount;
extern std::uint32_t totalConnectionInstcount;

// One row of a table: its index and the node its cells read from.
struct MibRow {
    std::uint32_t index_len = 0;
    std::uint32_t index[4] = {};
    std::uint32_t handle = 0;
};

// Opens the library (once per process) and takes the first snapshot. 1 when
// the library could not be opened.
unsigned REREDIInitialize();
// Walks the hierarchy into the instance tables.
void ObtainZOTAInstances();
// Brings the snapshot up to date: walks the hierarchy again only when the
// library's structure changed since the last walk (or force is set). True
// when the rows changed, i.e. the entry list must be built again.
bool mib_snapshot_update(bool force);
// How many instances the last walk found that did not fit their table (the
// tables hold kMibInstanceRoom each; those past it get no rows).
struct MibDropped {
    std::uint32_t lhba = 0, targets = 0, sessions = 0, connections = 0;
    bool any() const { return lhba + targets + sessions + connections != 0; }
    bool operator==(const MibDropped&) const = default;
};
MibDropped mib_snapshot_dropped();
// The snapshot as rows of a table kind, in index order.
std::span<const MibRow> mib_rows(MibRows kind);

// Lookups by index for the cells that answer with row facts.
const MibInstance* mib_find_lhba(std::uint32_t instance);
const MibInstance* mib_find_session(std::uint32_t session_index);

// Asks the library to refresh every target's sessions from the firmware, so
// that sessions made or ended elsewhere show; the next update walks again.
void mib_refresh_targets();

// Forgets everything, the open library included (the tests' fresh start,
// after their ZOTA_exit); indexes start again at 1.
void mib_snapshot_reset();
