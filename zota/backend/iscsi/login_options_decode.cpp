// Negotiated login options from the firmware's session and connection
// records, decoded into the read-only option groups of targets, sessions and
// connections. Properties a group does not carry are skipped.
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/core/property.h"

namespace {

using namespace zota::iscsi;

const char* yes_no(bool b) {
    return b ? "Yes" : "No";
}
// A set flag shows as CRC32C and a clear one as None; no other digest name is produced.
const char* digest(bool crc) {
    return crc ? "CRC32C" : "None";
}

// The chap flag decides first: without it the mutual flag is ignored and the method is None.
const char* auth_method(const ConnectionOptions& o) {
    if (!o.chap) return "None";
    return o.mutual ? "Mutual CHAP" : "One-Way CHAP";
}

} // namespace

// A null group returns before any parsing. Otherwise the record part is parsed once, flags are
// written as Yes/No and numbers as unsigned decimal.
void set_session_login_options(zota_node* g, std::span<const std::uint8_t> part) {
    if (g == nullptr) return;
    SessionOptions o = parse_session_options(part);
    set_prop_val(g, "InitialR2T", "%s", yes_no(o.initial_r2t));
    set_prop_val(g, "ImmediateData", "%s", yes_no(o.immediate_data));
    set_prop_val(g, "DataPDUInOrder", "%s", yes_no(o.data_pdu_in_order));
    set_prop_val(g, "DataSequenceInOrder", "%s", yes_no(o.data_sequence_in_order));
    // Without immediate data and with an initial R2T the first burst is
    // never sent unsolicited, so its length means nothing.
    if (!o.immediate_data && o.initial_r2t)
        set_prop_val(g, "FirstBurstLength", "%s", "Irrelevant");
    else
        set_prop_val(g, "FirstBurstLength", "%u", o.first_burst);
    set_prop_val(g, "MaxConnections", "%u", o.max_connections);
    set_prop_val(g, "MaxBurstLength", "%u", o.max_burst);
    set_prop_val(g, "MaxOutstandingR2T", "%u", o.max_outstanding_r2t);
    set_prop_val(g, "DefaultTime2Wait", "%u", o.time2wait);
    set_prop_val(g, "DefaultTime2Retain", "%u", o.time2retain);
    set_prop_val(g, "ErrorRecoveryLevel", "%u", o.error_recovery_level);
}

// Null group returns at once; digests, segment and TCP sizes and the CHAP method are taken from
// one parse of the connection part.
void set_connection_login_options(zota_node* g, std::span<const std::uint8_t> part) {
    if (g == nullptr) return;
    ConnectionOptions o = parse_connection_options(part);
    set_prop_val(g, "HeaderDigest", "%s", digest(o.header_digest));
    set_prop_val(g, "DataDigest", "%s", digest(o.data_digest));
    set_prop_val(g, "MaxRecvDataSegmentLength", "%u", o.max_recv_segment);
    set_prop_val(g, "MaxSendDataSegmentLength", "%u", o.max_send_segment);
    set_prop_val(g, "TCPWindowSize", "%u", o.tcp_window);
    set_prop_val(g, "TCPMSS", "%u", o.tcp_mss);
    set_prop_val(g, "AuthenticationMethod", "%s", auth_method(o));
}

// TargetLoginOptions is tried first, then SessionLoginOptions. If neither exists or it has no
// Authentication child, 1 is returned with nothing written. Digests go on the options group; the
// method, CHAP names and secrets go on Authentication. 0 on success.
std::uint32_t setup_initiator_target_loginopts(zota_node* node,
                                               std::span<const std::uint8_t> part) {
    zota_node* opts = internal_get_node(node, "TargetLoginOptions", NODE_GROUP);
    if (opts == nullptr) opts = internal_get_node(node, "SessionLoginOptions", NODE_GROUP);
    zota_node* auth = opts ? internal_get_node(opts, "Authentication", NODE_GROUP) : nullptr;
    if (auth == nullptr) return 1;
    ConnectionOptions o = parse_connection_options(part);
    set_prop_val(opts, "HeaderDigest", "%s", digest(o.header_digest));
    set_prop_val(opts, "DataDigest", "%s", digest(o.data_digest));
    set_prop_val(auth, "AuthenticationMethod", "%s", auth_method(o));
    set_prop_val(auth, "InitiatorCHAPName", "%s", o.initiator_chap_name.c_str());
    set_prop_val(auth, "InitiatorSecret", "%s", o.initiator_secret.c_str());
    set_prop_val(auth, "TargetCHAPName", "%s", o.target_chap_name.c_str());
    set_prop_val(auth, "TargetSecret", "%s", o.target_secret.c_str());
    return 0;
}
