#include "mib/snapshot_builder.h"

#include "mib/cell.h"
#include "mib/tree_reads.h"
#include "zota/core/zota.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace {

using mibtree::child_group;
using mibtree::instance_nodes;
using mibtree::read_property;

constexpr std::uint32_t kNodeIndex = 1; // the one iSCSI node of an instance

bool library_open = false;

// Whether the library marks the port as not read (its identity or attributes
// could not be read): what lies below it is unknown, not gone.
bool port_unread(std::uint32_t phba) {
    std::uint32_t tag = 0;
    char value[ZOTA_VALUE_BYTES] = {};
    return ZOTA_get_node_tag(phba, "PortNumber", &tag, ZOTA_KIND_PROPERTY) == 0 &&
           ZOTA_get_property_val(phba, tag, value, sizeof value) == ZOTA_NOT_READ;
}

// Only a leading F or f disables: "True", "1" or an empty text enable.
bool lhba_enabled(std::uint32_t lhba) {
    std::string value;
    return read_property(lhba, "Enabled", value) &&
           (value.empty() || (value[0] != 'F' && value[0] != 'f'));
}

bool target_uses_chap(std::uint32_t target) {
    std::uint32_t options = 0, auth = 0;
    std::string method, level;
    if (!child_group(target, "TargetLoginOptions", options) ||
        !child_group(options, "Authentication", auth))
        return false;
    // The method is kept in the library and follows the target's saved
    // options, which a read of any other of them reloads: so a change
    // another process saved shows here too.
    read_property(auth, "CHAPParam", level);
    if (!read_property(auth, "AuthenticationMethod", method)) return false;
    return !method.empty() && method.rfind("None", 0) != 0;
}

// The texts of the named properties ({group, property}, group "" for the
// node itself), each followed by a '|'; empty when any cannot be read.
std::string identity_of(std::uint32_t node,
                        std::initializer_list<std::pair<const char*, const char*>> parts) {
    std::string identity, text;
    for (const auto& [group, property] : parts) {
        std::uint32_t from = node;
        if (*group != '\0' && !child_group(node, group, from)) return {};
        if (!read_property(from, property, text)) return {};
        identity += text;
        identity += '|';
    }
    return identity;
}

MibRow row_of(std::initializer_list<std::uint32_t> index, std::uint32_t handle) {
    MibRow r;
    r.index_len = static_cast<std::uint32_t>(index.size());
    std::copy(index.begin(), index.end(), r.index);
    r.handle = handle;
    return r;
}

void build_rows(MibSnapshot& s) {
    auto rows = [&](MibRows kind) -> std::vector<MibRow>& {
        return s.rows[static_cast<std::size_t>(kind)];
    };
    for (const MibInstance& l : s.LHAgroupTag) {
        rows(MibRows::Instance).push_back(row_of({l.instance}, l.stats));
        rows(MibRows::InstanceNode).push_back(row_of({l.instance, kNodeIndex}, l.stats));
        rows(MibRows::InstancePortal).push_back(row_of({l.instance, kNodeIndex, 0}, l.stats));
    }
    for (const MibInstance& t : s.TargetTag) {
        rows(MibRows::Identity).push_back(row_of({t.instance, t.index}, t.handle));
        rows(MibRows::IdentitySub).push_back(row_of({t.instance, t.index, 1}, t.handle));
        if (t.chap)
            rows(MibRows::ChapCredential).push_back(row_of({t.instance, t.index, 1}, t.handle));
        // (instance, 1, identity) orders as (instance, identity) while the
        // node index is the constant 1.
        rows(MibRows::InitiatorAuth).push_back(row_of({t.instance, kNodeIndex, t.index}, t.handle));
    }
    for (const MibInstance& n : s.SessionGroupTag) {
        rows(MibRows::Session).push_back(row_of({n.instance, kNodeIndex, n.index}, n.handle));
        rows(MibRows::SessionStats).push_back(row_of({n.instance, kNodeIndex, n.index}, n.stats));
    }
    for (const MibInstance& c : s.ConnectiongroupTag)
        rows(MibRows::Connection)
            .push_back(row_of({c.instance, kNodeIndex, c.index, c.sub}, c.handle));
}

