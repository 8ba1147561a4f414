/*
 * Keeps one FailureWatch for each instance of the snapshot, matched from one snapshot to the next
 * by serial, and turns counter changes into RFC 4544 notifications. watch_instances rebuilds the
 * list from a snapshot, and each round then walks that list. For each instance a round reads the
 * counters from the snapshot's cells into the New set and compares them with Old. On a change it
 * fills the shared NewSsnTrapData or LoginTrapData array and hands it to the installed sender. The
 * watch list, the sender and both varbind arrays are file-wide state, so a fill must be sent
 * before the next fill of the same kind.
 */
#include "agent/failure_watch.h"

#include "mib/column_table.h"
#include "mib/convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

// Each ObtainSsnFailuresVarBinds or ObtainLoginFailuresVarBinds call overwrites these, and the
// matching send reads them; after a failed fill, the failing slot and every later one stay zeroed.
TrapVarBind NewSsnTrapData[kSsnTrapVarBinds];
TrapVarBind LoginTrapData[kLoginTrapVarBinds];

namespace {

// Kept in snapshot order; each entry carries its baselines and primed flags from one poll to the
// next.
std::vector<FailureWatch> watches;
// Null until set_trap_sender runs; until then every send reports failure, so no baseline moves.
TrapSender sender = nullptr;

constexpr std::uint32_t kNodeIndex = 1; // the one iSCSI node of an instance

// The notifications' objects, in their order; each is the column a GET of
// the same object answers from.
constexpr MibColumnId kSsnTrapColumns[kSsnTrapVarBinds] = {kMibCol_iscsiInstSsnFailures,
                                                           kMibCol_iscsiInstLastSsnFailureType,
                                                           kMibCol_iscsiInstLastSsnRmtNodeName};
constexpr MibColumnId kLoginTrapColumns[kLoginTrapVarBinds] = {
    kMibCol_iscsiIntrLoginFailures, kMibCol_iscsiIntrLastFailureType,
    kMibCol_iscsiIntrLastTgtFailureName, kMibCol_iscsiIntrLastTgtFailureAddrType,
    kMibCol_iscsiIntrLastTgtFailureAddr};

// The instance's row among the snapshot's rows of that kind, or npos.
std::size_t row_of(const MibSnapshot& snap, const FailureWatch& w, MibRows kind) {
    // Instance rows are keyed by the instance alone and the other kinds by instance and node:
    // instance 2 gives {2} or {2, 1}.
    if (kind == MibRows::Instance) {
        const std::uint32_t index[] = {w.instance};
        return snap.find_row(kind, index);
    }
    const std::uint32_t index[] = {w.instance, kNodeIndex};
    return snap.find_row(kind, index);
}

template <std::size_t N>
int obtain(const MibSnapshot& snap, const FailureWatch& w, const MibColumnId (&columns)[N],
           std::array<std::uint32_t, N>& out) {
    if (w.stats == 0) return 1; // no statistics group: no counters at all
    for (std::size_t i = 0; i < N; ++i) {
        const MibColumnId id = columns[i];
        // Each column names its own row kind, and row_of picks the instance's row of that kind; a
        // missing cell stops the read there, with Old left untouched.
        const MibCell* cell = snap.cell(id, row_of(snap, w, mib_columns()[id].rows));
        if (cell == nullptr || !cell->present) return 1;
        out[i] = static_cast<std::uint32_t>(cell->value); // as the Counter32 answers it
    }
    return 0;
}

// One varbind: the column's cell of the instance's row, as a GET of the same
// object answers it from the same snapshot.
bool fill_varbind(const MibSnapshot& snap, const FailureWatch& w, MibColumnId id,
                  std::span<const std::uint32_t> index, TrapVarBind& vb) {
    const MibColumn& column = mib_columns()[id];
    const std::size_t row = snap.find_row(column.rows, index);
    const MibCell* cell = snap.cell(id, row);
    // A detail the build could not read would be a made-up value.
    if (cell == nullptr || !cell->present || !cell->fresh || w.stats == 0) return false;
    MibValue value;
    snap.value(id, row, value);
    // Zeroed first, so the unused OID slots and the tail of the value text are zero.
    std::memset(&vb, 0, sizeof vb);
    std::copy(std::begin(column.oid), std::end(column.oid), vb.oid);
    // The instance suffix follows the column's OID: a login varbind of instance 2 ends in the
    // column's OID, then 2.1.
    std::copy(index.begin(), index.end(), vb.oid + kMibOidColumnLength);
    vb.oid_len = static_cast<std::uint32_t>(kMibOidColumnLength + index.size());
    if (column.type == MibType::Str || column.type == MibType::Oid)
        std::memcpy(vb.value, value.bytes.data(), sizeof vb.value);
    else // a notification's number travels as its decimal text
        std::snprintf(vb.value, sizeof vb.value, "%llu",
                      static_cast<unsigned long long>(value.number));
    vb.value_len = value.len;
    vb.type = static_cast<std::uint32_t>(value.type);
    return true;
}

template <std::size_t N>
int obtain_varbinds(const MibSnapshot& snap, const FailureWatch& w, const MibColumnId (&columns)[N],
                    std::span<const std::uint32_t> index, TrapVarBind (&out)[N]) {
    // Cleared before filling, so a set stopped by an unread detail leaves that varbind and every
    // later one all zero.
    std::memset(out, 0, sizeof out);
    for (std::size_t i = 0; i < N; ++i)
        if (!fill_varbind(snap, w, columns[i], index, out[i])) return 1;
    return 0;
}

bool send(std::span<const std::uint32_t> notification, std::span<const TrapVarBind> varbinds,
          std::uint32_t kind) {
    // False when no sender is installed, or when the sender says the master did not take it.
    return sender != nullptr && sender({notification, varbinds, kind});
}

} // namespace

