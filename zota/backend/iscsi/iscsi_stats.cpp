// The four statistics fetchers: node attributes, initiator instance and
// login statistics of a logical HBA, and a session's row of the batched
// session statistics.
#include "zota/backend/iscsi/iscsi_stats.h"

#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/coherence.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/transport.h"

#include <algorithm>
#include <iterator>

namespace {

namespace st = zota::status;
using namespace zota::iscsi;
using zota::walk::child;

constexpr const char* kSessionFailureTypes[] = {"OtherErrors", "DigestErrors",
                                                "ConnectionTimeoutErrors", "FormatErrors"};
constexpr const char* kLoginFailureTypes[] = {
    "UnknownFailure",         "LoginAcceptFailure",        "OtherFailure",
    "LoginRedirectFailure",   "LoginAuthorizationFailure", "LoginAuthenticationFailure",
    "LoginNegotiationFailure"};
constexpr const char* kLoginCounterNames[] = {
    "LoginAcceptRsps", "LoginOtherFailRsps", "LoginRedirectRsps", "LoginAuthFailRsps",
    "LoginAuthFails",  "LoginNegoFails",     "LogoutNormals",     "LogoutOthers"};
static_assert(std::size(kLoginCounterNames) == std::tuple_size_v<decltype(LoginStats::counters)>);

// A coded type as its text. A code the table does not know is shown as
// such: left as it was, the text would be whatever an earlier reading said.
template <std::size_t N>
void set_type(zota_node* g, const char* name, const char* const (&texts)[N], std::uint32_t code) {
    if (code < N)
        set_prop_val(g, name, "%s", texts[code]);
    else
        set_prop_val(g, name, "Unknown (%u)", code);
}

// Counters of a session the firmware no longer lists would be stale.
std::uint32_t session_gone() {
    return fail_with(st::kSessionGone);
}

// A closed session has no counters to give.
std::uint32_t session_closed() {
    return fail_because(st::kSessionClosed);
}

void set_session_stats(zota_node* g, const SessionStatsRow& row) {
    set_prop_val(g, "SessionTargetAlias", "%s", row.target_alias.c_str());
    set_prop_val(g, "SessionDirection", "%u", row.direction);
    set_prop_val(g, "CmdPdus", "%u", row.cmd_pdus);
    set_prop_val(g, "RspPdus", "%u", row.rsp_pdus);
    set_prop_val(g, "TxDataOctetsHigh", "%llu", static_cast<unsigned long long>(row.tx_octets));
    set_prop_val(g, "RxDataOctetsHigh", "%llu", static_cast<unsigned long long>(row.rx_octets));
    set_prop_val(g, "DigestErrors", "%u", row.digest_errors);
    set_prop_val(g, "CxnTimeoutErrors", "%u", row.timeout_errors);
}

// One batched answer holds the rows of up to 49 sessions of the logical HBA.
// A client reading the whole table (the SNMP agent's walk) would otherwise
// fetch the same answer again for each of them: every other session of the
// batch takes its row now, into its own statistics group, stamped as fetched
// so the read window serves it.
void fill_batch_siblings(zota_node* session, std::uint32_t port,
                         const std::vector<SessionStatsRow>& rows) {
    zota_node* lhba = zota::walk::ancestor(session, "LogicalHBA");
    if (lhba == nullptr) return;
    for (zota_node* target : zota::walk::instances(lhba, "Target")) {
        for (zota_node* other : zota::walk::instances(target, "Session")) {
            const auto* rec = zota_record_as<zota_session_record>(other);
            zota_node* g = child(other, "iSCSISessionStatistics");
            if (other == session || rec == nullptr || rec->port != port || g == nullptr) continue;
            auto row = std::find_if(rows.begin(), rows.end(), [&](const SessionStatsRow& r) {
                return r.handle == rec->handle;
            });
            if (row == rows.end()) continue;
            set_session_stats(g, *row);
            if (zota_node* member = internal_get_node(g, "CmdPdus", NODE_PROPERTY))
                zota_note_group_fetched(member);
        }
    }
}

} // namespace

std::uint32_t get_NodeAttr_Params(std::uint32_t port, std::uint32_t domain,
                                  std::uint32_t port_number, zota_node* lhba, std::uint32_t) {
    zota_node* g = child(lhba, "iSCSIStatistics");
    std::vector<std::uint8_t> raw;
    std::uint32_t s = read_node_params({port, domain, port_number}, raw);
    std::optional<NodeParams> p = s == 0 ? parse_node_params(raw) : std::nullopt;
    if (g == nullptr || !p) return fail_command_because(s, st::kNodeAttributes);
    set_prop_val(g, "NodeCount", "%u", p->node_count);
    set_prop_val(g, "NodeRoles", "%x", p->node_roles);
    // Decimal, as every reader of the count parses it.
    set_prop_val(g, "PortalCount", "%u", p->portal_count);
    set_prop_val(g, "PortRowStatus", "%u", p->port_row_status);
    set_prop_val(g, "PortalRole", "%x", p->portal_role);
    set_prop_val(g, "PortalProtocol", "%x", p->portal_protocol);
    set_prop_val(g, "PortalTag", "%u", p->portal_tag);
    return 0;
}