// Each discontinuity column and the counters it vouches for. Their rows
// line up: a logical HBA's instance and node rows, a session's attribute and
// statistics rows. The counters that only carry the low 32 bits of another
// (iscsiSsnLC...) wrap in normal use and are no sign of a reset.
struct DiscontinuityRule {
    MibColumnId column;
    std::span<const MibColumnId> counters;
};
constexpr MibColumnId kInstanceCounters[] = {
    kMibCol_iscsiInstSsnFailures, kMibCol_iscsiInstSsnDigestErrors,
    kMibCol_iscsiInstSsnCxnTimeoutErrors, kMibCol_iscsiInstSsnFormatErrors};
constexpr MibColumnId kNodeCounters[] = {
    kMibCol_iscsiIntrLoginFailures,       kMibCol_iscsiIntrLoginAcceptRsps,
    kMibCol_iscsiIntrLoginOtherFailRsps,  kMibCol_iscsiIntrLoginRedirectRsps,
    kMibCol_iscsiIntrLoginAuthFailRsps,   kMibCol_iscsiIntrLoginAuthenticateFails,
    kMibCol_iscsiIntrLoginNegotiateFails, kMibCol_iscsiIntrLogoutNormals,
    kMibCol_iscsiIntrLogoutOthers};
constexpr MibColumnId kSessionCounters[] = {
    kMibCol_iscsiSsnCmdPDUs,         kMibCol_iscsiSsnRspPDUs,
    kMibCol_iscsiSsnTxDataOctets,    kMibCol_iscsiSsnRxDataOctets,
    kMibCol_iscsiSsnCxnDigestErrors, kMibCol_iscsiSsnCxnTimeoutErrors};
constexpr DiscontinuityRule kDiscontinuityRules[MibSnapshot::kDiscontinuities] = {
    {kMibCol_iscsiInstDiscontinuityTime, kInstanceCounters},
    {kMibCol_iscsiNodeDiscontinuityTime, kNodeCounters},
    {kMibCol_iscsiSsnDiscontinuityTime, kSessionCounters},
};

} // namespace

unsigned REREDIInitialize(std::uint32_t coherence_ms) {
    // The library is opened once for the agent's life: every later build
    // works on the open library.
    if (library_open) return 0;
    if (ZOTA_init() != 0) return 1;
    ZOTA_set_read_coherence(coherence_ms);
    library_open = true;
    return 0;
}

void mib_library_closed() {
    library_open = false;
}

std::uint32_t MibSnapshotBuilder::IndexBook::take(std::uint64_t serial,
                                                  const std::string& identity) {
    seen_.insert(serial);
    if (auto known = by_serial_.find(serial); known != by_serial_.end()) {
        given_.insert(known->second.index);
        return known->second.index;
    }
    std::uint32_t index = 0;
    if (auto same = by_identity_.find(identity);
        !identity.empty() && same != by_identity_.end() && !given_.contains(same->second))
        index = same->second;
    else
        index = next_++;
    by_serial_.emplace(serial, Known{index, identity});
    given_.insert(index);
    return index;
}

void MibSnapshotBuilder::IndexBook::keep(std::uint64_t serial, std::uint32_t index) {
    seen_.insert(serial);
    given_.insert(index);
}

void MibSnapshotBuilder::IndexBook::forget_unseen() {
    std::erase_if(by_serial_, [&](const auto& kv) { return !seen_.contains(kv.first); });
    by_identity_.clear();
    // An identity that two objects share tells neither apart: it keeps no index.
    std::unordered_set<std::string> shared;
    for (const auto& [serial, known] : by_serial_)
        if (!known.identity.empty() && !by_identity_.emplace(known.identity, known.index).second)
            shared.insert(known.identity);
    for (const std::string& identity : shared)
        by_identity_.erase(identity);
    seen_.clear();
    given_.clear();
}

void MibSnapshotBuilder::walk_connections(MibSnapshot& s, const MibInstance& session) {
    IndexBook& book = connection_books_[session.index];
    for (const auto& c : instance_nodes(session.handle, "Connection")) {
        MibInstance rec{};
        rec.handle = c.tag;
        rec.serial = c.serial;
        rec.instance = session.instance;
        rec.number = kNodeIndex;
        rec.index = session.index;
        rec.sub = book.take(rec.serial, identity_of(rec.handle, {{"", "iSCSIConnectionID"},
                                                                 {"", "SourcePortNumber"}}));
        s.ConnectiongroupTag.push_back(rec);
    }
    book.forget_unseen();
}

