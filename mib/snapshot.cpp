#include "mib/snapshot.h"

#include "zota/core/zota.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

MibInstance LHAgroupTag[kMibInstanceRoom];
MibInstance TargetTag[kMibInstanceRoom];
MibInstance SessionGroupTag[kMibInstanceRoom];
MibInstance ConnectiongroupTag[kMibInstanceRoom];
std::uint32_t totalLHBAinstcount = 0;
std::uint32_t totaltargetinstcount = 0;
std::uint32_t totalSessionInstantcount = 0;
std::uint32_t totalConnectionInstcount = 0;

namespace {

constexpr std::uint32_t kNodeIndex = 1; // the one iSCSI node of an instance
constexpr std::uint32_t kRoomPerCall = 1024;

// Indexes by object identity. The next index only grows, so an index once
// given is never given to another object while the agent runs.
class IndexBook {
  public:
    std::uint32_t take(std::uint64_t serial) {
        seen_.insert(serial);
        auto [it, fresh] = by_serial_.try_emplace(serial, next_);
        if (fresh) ++next_;
        return it->second;
    }
    // Forgets the objects that were not seen since the last call.
    void forget_unseen() {
        std::erase_if(by_serial_, [&](const auto& kv) { return !seen_.contains(kv.first); });
        seen_.clear();
    }

