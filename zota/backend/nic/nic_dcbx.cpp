// A port's DCBX state: the port variables and the administrator, peer and
// operational settings of priority flow control, priority groups and
// application TLVs, read once per port at start-up into the port's DCBX
// groups.
#include "common/le.h"
#include "zota/backend/adapter/port_function.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/persist.h"
#include "zota/core/property.h"
#include "zota/os/commands.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/builders.h"

#include <algorithm>
#include <array>
#include <string>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;

namespace {

using Record = std::array<std::uint8_t, wire::kDcbxBytes>;
using Builder = zota_node* (*)(zota_node*, zota_node*, zota_node*, const zota_params*);

// The three views of each DCB feature, in the order the firmware lists them.
enum Side : int { kAdmin = 0, kPeer = 1, kOper = 2 };

// Any set bit of the mask counts, so a mask of several bits gives Yes when any one of them is set.
const char* yes_no(std::uint8_t flags, std::uint8_t bit) {
    return flags & bit ? "Yes" : "No";
}

// Walks a slash-separated path one child at a time from port, and a missing step gives null. For
// "DCBX/PFC/PeerPFCSetting" it looks up DCBX, then PFC, then PeerPFCSetting.
zota_node* path(zota_node* port, const char* relative) {
    zota_node* n = port;
    std::string rest = relative;
    for (std::size_t from = 0; n != nullptr && from <= rest.size();) {
        const std::size_t slash = rest.find('/', from);
        // On the last segment slash is npos, and substr clips the count to what is left, so the
        // whole tail is taken.
        n = zota::walk::child(n, rest.substr(from, slash - from).c_str());
        // The last segment has no slash after it, so the loop ends once it has been looked up.
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return n;
}

// The flags a settings group shows: each side shows only what it has.
void put_flags(zota_node* g, int side, std::uint8_t flags) {
    if (g == nullptr) return;
    // Admin and peer show Advertise, Enabled and Willing, peer and operational show Error, and
    // only operational shows OperationalMode and Synced.
    if (side != kOper) {
        set_prop_val(g, "Advertise", "%s", yes_no(flags, wire::kDcbxAdvertise));
        set_prop_val(g, "Enabled", "%s", yes_no(flags, wire::kDcbxEnabled));
        set_prop_val(g, "Willing", "%s", yes_no(flags, wire::kDcbxWilling));
    }
    if (side != kAdmin) set_prop_val(g, "Error", "%s", yes_no(flags, wire::kDcbxError));
    if (side == kOper) {
        set_prop_val(g, "OperationalMode", "%s", flags & wire::kDcbxOperational ? "True" : "False");
        set_prop_val(g, "Synced", "%s", yes_no(flags, wire::kDcbxSynced));
    }
}

void port_vars(zota_node* port, const Record& r) {
    zota_node* g = path(port, "DCBX/DCBXPortVars");
    if (g == nullptr) return;
    set_prop_val(g, "OperatingVersion", "%u", le::u8(r, wire::kDcbxOperVersion));
    set_prop_val(g, "MaxVersion", "%u", le::u8(r, wire::kDcbxMaxVersion));
    // Only a byte of exactly 1 gives Enabled here, or CIN on the next line; any other value reads
    // as Disabled or CEE.
    set_prop_val(g, "DCBXState", "%s", le::u8(r, wire::kDcbxState) == 1 ? "Enabled" : "Disabled");
    set_prop_val(g, "DCBXMode", "%s", le::u8(r, wire::kDcbxMode) == 1 ? "CIN" : "CEE");
    static constexpr const char* kCounters[wire::kDcbxCounterCount] = {
        "SequenceNumber",           "AckNumber",
        "PeerSequenceNumber",       "PeerAckNumber",
        "PFCFeatureSequenceNumber", "PGFeatureSequenceNumber",
        "AppFeatureSequenceNumber"};
    // The counters are consecutive little-endian 32-bit words, so counter i is at kDcbxCounters +
    // 4*i; PeerSequenceNumber, the third, is at +8.
    for (std::size_t i = 0; i < wire::kDcbxCounterCount; ++i)
        set_prop_val(g, kCounters[i], "%u", le::u32(r, wire::kDcbxCounters + 4 * i));
}

void pfc(zota_node* port, const Record& r) {
    static constexpr const char* kGroups[] = {"DCBX/PFC/AdministratorPFCSetting",
                                              "DCBX/PFC/PeerPFCSetting",
                                              "DCBX/PFC/OperationalPFCSettings"};
    for (int side = kAdmin; side <= kOper; ++side) {
        zota_node* g = path(port, kGroups[side]);
        // Each side has two bytes, flags then priority bitmap, so the peer side reads its flags at
        // kDcbxPfc+2 and its bitmap at kDcbxPfc+3.
        const std::size_t at = wire::kDcbxPfc + 2 * static_cast<std::size_t>(side);
        put_flags(g, side, le::u8(r, at));
        // put_flags already returns on a null group, so only the bitmap needs this check.
        if (g) set_prop_val(g, "PriorityBitMap", "%u", le::u8(r, at + 1));
    }
}

void priority_groups(zota_node* port, const Record& r) {
    static constexpr const char* kGroups[] = {"DCBX/PriorityGroups/AdministratorPGSetting",
                                              "DCBX/PriorityGroups/PeerPGSetting",
                                              "DCBX/PriorityGroups/OperationalPGSettings"};
    static constexpr Builder kBuild[] = {initialize_AdministratorPGSetting_PG,
                                         initialize_PeerPGSetting_PG,
                                         initialize_OperationalPGSettings_PG};
    for (int side = kAdmin; side <= kOper; ++side) {
        zota_node* g = path(port, kGroups[side]);
        if (g == nullptr) continue;
        // Each side has its own block of kDcbxPgBytes holding flags, a group count and per-group
        // bandwidth and membership bytes.
        const std::size_t at = wire::kDcbxPg + wire::kDcbxPgBytes * static_cast<std::size_t>(side);
        put_flags(g, side, le::u8(r, at));
        // The firmware's count is capped, so at most kDcbxPgCount PG instances are built and read
        // for a side.
        const std::uint8_t groups =
            std::min<std::uint8_t>(le::u8(r, at + wire::kDcbxPgNum), wire::kDcbxPgCount);
        set_prop_val(g, "NumPGSupported", "%u", groups);
        // Old PG instances are removed first, so a reload replaces the list rather than adding to
        // it.
        purge_nodes_within(g, "PG");
        for (std::uint8_t i = 0; i < groups; ++i) {
            zota_node* pg = kBuild[side](g, nullptr, nullptr, nullptr);
            // If the builder cannot make an instance, that side's remaining groups are skipped,
            // while NumPGSupported still shows the capped count.
            if (pg == nullptr) break;
            set_prop_val(pg, "Bandwidth", "%u", le::u8(r, at + wire::kDcbxPgBandwidth + i));
            set_prop_val(pg, "PriorityMembership", "0x%02x",
                         le::u8(r, at + wire::kDcbxPgMembers + i));
        }
    }
}

void applications(zota_node* port, const Record& r) {
    static constexpr const char* kGroups[] = {"DCBX/ApplicationTLVGroups/AdministratorTLVSetting",
                                              "DCBX/ApplicationTLVGroups/PeerTLVSetting",
                                              "DCBX/ApplicationTLVGroups/OperationalTLVSettings"};
    static constexpr Builder kBuild[] = {initialize_AdministratorTLVSetting_ApplicationTLV,
                                         initialize_PeerTLVSetting_ApplicationTLV,
                                         initialize_OperationalTLVSettings_ApplicationTLV};
    // The three lists share the entries; none may reach past the record.
    std::size_t next = 0;
    // The entries of all three sides sit in one array in admin, peer, operational order, and next
    // is where the current side's entries start.
    for (int side = kAdmin; side <= kOper; ++side) {
        zota_node* g = path(port, kGroups[side]);
        const std::size_t count =
            std::min<std::size_t>(le::u8(r, wire::kDcbxAppCounts + static_cast<std::size_t>(side)),
                                  wire::kDcbxAppRoom - next);
        if (g != nullptr) {
            put_flags(g, side, le::u8(r, wire::kDcbxAppFlags + static_cast<std::size_t>(side)));
            purge_nodes_within(g, "ApplicationTLV");
            for (std::size_t i = 0; i < count; ++i) {
                zota_node* app = kBuild[side](g, nullptr, nullptr, nullptr);
                if (app == nullptr) break;
                const std::size_t at = wire::kDcbxApps + (next + i) * wire::kDcbxAppBytes;
                set_prop_val(app, "ProtocolSelector", "%u", le::u8(r, at + wire::kDcbxAppSelector));
                set_prop_val(app, "PriorityBitMap", "%u", le::u8(r, at + wire::kDcbxAppBitmap));
                set_prop_val(app, "ProtocolID", "%u", le::u32(r, at + wire::kDcbxAppProtocol));
                // The OUI is three bytes, so only the low 24 bits of the 32-bit read are shown.
                set_prop_val(app, "OUI", "0x%06x", le::u32(r, at + wire::kDcbxAppOui) & 0xFFFFFF);
            }
        }
        // next advances by the clamped count even when the group is missing or the builder stopped
        // early, so later sides still start at their own entries.
        next += count;
    }
}

} // namespace

// Reads the port's DCBX record with one firmware command, then writes it into the four DCBX areas.
// A port with no function mapping gives kFailed, and a failed command returns its own status with
// no group changed.
std::uint32_t zota_load_port_dcbx(zota_node* port) {
    zota_port_function f;
    if (!zota_node_port_function(port, f)) return st::kFailed;
    // The record starts zeroed, so any byte the command leaves unset reads as zero.
    Record r{};
    const std::uint32_t s =
        ioctl_get_dcbx_cfg_params(f.port, r, f.domain, f.port_number, f.protocol);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: DCBX of port %u not read (status %u)\n", __func__,
               f.port_number, s);
        return s;
    }
    port_vars(port, r);
    pfc(port, r);
    priority_groups(port, r);
    applications(port, r);
    return st::kOk;
}