void MibSnapshotBuilder::walk_lhba(MibSnapshot& s, std::uint32_t lhba, std::uint64_t serial,
                                   const std::string& port) {
    MibInstance inst{};
    inst.handle = lhba;
    inst.serial = serial;
    // The port's PCI location and number, and the logical HBA's own name.
    std::uint32_t phba = 0;
    std::string identity;
    if (ZOTA_get_parent_tag(lhba, &phba) == 0) {
        identity = identity_of(phba, {{"PCI", "BusNumber"},
                                      {"PCI", "DeviceNumber"},
                                      {"PCI", "FunctionNumber"},
                                      {"", "PortNumber"}});
        char name[ZOTA_NAME_BYTES] = {};
        if (!identity.empty() && ZOTA_get_node_name(lhba, name, ZOTA_KIND_GROUP) == 0)
            identity += name;
        else
            identity.clear();
    }
    inst.instance = lhba_book_.take(serial, identity);
    lhba_port_[inst.instance] = port;
    inst.number = kNodeIndex;
    child_group(lhba, "iSCSIStatistics", inst.stats);
    for (const auto& t : instance_nodes(lhba, "Target")) {
        MibInstance target{};
        target.handle = t.tag;
        target.serial = t.serial;
        target.instance = inst.instance;
        target.number = t.number;
        // Its name and first portal (a target may have none yet).
        std::string target_identity = identity_of(target.handle, {{"", "TargetISCSIName"}});
        if (!target_identity.empty())
            target_identity += identity_of(target.handle, {{"TargetPortal0", "TargetIPAddress"},
                                                           {"TargetPortal0", "PortNumber"}});
        target.index = target_book_.take(target.serial, target_identity.empty()
                                                            ? std::string{}
                                                            : std::to_string(inst.instance) + "/" +
                                                                  target_identity);
        target.chap = target_uses_chap(target.handle);
        for (const auto& n : instance_nodes(target.handle, "Session")) {
            MibInstance session{};
            session.handle = n.tag;
            session.serial = n.serial;
            session.instance = inst.instance;
            session.number = kNodeIndex;
            // An I_T nexus: the target and the ISID. A session reinstated
            // under a new TSIH is the same session.
            const std::string isid = identity_of(session.handle, {{"", "ISID"}});
            session.index = session_book_.take(
                session.serial,
                isid.empty() ? std::string{} : std::to_string(target.index) + "/" + isid);
            session.identity = target.index;
            child_group(session.handle, "iSCSISessionStatistics", session.stats);
            std::size_t first = s.ConnectiongroupTag.size();
            walk_connections(s, session);
            session.count = static_cast<std::uint32_t>(s.ConnectiongroupTag.size() - first);
            s.SessionGroupTag.push_back(session);
            ++inst.count;
        }
        s.TargetTag.push_back(target);
    }
    s.LHAgroupTag.push_back(inst);
}

void MibSnapshotBuilder::carry_port(MibSnapshot& s, const MibSnapshot& previous,
                                    const std::string& port) {
    auto carried = [](MibInstance r) {
        r.handle = kMibCarriedRow;
        r.stats = kMibCarriedRow;
        return r;
    };
    for (const MibInstance& l : previous.LHAgroupTag) {
        auto at = lhba_port_.find(l.instance);
        if (at == lhba_port_.end() || at->second != port) continue;
        lhba_book_.keep(l.serial, l.instance);
        s.LHAgroupTag.push_back(carried(l));
        for (const MibInstance& t : previous.TargetTag)
            if (t.instance == l.instance) {
                target_book_.keep(t.serial, t.index);
                s.TargetTag.push_back(carried(t));
            }
        for (const MibInstance& n : previous.SessionGroupTag)
            if (n.instance == l.instance) {
                session_book_.keep(n.serial, n.index);
                s.SessionGroupTag.push_back(carried(n));
            }
        for (const MibInstance& c : previous.ConnectiongroupTag)
            if (c.instance == l.instance) {
                connection_books_[c.index].keep(c.serial, c.sub);
                s.ConnectiongroupTag.push_back(carried(c));
            }
    }
}