  private:
    std::unordered_map<std::uint64_t, std::uint32_t> by_serial_;
    std::unordered_set<std::uint64_t> seen_;
    std::uint32_t next_ = 1;
};

struct State {
    IndexBook lhba_book, target_book, session_book;
    // Connection indexes count within their session, keyed by its serial.
    std::unordered_map<std::uint64_t, IndexBook> connection_books;
    std::vector<MibInstance> lhba, targets, sessions, connections;
    std::array<std::vector<MibRow>, kMibRowKinds> rows;
    std::uint64_t change_count = 0;
    MibDropped dropped;
    bool walked = false;
    bool library_open = false;
};

State& state() {
    static State s;
    return s;
}

std::vector<std::uint32_t> instances_of(std::uint32_t parent, const char* group) {
    std::vector<std::uint32_t> numbers(kRoomPerCall);
    std::uint32_t count = kRoomPerCall;
    std::uint32_t status = ZOTA_get_valid_instances(parent, group, numbers.data(), &count);
    if (status == ZOTA_ARRAY_LENGTH_SMALL)
        count = kRoomPerCall; // as many as fit; the tables cannot hold more anyway
    else if (status != 0)
        count = 0;
    numbers.resize(count);
    return numbers;
}

bool child_group(std::uint32_t parent, const char* name, std::uint32_t& tag) {
    return ZOTA_get_node_tag(parent, name, &tag, ZOTA_KIND_GROUP) == 0;
}

bool instance_node(std::uint32_t parent, const char* group, std::uint32_t number,
                   std::uint32_t& tag, std::uint64_t& serial) {
    char name[ZOTA_NAME_BYTES];
    std::snprintf(name, sizeof name, "%s%u", group, number);
    return child_group(parent, name, tag) && ZOTA_get_node_serial(tag, &serial) == 0;
}

bool read_property(std::uint32_t node, const char* property, std::string& text) {
    std::uint32_t tag = 0;
    char value[ZOTA_VALUE_BYTES] = {};
    if (ZOTA_get_node_tag(node, property, &tag, ZOTA_KIND_PROPERTY) != 0 ||
        ZOTA_get_property_val(node, tag, value, sizeof value) != 0)
        return false;
    value[sizeof value - 1] = '\0';
    text = value;
    return true;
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

struct Walk {
    std::vector<MibInstance> lhba, targets, sessions, connections;
    MibDropped dropped;
};

// Keeps the instance while its table has room, else counts it as dropped.
bool keep(std::vector<MibInstance>& table, const MibInstance& rec, std::uint32_t& dropped) {
    if (table.size() < kMibInstanceRoom) {
        table.push_back(rec);
        return true;
    }
    ++dropped;
    return false;
}

void walk_connections(State& s, Walk& w, const MibInstance& session, std::uint64_t session_serial) {
    IndexBook& book = s.connection_books[session_serial];
    for (std::uint32_t c : instances_of(session.handle, "Connection")) {
        MibInstance rec{};
        if (!instance_node(session.handle, "Connection", c, rec.handle, rec.serial)) continue;
        rec.instance = session.instance;
        rec.number = kNodeIndex;
        rec.index = session.index;
        rec.sub = book.take(rec.serial);
        keep(w.connections, rec, w.dropped.connections);
    }
    book.forget_unseen();
}

void walk_lhba(State& s, Walk& w, std::uint32_t lhba, std::uint64_t serial) {
    MibInstance inst{};
    inst.handle = lhba;
    inst.serial = serial;
    inst.instance = s.lhba_book.take(serial);
    inst.number = kNodeIndex;
    child_group(lhba, "iSCSIStatistics", inst.stats);
    for (std::uint32_t t : instances_of(lhba, "Target")) {
        MibInstance target{};
        if (!instance_node(lhba, "Target", t, target.handle, target.serial)) continue;
        target.instance = inst.instance;
        target.number = t;
        target.index = s.target_book.take(target.serial);
        target.chap = target_uses_chap(target.handle);
        for (std::uint32_t n : instances_of(target.handle, "Session")) {
            MibInstance session{};
            if (!instance_node(target.handle, "Session", n, session.handle, session.serial))
                continue;
            session.instance = inst.instance;
            session.number = kNodeIndex;
            session.index = s.session_book.take(session.serial);
            session.identity = target.index;
            child_group(session.handle, "iSCSISessionStatistics", session.stats);
            std::size_t first = w.connections.size();
            walk_connections(s, w, session, session.serial);
            session.count = static_cast<std::uint32_t>(w.connections.size() - first);
            if (keep(w.sessions, session, w.dropped.sessions)) ++inst.count;
        }
        keep(w.targets, target, w.dropped.targets);
    }
    keep(w.lhba, inst, w.dropped.lhba);
}

Walk walk_hierarchy(State& s) {
    Walk w;
    for (std::uint32_t k : instances_of(0, "Korvex")) {
        std::uint32_t korvex = 0;
        std::uint64_t serial = 0;
        if (!instance_node(0, "Korvex", k, korvex, serial)) continue;
        for (std::uint32_t p : instances_of(korvex, "iSCSIPhysicalHBA")) {
            std::uint32_t phba = 0;
            if (!instance_node(korvex, "iSCSIPhysicalHBA", p, phba, serial)) continue;
            for (std::uint32_t l : instances_of(phba, "LogicalHBA")) {
                std::uint32_t lhba = 0;
                if (instance_node(phba, "LogicalHBA", l, lhba, serial) && lhba_enabled(lhba))
                    walk_lhba(s, w, lhba, serial);
            }
        }
    }
    s.lhba_book.forget_unseen();
    s.target_book.forget_unseen();
    s.session_book.forget_unseen();
    std::erase_if(s.connection_books, [&](const auto& kv) {
        return std::none_of(w.sessions.begin(), w.sessions.end(),
                            [&](const MibInstance& r) { return r.serial == kv.first; });
    });
    // Rows go out in index order; a late-comer's index may be higher than
    // those enumerated after it.
    auto key = [](const MibInstance& r) { return std::tie(r.instance, r.index, r.sub); };
    auto by_index = [&](const MibInstance& a, const MibInstance& b) { return key(a) < key(b); };
    std::sort(w.lhba.begin(), w.lhba.end(), by_index);
    std::sort(w.targets.begin(), w.targets.end(), by_index);
    std::sort(w.sessions.begin(), w.sessions.end(), by_index);
    std::sort(w.connections.begin(), w.connections.end(), by_index);
    return w;
}

bool same_instances(const std::vector<MibInstance>& a, const std::vector<MibInstance>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.serial == y.serial && x.handle == y.handle && x.instance == y.instance &&
               x.index == y.index && x.sub == y.sub && x.chap == y.chap && x.stats == y.stats &&
               x.identity == y.identity && x.count == y.count;
    });
}

void publish(std::span<const MibInstance> from, MibInstance* table, std::uint32_t& count) {
    count = static_cast<std::uint32_t>(from.size());
    std::copy(from.begin(), from.end(), table);
}

MibRow row_of(std::initializer_list<std::uint32_t> index, std::uint32_t handle) {
    MibRow r;
    r.index_len = static_cast<std::uint32_t>(index.size());
    std::copy(index.begin(), index.end(), r.index);
    r.handle = handle;
    return r;
}

