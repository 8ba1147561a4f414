// The firmware event log: copied into EventLogEntry instances at start-up
// and on each refresh or clear, with each code's message template filled in.
#include "common/le.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/backend.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_common.h"
#include "zota/backend/nic/nic_records.h"
#include "zota/backend/nic/nic_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/progress.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
namespace ns = zota::nic_status;

namespace {

// The EventLogEntry group's instance limit.
constexpr std::uint32_t kEventLogRoom = 1024;
// Codes below kTemplateCount index kTemplates, and any higher code shows the entry's own text
// instead, as fill_entry chooses.
constexpr std::uint16_t kTemplateCount = 96;

// Message templates by event code; each uses only integer conversions of
// the entry's five arguments.
constexpr const char* kTemplates[kTemplateCount] = {
    "Management firmware load successful",
    "Management firmware out of pre allocated resources",
    "Management firmware out of dynamic memory",
    "Invalid IRB:%x",
    "Invalid CIB:%x",
    "Ioctl with page code:%x timed out, IRB:%x",
    "Session with session_id:%x is in recovery",
    "Ioctl failed: page code:%x, subsystem:%x, IRB:%x, status:%x, addnl status:%x",
    "CRC mismatch stored:%x, calc:%x",
    "Configuration area in flash erased",
    "Multiple spare sector",
    "Missing spare sector",
    "Invalid Sector #:%x",
    "Invalid State #:%x",
    "Invalid Entry",
    "Session count mismatch Error stored:%x, calculated:%x",
    "Config Data Initialized",
    "ISNS initialization error",
    "ISNS resume failed",
    "ISNS terminate failed",
    "Server add failed ip address:%x",
    "Initialization Success",
    "Target redirected to new portal ip Address:%x, port:%x",
    "Initiator Error in Login Response Status Class:%x, Status Detail:%x",
    "Target Error in Login Response Status Class:%x, Status Detail:%x",
    "Check Condition received from target for SCSI CMD opcode:%x",
    "CHAP Negotiation Failed for Target Ip Address:%x, port:%x",
    "ISCSI PDU Format Error for session id:%x",
    "Connection closed unexpectedly for session id:%x",
    "iSCSI Protocol Error, Connection Reset",
    "No reference to this command:%x",
    "Invalid URL in SLP request",
    "SLP Registration failed, error code:%x",
    "SLP DeRegistration failed, error code:%x",
    "SLP FindAttr command failed, error code:%x",
    "SLP FindSrvs command failed, error code:%x",
    "Nucleus failed to create Task",
    "Nucleus failed to create Queue",
    "Send message to queue failed",
    "Receive message from queue failed",
    "Ethernet link is down on Port :%d",
    "Ethernet link is up on Port :%d",
    "No more NET Buffer",
    "DHCP Renew request was NAK'd; But, continue to use current IP",
    "DHCP IP Lease expired; But, continue to use current IP",
    "Port failover to %d success",
    "Port failover to %d failed",
    "Port failover info: 0x%x %d %d %d",
    "Quellsec: XML Loaded: %d bytes",
    "Quellsec: Policy rules loaded",
    "Quellsec: Reconfiguration failed",
    "Quellsec: XML: Could not query EK providers",
    "Quellsec: XML: Unknown IKE algorithm",
    "Quellsec: XML: Unsupported transform option",
    "Quellsec: XML: Unknown transform flag",
    "Quellsec: XML: Could not create tunnel object",
    "Quellsec: XML: Could not allocate tunnel object",
    "Quellsec: XML: Unknown algorithm",
    "Quellsec: XML: Could not set algorithm properties",
    "Quellsec: XML: Could not create policy rule",
    "Quellsec: XML: Invalid IKE group specified",
    "Quellsec: Diffie-Hellman group %u (%u bits)",
    "Quellsec: Lifetime: %u seconds",
    "Quellsec: IKE SA Destroyed",
    "Quellsec: IPSec SA destroyed:",
    "Quellsec: AH inbound [%08x] | outbound [%08x]",
    "Quellsec: ESP inbound [%08x] | outbound [%08x]",
    "Quellsec: Rule selection failure, mask[%04x]",
    "Quellsec: SA selection failure, mask[%04x]",
    "Quellsec: CMI selection failure, mask[%04x]",
    "Quellsec: The maximum number of active Phase-1 SAs reached",
    "Quellsec: The maximum number of active Phase-1 negotiations reached",
    "Quellsec: Maximum QMode negotiations reached, rekey not done",
    "Quellsec: Maximum QMode negotiations reached, incoming rejected",
    "Quellsec: IPSec SA negotiations: %u done, %u successful, %u failed",
    "Quellsec: Rule commit fail",
    "Quellsec: Removing unused rules failed",
    "Quellsec: Overlapping policy block",
    "Quellsec: Too large policy block: size=%u, available size=%u",
    "Quellsec: Could not create service object",
    "Quellsec: Could not allocate service object",
    "Quellsec: Unknown CA flag",
    "Quellsec: Could not store certificate name",
    "Quellsec: Get certificate failed",
    "Quellsec: Get certificate o.k.",
    "Quellsec: Error adding certificate",
    "Quellsec: Error adding CRL",
    "Quellsec: Could not set certificate for tunnel",
    "Quellsec: Could not add aggressive mode secret",
    "Quellsec: Too many active aggressive mode negotiations",
    "Quellsec: Could not store certificate request result",
    "Quellsec: No more authentication keys available",
    "Quellsec: Out of memory while allocating local Phase-1 responder ID",
    "Quellsec: Aborting negotiation",
    "Quellsec: Could not start certificate request operation",
    "None",
};

// Indexed by the entry's severity field; a value of 4 or more is shown as invalid instead.
constexpr const char* kSeverities[] = {"Informational", "Warning", "Error", "Fatal"};

// The template filled with the entry's arguments. The table is ours and
// its conversions all take a 32-bit integer, so the five are passed as
// such whatever the template uses.
void describe(zota_node* entry, std::uint16_t code, std::span<const std::uint8_t> e) {
    // All five arguments are read as consecutive little-endian 32-bit words from kEventArgs,
    // whether or not the template uses them.
    std::uint32_t a[wire::kEventArgCount];
    for (std::size_t i = 0; i < wire::kEventArgCount; ++i)
        a[i] = le::u32(e, wire::kEventArgs + 4 * i);
    char text[kValueBytes];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Extra arguments past what the template converts are ignored, and snprintf cuts a long result
    // at kValueBytes. Example: code 40 with a[0] = 2 gives "Ethernet link is down on Port :2".
    std::snprintf(text, sizeof text, kTemplates[code], a[0], a[1], a[2], a[3], a[4]);
#pragma GCC diagnostic pop
    set_prop_val(entry, "Description", "%s", text);
}

// Sets ErrorCode, SequenceNumber and TimeStamp, then Severity and Description. The result reports
// only whether the first three were stored.
bool fill_entry(zota_node* entry, std::span<const std::uint8_t> e) {
    const std::uint16_t code = le::u16(e, wire::kEventCode);
    const std::uint16_t severity = le::u16(e, wire::kEventSeverity);
    bool ok = set_prop_val(entry, "ErrorCode", "%d", static_cast<int>(code)) >= 0;
    // The set is evaluated before "&& ok", so an earlier failure never skips the properties after
    // it.
    ok = set_prop_val(entry, "SequenceNumber", "%d",
                      static_cast<int>(le::u32(e, wire::kEventSequence))) >= 0 &&
         ok;
    ok = set_prop_val(entry, "TimeStamp", "%d",
                      static_cast<int>(le::u32(e, wire::kEventTimeStamp))) >= 0 &&
         ok;
    // An out-of-range severity returns before any template lookup, so such an entry gets the
    // invalid description even when its code is known.
    if (severity >= std::size(kSeverities)) {
        set_prop_val(entry, "Severity", "INVALID SEVERITY LEVEL!");
        set_prop_val(entry, "Description", "INVALID Description!!");
        return ok;
    }
    set_prop_val(entry, "Severity", "%s", kSeverities[severity]);
    // Example: code 7 fills the ioctl failure template with the five arguments, while code 200
    // shows the text carried in the entry.
    if (code < kTemplateCount) {
        describe(entry, code, e);
    } else {
        const std::string_view own = le::text(e, wire::kEventText, wire::kEventTextBytes);
        // %.* prints at most the view's length, so a text field with no terminator is still
        // printed within the entry.
        set_prop_val(entry, "Description", "%.*s", static_cast<int>(own.size()), own.data());
    }
    return ok;
}

// The adapter of an EventLog action with its chip type checked; null when
// the action must stop (its status recorded where the caller should see it).
zota_node* log_adapter(zota_node* event_log, std::uint32_t& port) {
    // event_log is the group the action ran on, and its parent is taken as the adapter.
    zota_node* adapter = event_log ? event_log->parent : nullptr;
    if (adapter == nullptr) return nullptr;
    const std::uint32_t type = get_kx_type(adapter);
    // An unknown chip type stops without setting a status, while the Tamrin type records
    // kNotThisController so the caller sees why.
    if (type == kKxTypeUnknown) return nullptr;
    if (type == kKxTypeTamrin) {
        zota_set_last_status(ns::kNotThisController, nullptr);
        return nullptr;
    }
    // The command goes through the adapter's first port as nic_first_port picks it, and an adapter
    // with no port stops the action.
    port = nic_first_port(adapter);
    return port == kZotaNoPort ? nullptr : adapter;
}

std::uint32_t do_RefreshEventLog(zota_node* group, zota_node* action, zota_params&) {
    // Unlike the clear, the refresh refuses to run on a virtual function.
    if (vm_flag == 1) return fail_because(ns::kVirtualFunction);
    std::uint32_t port = 0;
    zota_node* adapter = log_adapter(group, port);
    if (adapter == nullptr) return st::kFailed;
    // Domain and port number come from the action node, while the port comes from the adapter's
    // first port.
    return get_eventlog_entries(port, get_domain_id(action), get_phba_port_number(action), adapter,
                                0);
}

std::uint32_t do_ClearEventLog(zota_node* group, zota_node* action, zota_params&) {
    std::uint32_t port = 0;
    zota_node* adapter = log_adapter(group, port);
    if (adapter == nullptr) return st::kFailed;
    // The adapter's instance number goes as the last argument of the clear command.
    const std::uint32_t instance = zota::walk::instance_number(adapter);
    std::array<std::uint8_t, wire::kEventClearBytes> clear{};
    if (std::uint32_t s = ioctl_clear_event_log(port, clear, 0, 0, instance); s != 0) {
        // A failed clear records kEventLogClear and returns the command's own status, leaving the
        // shown entries as they were.
        zota_set_last_status(ns::kEventLogClear, nullptr);
        return s;
    }
    // After a clear the entries are read again, so the tree shows whatever the firmware still
    // holds.
    if (std::uint32_t s = get_eventlog_entries(port, get_domain_id(action),
                                               get_phba_port_number(action), adapter, 0);
        s != 0)
        return s;
    // The configuration signature is written only when both the clear and the re-read succeeded.
    nic_config_changed(adapter);
    return st::kOk;
}

} // namespace