void MibSnapshotBuilder::ObtainZOTAInstances(MibSnapshot& s, const MibSnapshot* previous) {
    ZOTA_get_change_count(&s.change_count);
    for (auto* table : {&s.LHAgroupTag, &s.TargetTag, &s.SessionGroupTag, &s.ConnectiongroupTag})
        table->clear();
    for (const auto& k : instance_nodes(0, "Korvex")) {
        for (const auto& p : instance_nodes(k.tag, "iSCSIPhysicalHBA")) {
            const std::string port = "Korvex" + std::to_string(k.number) + "/iSCSIPhysicalHBA" +
                                     std::to_string(p.number);
            if (port_unread(p.tag)) {
                if (previous != nullptr) carry_port(s, *previous, port);
                continue;
            }
            for (const auto& l : instance_nodes(p.tag, "LogicalHBA"))
                if (lhba_enabled(l.tag)) walk_lhba(s, l.tag, l.serial, port);
        }
    }
    lhba_book_.forget_unseen();
    target_book_.forget_unseen();
    session_book_.forget_unseen();
    std::unordered_set<std::uint32_t> sessions;
    for (const MibInstance& r : s.SessionGroupTag)
        sessions.insert(r.index);
    std::erase_if(connection_books_, [&](const auto& kv) { return !sessions.contains(kv.first); });
    std::unordered_set<std::uint32_t> lhbas;
    for (const MibInstance& l : s.LHAgroupTag)
        lhbas.insert(l.instance);
    std::erase_if(lhba_port_, [&](const auto& kv) { return !lhbas.contains(kv.first); });
    // Rows go out in index order; a late-comer's index may be higher than
    // those enumerated after it.
    auto key = [](const MibInstance& r) { return std::tie(r.instance, r.index, r.sub); };
    auto by_index = [&](const MibInstance& a, const MibInstance& b) { return key(a) < key(b); };
    for (auto* table : {&s.LHAgroupTag, &s.TargetTag, &s.SessionGroupTag, &s.ConnectiongroupTag})
        std::sort(table->begin(), table->end(), by_index);
    for (auto& r : s.rows)
        r.clear();
    build_rows(s);
}

void MibSnapshotBuilder::read_values(MibSnapshot& s, const MibSnapshot* previous) {
    const auto columns = mib_columns();
    // Row by row within each table kind, the row's columns in OID order: the
    // reads of one row follow each other, so they share one fetch of its group
    // (the library's read coherence) however many rows the host has. Column
    // by column, a pass over a large host's rows outlasts the coherence window
    // and every cell would be a fetch from the firmware of its own.
    std::array<std::vector<MibColumnId>, kMibRowKinds> by_kind;
    for (std::size_t id = 0; id < columns.size(); ++id) {
        const MibColumn& column = columns[id];
        if (column.conv == MibConv::NoRows) continue;
        s.cells[id].resize(s.rows_of(column.rows).size());
        if (column.conv == MibConv::Discontinuity) continue; // once the counters are in
        by_kind[static_cast<std::size_t>(column.rows)].push_back(static_cast<MibColumnId>(id));
    }
    for (std::size_t kind = 0; kind < kMibRowKinds; ++kind) {
        if (by_kind[kind].empty()) continue;
        const auto rows_kind = static_cast<MibRows>(kind);
        std::span<const MibRow> rows = s.rows_of(rows_kind);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // The same row in the last snapshot, for every column of the row.
            const std::size_t before =
                previous ? previous->find_row(rows_kind, rows[r].key()) : MibSnapshot::npos;
            for (MibColumnId cid : by_kind[kind])
                read_cell(s, previous, cid, rows[r], r, before);
        }
    }
}