std::uint32_t get_intr_stats_Params(std::uint32_t port, std::uint32_t domain,
                                    std::uint32_t port_number, zota_node* lhba, std::uint32_t) {
    zota_node* g = child(lhba, "iSCSIStatistics");
    std::vector<std::uint8_t> raw;
    std::uint32_t s = read_initiator_params({port, domain, port_number}, raw);
    std::optional<InitiatorStats> p = s == 0 ? parse_initiator_stats(raw) : std::nullopt;
    if (g == nullptr || !p) return fail_command_because(s, st::kInitiatorStatistics);
    set_prop_val(g, "SessionCount", "%u", p->session_count);
    set_prop_val(g, "SessionFailureCount", "%u", p->failure_count);
    set_type(g, "LastSessionFailureType", kSessionFailureTypes, p->last_failure_type);
    set_prop_val(g, "LastSessionRmtNodeName", "%s", p->last_remote_node.c_str());
    set_prop_val(g, "SessionDigestErrors", "%u", p->digest_errors);
    set_prop_val(g, "SessionConnectionTimeout", "%u", p->connection_timeouts);
    set_prop_val(g, "SessionFormatErrors", "%u", p->format_errors);
    return 0;
}

std::uint32_t get_login_stats_Params(std::uint32_t port, std::uint32_t domain,
                                     std::uint32_t port_number, zota_node* lhba, std::uint32_t) {
    zota_node* g = child(lhba, "iSCSIStatistics");
    std::vector<std::uint8_t> raw;
    std::uint32_t s = read_login_params({port, domain, port_number}, raw);
    std::optional<LoginStats> p = s == 0 ? parse_login_stats(raw) : std::nullopt;
    if (g == nullptr || !p) return fail_command_because(s, st::kLoginStatistics);
    set_prop_val(g, "LoginFailures", "%u", p->failures);
    set_prop_val(g, "LastFailureTime", "%u", p->last_failure_time);
    set_type(g, "LastFailureType", kLoginFailureTypes, p->last_failure_type);
    set_prop_val(g, "LastTgtFailureName", "%s", p->last_target_name.c_str());
    set_prop_val(g, "LastTgtFailureAddr", "%s", p->last_target_address.c_str());
    for (std::size_t i = 0; i < p->counters.size(); ++i)
        set_prop_val(g, kLoginCounterNames[i], "%u", p->counters[i]);
    return 0;
}

std::uint32_t get_ssnAttr_Params(std::uint32_t port, std::uint32_t domain,
                                 std::uint32_t port_number, zota_node* session, std::uint32_t) {
    zota_node* g = child(session, "iSCSISessionStatistics");
    const auto* rec = zota_record_as<zota_session_record>(session);
    if (g == nullptr || rec == nullptr) return fail_command_because(0, st::kSessionAttributes);
    const zota_cmd_addr a{port, domain, port_number};
    std::vector<std::uint8_t> list;
    if (read_session_ids(a, list) != 0) return st::kFailed; // its status is recorded
    std::vector<std::uint32_t> ids = parse_session_ids(list);
    // Only the batch that holds the session can carry its row.
    auto at = std::find(ids.begin(), ids.end(), rec->handle);
    if (at == ids.end()) return session_gone();
    std::size_t first =
        static_cast<std::size_t>(at - ids.begin()) / kSessionsPerBatch * kSessionsPerBatch;
    std::span<const std::uint32_t> batch = std::span<const std::uint32_t>(ids).subspan(
        first, std::min(kSessionsPerBatch, ids.size() - first));
    std::vector<std::uint8_t> answer;
    std::uint32_t s = read_session_stats_batch(a, batch, answer);
    if (s == st::kSessionClosed) return session_closed();
    if (s != 0) return fail_command_because(s, st::kSessionAttributes);
    std::vector<SessionStatsRow> rows = parse_session_stats_rows(answer, batch.size());
    auto own = std::find_if(rows.begin(), rows.end(),
                            [&](const SessionStatsRow& r) { return r.handle == rec->handle; });
    // The firmware still lists the session but gives rows only for open
    // ones: the session is there, closed.
    if (own == rows.end()) return session_closed();
    set_session_stats(g, *own);
    if (zota_coherence_enabled()) fill_batch_siblings(session, port, rows);
    return 0;
}