// Builds one EventLogEntry for each counted entry, and a builder failure stops with kFailed,
// keeping the entries already built.
std::uint32_t Fill_EventLog_Entries(std::span<const std::uint8_t> buffer, zota_node* event_log) {
    // The firmware's count is believed only as far as the answer and the
    // group's room go.
    const std::uint32_t count = zota_event_log_count(buffer, kEventLogRoom);
    for (std::uint32_t i = 0; i < count; ++i) {
        zota_node* entry = initialize_EventLogEntry(event_log, nullptr, nullptr, nullptr);
        if (entry == nullptr) return st::kFailed;
        // Entry i starts at kEventLogEntries + i * kEventEntryBytes; for i = 2 that is two entry
        // sizes past the start of the entries.
        fill_entry(entry, buffer.subspan(wire::kEventLogEntries + i * wire::kEventEntryBytes,
                                         wire::kEventEntryBytes));
    }
    return st::kOk;
}

// Replaces the adapter's EventLogEntry instances with what the firmware answers now; lhba and
// port_number go to the command as given.
std::uint32_t get_eventlog_entries(std::uint32_t port, std::uint32_t lhba,
                                   std::uint32_t port_number, zota_node* adapter, std::uint32_t) {
    zota_node* event_log = zota::walk::child(adapter, "EventLog");
    if (event_log == nullptr) return st::kFailed;
    // Old entries are purged before the read, so a failed read leaves the group empty rather than
    // stale.
    if (std::uint32_t s = purge_nodes_within(event_log, "EventLogEntry"); s != 0) return s;
    // The buffer starts zeroed and is freed on every return path below.
    NicBuffer raw(wire::kEventLogBytes);
    if (!raw) return st::kFailed;
    std::span<std::uint8_t> buffer = raw.span();
    // The progress scope covers one part the size of the buffer, marked done once the command
    // returns.
    zota::progress::Scope progress("EventLog", 1, buffer.size());
    zota::progress::part("event log", buffer.size(), 1);
    // Filled by the command and used below as a byte count; it stays 0 if the command does not set
    // it.
    std::uint16_t answered = 0;
    const std::uint32_t s = ioctl_get_eventlog_entries(
        port, buffer, static_cast<std::uint32_t>(buffer.size()), &answered, lhba, port_number,
        zota::walk::instance_number(adapter));
    // 30: the firmware had more than the buffer holds; what fitted is shown.
    if (s != 0 && s != st::kInsufficientBuffer) return fail_because(ns::kEventLogRead);
    zota::progress::chunk_done(buffer.size());
    // Entries are taken from what the firmware answered, never from the
    // zeros after it, whatever its count says.
    const std::size_t length = std::min<std::size_t>(answered, buffer.size());
    // Any failure from Fill_EventLog_Entries is reported as kFailed.
    return Fill_EventLog_Entries(buffer.first(length), event_log) != 0 ? st::kFailed : st::kOk;
}

// Loads the log at start-up. A Tamrin adapter succeeds without reading, and a failed read is only
// logged, so this still answers kOk.
std::uint32_t ZOTA_get_all_eventlog(zota_node* adapter) {
    if (adapter == nullptr) return st::kFailed;
    const std::uint32_t type = get_kx_type(adapter);
    if (type == kKxTypeUnknown) return st::kFailed;
    if (type == kKxTypeTamrin) return st::kOk;
    const std::uint32_t port = nic_first_port(adapter);
    // Unlike the unknown chip check, no port is a failure here, since the read cannot be sent
    // anywhere.
    if (port == kZotaNoPort) return st::kFailed;
    if (get_eventlog_entries(port, 0, 0, adapter, 0) != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_CRITICAL, "Eventlog failure\n");
    return st::kOk;
}

void zota_register_eventlog_handlers() {
    zota_register_action_handler("do_RefreshEventLog", do_RefreshEventLog);
    zota_register_action_handler("do_ClearEventLog", do_ClearEventLog);
}