void build_rows(State& s) {
    for (auto& v : s.rows)
        v.clear();
    auto rows = [&](MibRows kind) -> std::vector<MibRow>& {
        return s.rows[static_cast<std::size_t>(kind)];
    };
    for (const MibInstance& l : s.lhba) {
        rows(MibRows::Instance).push_back(row_of({l.instance}, l.stats));
        rows(MibRows::InstanceNode).push_back(row_of({l.instance, kNodeIndex}, l.stats));
        rows(MibRows::InstancePortal).push_back(row_of({l.instance, kNodeIndex, 0}, l.stats));
    }
    for (const MibInstance& t : s.targets) {
        rows(MibRows::Identity).push_back(row_of({t.instance, t.index}, t.handle));
        rows(MibRows::IdentitySub).push_back(row_of({t.instance, t.index, 1}, t.handle));
        if (t.chap)
            rows(MibRows::ChapCredential).push_back(row_of({t.instance, t.index, 1}, t.handle));
    }
    // (instance, 1, identity) orders differently from (instance, identity):
    // the same as long as the node index is the constant 1.
    for (const MibInstance& t : s.targets)
        rows(MibRows::InitiatorAuth).push_back(row_of({t.instance, kNodeIndex, t.index}, t.handle));
    for (const MibInstance& n : s.sessions) {
        rows(MibRows::Session).push_back(row_of({n.instance, kNodeIndex, n.index}, n.handle));
        rows(MibRows::SessionStats).push_back(row_of({n.instance, kNodeIndex, n.index}, n.stats));
    }
    for (const MibInstance& c : s.connections)
        rows(MibRows::Connection)
            .push_back(row_of({c.instance, kNodeIndex, c.index, c.sub}, c.handle));
}

} // namespace

void ObtainZOTAInstances() {
    State& s = state();
    std::uint64_t count = 0;
    ZOTA_get_change_count(&count);
    Walk w = walk_hierarchy(s);
    s.lhba = std::move(w.lhba);
    s.targets = std::move(w.targets);
    s.sessions = std::move(w.sessions);
    s.connections = std::move(w.connections);
    s.dropped = w.dropped;
    publish(s.lhba, LHAgroupTag, totalLHBAinstcount);
    publish(s.targets, TargetTag, totaltargetinstcount);
    publish(s.sessions, SessionGroupTag, totalSessionInstantcount);
    publish(s.connections, ConnectiongroupTag, totalConnectionInstcount);
    build_rows(s);
    s.change_count = count;
    s.walked = true;
}

unsigned REREDIInitialize() {
    State& s = state();
    // The library is opened once for the agent's life: every later rebuild
    // works on the open library.
    if (!s.library_open) {
        if (ZOTA_init() != 0) return 1;
        s.library_open = true;
    }
    ObtainZOTAInstances();
    return 0;
}

bool mib_snapshot_update(bool force) {
    State& s = state();
    std::uint64_t count = 0;
    if (!force && s.walked && ZOTA_get_change_count(&count) == 0 && count == s.change_count)
        return false;
    auto lhba = s.lhba, targets = s.targets, sessions = s.sessions, connections = s.connections;
    ObtainZOTAInstances();
    return !(same_instances(lhba, s.lhba) && same_instances(targets, s.targets) &&
             same_instances(sessions, s.sessions) && same_instances(connections, s.connections));
}

MibDropped mib_snapshot_dropped() {
    return state().dropped;
}

std::span<const MibRow> mib_rows(MibRows kind) {
    return state().rows[static_cast<std::size_t>(kind)];
}

const MibInstance* mib_find_lhba(std::uint32_t instance) {
    for (const MibInstance& r : state().lhba)
        if (r.instance == instance) return &r;
    return nullptr;
}

const MibInstance* mib_find_session(std::uint32_t session_index) {
    const auto& v = state().sessions;
    for (const MibInstance& r : v)
        if (r.index == session_index) return &r;
    return nullptr;
}

void mib_refresh_targets() {
    State& s = state();
    if (!s.library_open) return;
    // Walk first: the tags of the last snapshot may name other nodes by now.
    Walk w = walk_hierarchy(s);
    for (const MibInstance& t : w.targets)
        ZOTA_refresh_group(t.handle);
    s.walked = false; // the next update walks whatever the change count says
}

void mib_snapshot_reset() {
    state() = State{};
    totalLHBAinstcount = totaltargetinstcount = totalSessionInstantcount =
        totalConnectionInstcount = 0;
}