void MibSnapshotBuilder::read_cell(MibSnapshot& s, const MibSnapshot* previous, MibColumnId cid,
                                   const MibRow& row, std::size_t r, std::size_t before) {
    const MibColumn& column = mib_columns()[cid];
    const bool counter = column.type == MibType::C32 || column.type == MibType::C64;
    if (row.handle == kMibCarriedRow) {
        // Nothing to read it from: the row answers what it last did.
        if (const MibCell* last =
                before != MibSnapshot::npos ? previous->cell(cid, before) : nullptr;
            last && last->present) {
            s.carry(cid, r, *previous, before);
        } else {
            MibValue v;
            mib_fallback(column, v);
            s.put(cid, r, v, false);
        }
        return;
    }
    if (column.conv == MibConv::FailureTime) {
        // The time the login failure count was seen to move: the count is
        // read before this column (it comes first in the row), so compare it
        // with the count the last snapshot had.
        MibValue stamp;
        stamp.type = column.type;
        std::uint64_t when = 0;
        if (before != MibSnapshot::npos) {
            const MibCell* now = s.cell(kMibCol_iscsiIntrLoginFailures, r);
            const MibCell* then = previous->cell(kMibCol_iscsiIntrLoginFailures, before);
            const MibCell* last = previous->cell(cid, before);
            when = last ? last->value : 0;
            if (now && then && now->fresh && now->present && then->present &&
                now->value != then->value && uptime_)
                when = uptime_();
        }
        stamp.set_number(when);
        s.put(cid, r, stamp, true);
        return;
    }
    MibValue v;
    const bool read = mib_read_cell(column, s, row, v);
    // A counter that cannot be read answers its last good value: the
    // fallback 0 would read as a wrap to any manager computing rates.
    if (!read && counter && before != MibSnapshot::npos) {
        const MibCell* last = previous->cell(cid, before);
        if (last && last->present) {
            s.carry(cid, r, *previous, before);
            return;
        }
    }
    s.put(cid, r, v, read);
}

void MibSnapshotBuilder::mark_discontinuities(MibSnapshot& s, const MibSnapshot* previous) {
    const MibSnapshot::Clock::time_point now = s.built_at;
    for (std::size_t d = 0; d < std::size(kDiscontinuityRules); ++d) {
        const DiscontinuityRule& rule = kDiscontinuityRules[d];
        const MibRows kind = mib_columns()[rule.column].rows;
        std::span<const MibRow> rows = s.rows_of(kind);
        s.unread_since[d].assign(rows.size(), {});
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::size_t before =
                previous ? previous->find_row(kind, rows[r].key()) : MibSnapshot::npos;
            // The rows of the first snapshot count from the agent's start; a
            // row that appears later counts from when it appeared.
            bool moved = previous != nullptr && before == MibSnapshot::npos;
            std::uint64_t when = 0;
            bool unread = false;
            for (MibColumnId c : rule.counters) {
                const MibCell* cell = s.cell(c, r);
                unread = unread || cell == nullptr || !cell->fresh;
                if (before == MibSnapshot::npos || cell == nullptr || !cell->fresh) continue;
                const MibCell* last = previous->cell(c, before);
                // Lower than what was served: the adapter's counts started over.
                if (last && last->present && cell->value < last->value) moved = true;
            }
            if (before != MibSnapshot::npos) {
                const MibCell* last = previous->cell(rule.column, before);
                when = last ? last->value : 0;
                const auto since = previous->unread_since[d][before];
                if (unread)
                    s.unread_since[d][r] = since != MibSnapshot::Clock::time_point{} ? since : now;
                else if (since != MibSnapshot::Clock::time_point{} && now - since > outage_limit_)
                    moved = true; // counts may have been lost while they could not be read
            } else if (unread) {
                s.unread_since[d][r] = now;
            }
            if (moved && uptime_) when = uptime_();
            MibValue v;
            v.type = MibType::TT;
            v.set_number(when);
            s.put(rule.column, r, v, true);
        }
    }
}

std::shared_ptr<const MibSnapshot> MibSnapshotBuilder::build(const MibSnapshot* previous) {
    auto snap = std::make_shared<MibSnapshot>();
    snap->built_at = MibSnapshot::Clock::now();
    ObtainZOTAInstances(*snap, previous);
    read_values(*snap, previous);
    mark_discontinuities(*snap, previous);
    snap->arena.shrink_to_fit();
    return snap;
}

void MibSnapshotBuilder::refresh_targets() {
    // Found afresh: the tags of the last snapshot may name other nodes by now.
    for (const auto& k : instance_nodes(0, "Korvex"))
        for (const auto& p : instance_nodes(k.tag, "iSCSIPhysicalHBA"))
            for (const auto& l : instance_nodes(p.tag, "LogicalHBA")) {
                if (!lhba_enabled(l.tag)) continue;
                for (const auto& t : instance_nodes(l.tag, "Target"))
                    ZOTA_refresh_group(t.tag);
            }
}
