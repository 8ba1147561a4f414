#include "agent/failure_watch.h"

#include "mib/column_table.h"
#include "mib/convert.h"
#include "zota/core/zota.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

TrapVarBind NewSsnTrapData[kSsnTrapVarBinds];
TrapVarBind LoginTrapData[kLoginTrapVarBinds];

namespace {

std::vector<FailureWatch> watches;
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

bool read_text(std::uint32_t group, const char* name, char (&value)[ZOTA_VALUE_BYTES]) {
    std::uint32_t tag = 0;
    if (group == 0 || ZOTA_get_node_tag(group, name, &tag, ZOTA_KIND_PROPERTY) != 0 ||
        ZOTA_get_property_val(group, tag, value, sizeof value) != 0)
        return false;
    value[sizeof value - 1] = '\0';
    return true;
}

// A counter as the Counter32 columns answer it: its low 32 bits.
bool read_counter(std::uint32_t group, const char* name, std::uint32_t& out) {
    char value[ZOTA_VALUE_BYTES] = {};
    std::uint64_t n = 0;
    if (!read_text(group, name, value) || !mib_parse_u64(value, n)) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
}

template <std::size_t N>
int obtain(std::uint32_t group, const char* const (&names)[N], std::array<std::uint32_t, N>& out) {
    for (std::size_t i = 0; i < N; ++i)
        if (!read_counter(group, names[i], out[i])) return 1;
    return 0;
}

// One varbind: the column's property read from the statistics group and
// converted as the column converts it for a GET of the same row.
bool fill_varbind(MibColumnId id, std::span<const std::uint32_t> index, std::uint32_t stats,
                  TrapVarBind& vb) {
    const MibColumn& column = mib_columns()[id];
    char text[ZOTA_VALUE_BYTES] = {};
    if (!read_text(stats, column.property, text)) return false;
    MibRowContext row;
    row.index = index;
    row.instance = index.empty() ? 0 : index[0];
    MibValue value;
    if (!mib_convert(column, text, row, value)) mib_fallback(column, value);
    if (!value.present) return false;
    std::memset(&vb, 0, sizeof vb);
    std::copy(std::begin(column.oid), std::end(column.oid), vb.oid);
    std::copy(index.begin(), index.end(), vb.oid + kMibOidColumnLength);
    vb.oid_len = static_cast<std::uint32_t>(kMibOidColumnLength + index.size());
    std::memcpy(vb.value, value.bytes.data(), sizeof vb.value);
    vb.value_len = value.len;
    vb.type = static_cast<std::uint32_t>(value.type);
    return true;
}

template <std::size_t N>
int obtain_varbinds(const MibColumnId (&columns)[N], std::span<const std::uint32_t> index,
                    std::uint32_t stats, TrapVarBind (&out)[N]) {
    std::memset(out, 0, sizeof out);
    for (std::size_t i = 0; i < N; ++i)
        if (!fill_varbind(columns[i], index, stats, out[i])) return 1;
    return 0;
}

bool send(std::span<const std::uint32_t> notification, std::span<const TrapVarBind> varbinds,
          std::uint32_t kind) {
    return sender != nullptr && sender({notification, varbinds, kind});
}

} // namespace

void set_trap_sender(TrapSender s) {
    sender = s;
}

void watch_instances(std::span<const MibInstance> lhbas) {
    std::vector<FailureWatch> next;
    next.reserve(lhbas.size());
    for (const MibInstance& l : lhbas) {
        auto known = std::find_if(watches.begin(), watches.end(),
                                  [&](const FailureWatch& w) { return w.serial == l.serial; });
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

int ObtainSsnFailureValues(FailureWatch& w) {
    return obtain(w.stats, kSsnCounterNames, w.NewSsnfailurecounters);
}

int ObtainLoginFailureValues(FailureWatch& w) {
    return obtain(w.stats, kLoginCounterNames, w.NewLoginfailurecounters);
}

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

int ObtainSsnFailuresVarBinds(const FailureWatch& w) {
    const std::uint32_t index[] = {w.instance};
    return obtain_varbinds(kSsnTrapColumns, index, w.stats, NewSsnTrapData);
}

int ObtainLoginFailuresVarBinds(const FailureWatch& w) {
    const std::uint32_t index[] = {w.instance, kNodeIndex};
    return obtain_varbinds(kLoginTrapColumns, index, w.stats, LoginTrapData);
}

bool sendLastSsnFailureTrap() {
    return send(kIscsiInstSessionFailureOid, NewSsnTrapData, kSsnTrapKind);
}

bool sendiscsiIntrLoginFailureTrap() {
    return send(kIscsiIntrLoginFailureOid, LoginTrapData, kLoginTrapKind);
}

int OldSsnFailures(FailureWatch& w) {
    if (ObtainSsnFailureValues(w) != 0) return 1;
    if (!w.ssn_primed) {
        copy_new_old(w, FailureKind::Session);
        return 1;
    }
    if (compare_session_failure_counters(w) == 0) return 1;
    if (ObtainSsnFailuresVarBinds(w) != 0 || !sendLastSsnFailureTrap()) return 1;
    copy_new_old(w, FailureKind::Session);
    return 0;
}

int OldLoginFailures(FailureWatch& w) {
    if (ObtainLoginFailureValues(w) != 0) return 1;
    if (!w.login_primed) {
        copy_new_old(w, FailureKind::Login);
        return 1;
    }
    if (compare_login_failure_counters(w) == 0) return 1;
    if (ObtainLoginFailuresVarBinds(w) != 0 || !sendiscsiIntrLoginFailureTrap()) return 1;
    copy_new_old(w, FailureKind::Login);
    return 0;
}

void prime_failure_watches() {
    for (FailureWatch& w : watches) {
        if (!w.ssn_primed && ObtainSsnFailureValues(w) == 0) copy_new_old(w, FailureKind::Session);
        if (!w.login_primed && ObtainLoginFailureValues(w) == 0)
            copy_new_old(w, FailureKind::Login);
    }
}

unsigned watch_session_round() {
    unsigned sent = 0;
    for (FailureWatch& w : watches)
        sent += OldSsnFailures(w) == 0 ? 1 : 0;
    return sent;
}

unsigned watch_login_round() {
    unsigned sent = 0;
    for (FailureWatch& w : watches)
        sent += OldLoginFailures(w) == 0 ? 1 : 0;
    return sent;
}