void set_trap_sender(TrapSender s) {
    sender = s;
}

// Builds the new list in the snapshot's order and carries over the counters and primed flags of an
// entry with the same serial, while instance and stats are refreshed from the snapshot; an entry
// whose serial is gone is dropped with its baselines.
void watch_instances(const MibSnapshot& snap) {
    std::vector<FailureWatch> next;
    next.reserve(snap.LHAgroupTag.size());
    for (const MibInstance& l : snap.LHAgroupTag) {
        auto known = std::find_if(watches.begin(), watches.end(),
                                  [&](const FailureWatch& w) { return w.serial == l.serial; });
        // A serial not seen before starts unprimed, so its first reading becomes its baseline
        // rather than news.
        FailureWatch w = known != watches.end() ? *known : FailureWatch{};
        w.serial = l.serial;
        w.instance = l.instance;
        w.stats = l.stats;
        next.push_back(w);
    }
    watches = std::move(next);
}

std::span<FailureWatch> failure_watches() {
    return watches;
}

void reset_failure_watches() {
    watches.clear();
}

int ObtainSsnFailureValues(FailureWatch& w, const MibSnapshot& snap) {
    return obtain(snap, w, kSsnCounterColumns, w.NewSsnfailurecounters);
}

int ObtainLoginFailureValues(FailureWatch& w, const MibSnapshot& snap) {
    return obtain(snap, w, kLoginCounterColumns, w.NewLoginfailurecounters);
}

// The whole arrays are compared: Old {0,0,0,5} against New {0,1,0,6} differs, as does any single
// counter that moved.
int compare_session_failure_counters(const FailureWatch& w) {
    return w.NewSsnfailurecounters != w.OldSsnfailurecounters ? 1 : 0;
}

int compare_login_failure_counters(const FailureWatch& w) {
    return w.NewLoginfailurecounters != w.OldLoginfailurecounters ? 1 : 0;
}

void copy_new_old(FailureWatch& w, FailureKind kind) {
    if (kind == FailureKind::Session) {
        w.OldSsnfailurecounters = w.NewSsnfailurecounters;
        w.ssn_primed = true;
    } else {
        w.OldLoginfailurecounters = w.NewLoginfailurecounters;
        w.login_primed = true;
    }
}

int ObtainSsnFailuresVarBinds(const FailureWatch& w, const MibSnapshot& snap) {
    const std::uint32_t index[] = {w.instance};
    return obtain_varbinds(snap, w, kSsnTrapColumns, index, NewSsnTrapData);
}

int ObtainLoginFailuresVarBinds(const FailureWatch& w, const MibSnapshot& snap) {
    const std::uint32_t index[] = {w.instance, kNodeIndex};
    return obtain_varbinds(snap, w, kLoginTrapColumns, index, LoginTrapData);
}

bool sendLastSsnFailureTrap() {
    return send(kIscsiInstSessionFailureOid, NewSsnTrapData, kSsnTrapKind);
}

bool sendiscsiIntrLoginFailureTrap() {
    return send(kIscsiIntrLoginFailureOid, LoginTrapData, kLoginTrapKind);
}

// A return of 1 covers every path without a send: a counter with no value, a first reading taken
// as the baseline, no change, or a fill or send that failed.
int OldSsnFailures(FailureWatch& w, const MibSnapshot& snap) {
    if (ObtainSsnFailureValues(w, snap) != 0) return 1;
    if (!w.ssn_primed) {
        copy_new_old(w, FailureKind::Session);
        return 1;
    }
    if (compare_session_failure_counters(w) == 0) return 1;
    // On a failed fill or send the baseline stays put, so the same change is compared again and
    // reported by a later poll.
    if (ObtainSsnFailuresVarBinds(w, snap) != 0 || !sendLastSsnFailureTrap()) return 1;
    copy_new_old(w, FailureKind::Session);
    return 0;
}

int OldLoginFailures(FailureWatch& w, const MibSnapshot& snap) {
    if (ObtainLoginFailureValues(w, snap) != 0) return 1;
    if (!w.login_primed) {
        copy_new_old(w, FailureKind::Login);
        return 1;
    }
    if (compare_login_failure_counters(w) == 0) return 1;
    if (ObtainLoginFailuresVarBinds(w, snap) != 0 || !sendiscsiIntrLoginFailureTrap()) return 1;
    copy_new_old(w, FailureKind::Login);
    return 0;
}

// Only instances whose reading succeeds are primed; the others stay unprimed until their first
// successful OldSsnFailures or OldLoginFailures step.
void prime_failure_watches(const MibSnapshot& snap) {
    for (FailureWatch& w : watches) {
        if (!w.ssn_primed && ObtainSsnFailureValues(w, snap) == 0)
            copy_new_old(w, FailureKind::Session);
        if (!w.login_primed && ObtainLoginFailureValues(w, snap) == 0)
            copy_new_old(w, FailureKind::Login);
    }
}

// Counts the instances that sent a notification; an instance with nothing new adds 0.
unsigned watch_session_round(const MibSnapshot& snap) {
    unsigned sent = 0;
    for (FailureWatch& w : watches)
        sent += OldSsnFailures(w, snap) == 0 ? 1 : 0;
    return sent;
}

unsigned watch_login_round(const MibSnapshot& snap) {
    unsigned sent = 0;
    for (FailureWatch& w : watches)
        sent += OldLoginFailures(w, snap) == 0 ? 1 : 0;
    return sent;
}
