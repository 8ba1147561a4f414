// The readers of the initiator firmware's records: the input's first byte
// picks the record, the rest is the firmware's answer. Nothing may be read
// past the answer, whatever its counts, lengths and offsets claim.
#include "zota/backend/iscsi/iscsi_records.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace zota::iscsi;

enum Record : std::uint8_t {
    kTargetIds,
    kSessionIds,
    kTarget,
    kSession,
    kReportLuns,
    kNode,
    kInitiator,
    kLogin,
    kSessionStats,
    kName,
    kDiscovery,
    kOptions,
    kRecords
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Bytes b(data + 1, size - 1);
    switch (data[0] % kRecords) {
    case kTargetIds:
        (void)parse_target_ids(b);
        break;
    case kSessionIds:
        (void)parse_session_ids(b);
        break;
    case kTarget:
        (void)parse_target_record(b);
        break;
    case kSession:
        if (auto s = parse_session_record(b))
            for (const ConnectionEntry& c : s->connections)
                (void)parse_connection_options(c.options);
        break;
    case kReportLuns:
        (void)parse_report_luns(b, 255);
        break;
    case kNode:
        (void)parse_node_params(b);
        break;
    case kInitiator:
        (void)parse_initiator_stats(b);
        break;
    case kLogin:
        (void)parse_login_stats(b);
        break;
    case kSessionStats:
        // The batch size the request asked for comes from the host; the
        // answer may hold fewer rows.
        (void)find_session_stats_row(b, 49, b.size() >= 4 ? b[0] | b[1] << 8 : 0);
        break;
    case kName:
        (void)parse_initiator_name(b);
        break;
    case kDiscovery:
        (void)parse_isns_server(b);
        break;
    case kOptions:
        (void)parse_session_options(b);
        (void)parse_connection_options(b);
        break;
    }
    return 0;
}
