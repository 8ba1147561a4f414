#include "mib/cell.h"

#include "mib/snapshot.h"
#include "zota/core/zota.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

std::uint32_t steady_uptime() {
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10);
}

std::uint32_t (*uptime_source)() = steady_uptime;

// Follows a path ("up/InitiatorDefaultLoginOptions") from a node.
bool follow(std::uint32_t node, std::string_view path, std::uint32_t& out) {
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (step == "up") {
            if (ZOTA_get_parent_tag(node, &node) != 0) return false;
            continue;
        }
        char name[ZOTA_NAME_BYTES] = {};
        if (step.size() >= sizeof name) return false;
        std::memcpy(name, step.data(), step.size());
        if (ZOTA_get_node_tag(node, name, &node, ZOTA_KIND_GROUP) != 0) return false;
    }
    out = node;
    return true;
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

bool node_name(std::uint32_t node, std::string& name) {
    char text[ZOTA_NAME_BYTES] = {};
    if (ZOTA_get_node_name(node, text, ZOTA_KIND_ANY) != 0) return false;
    name = text;
    return true;
}

// "<description> 10Gb iSCSI Initiator /<Korvex>/<physical HBA>/<logical HBA>",
// from the logical HBA's statistics group up.
bool instance_description(std::uint32_t stats, std::string& text) {
    std::uint32_t lhba = 0, phba = 0, korvex = 0;
    std::string lname, pname, kname, description;
    if (ZOTA_get_parent_tag(stats, &lhba) != 0 || !node_name(lhba, lname) ||
        ZOTA_get_parent_tag(lhba, &phba) != 0 || !node_name(phba, pname) ||
        ZOTA_get_parent_tag(phba, &korvex) != 0 || !node_name(korvex, kname) ||
        !read_property(korvex, "Description", description))
        return false;
    text = description + " 10Gb iSCSI Initiator /" + kname + "/" + pname + "/" + lname;
    return true;
}

// The uptime at which an instance's login failure count was last seen to
// move: 0 until it moves while the agent watches.
struct FailureWatch {
    std::uint64_t count = 0;
    std::uint32_t when = 0;
};

std::uint32_t failure_time(std::uint32_t instance, std::string_view count_text) {
    static std::unordered_map<std::uint32_t, FailureWatch> watches;
    std::uint64_t count = 0;
    if (!mib_parse_u64(count_text, count)) return watches[instance].when;
    auto [it, first] = watches.try_emplace(instance, FailureWatch{count, 0});
    if (!first && it->second.count != count) {
        it->second.count = count;
        it->second.when = uptime_source();
    }
    return it->second.when;
}

// Facts of the row that do not come from a property.
MibRowContext row_context(const MibColumn& column, std::span<const std::uint32_t> index) {
    MibRowContext row;
    row.index = index;
    if (!index.empty()) row.instance = index[0];
    switch (column.rows) {
    case MibRows::Identity:
    case MibRows::IdentitySub:
    case MibRows::ChapCredential:
        if (index.size() >= 2) row.identity = index[1];
        break;
    case MibRows::InitiatorAuth:
        if (index.size() >= 3) row.identity = index[2];
        break;
    case MibRows::Session:
    case MibRows::SessionStats:
        if (index.size() >= 3)
            if (const MibInstance* s = mib_find_session(index[2])) {
                row.identity = s->identity;
                row.count = s->count;
            }
        break;
    case MibRows::Instance:
    case MibRows::InstanceNode:
    case MibRows::InstancePortal:
        if (const MibInstance* l = mib_find_lhba(row.instance)) row.count = l->count;
        break;
    default:
        break;
    }
    return row;
}

} // namespace

void mib_set_uptime_source(std::uint32_t (*uptime)()) {
    uptime_source = uptime ? uptime : steady_uptime;
}

void mib_read_cell(const MibColumn& column, std::span<const std::uint32_t> index,
                   std::uint32_t handle, MibValue& out) {
    MibRowContext row = row_context(column, index);
    std::string text, local;
    bool read = true;
    if (column.conv == MibConv::InstDescr) {
        read = instance_description(handle, text);
    } else if (column.property[0] != '\0') {
        std::uint32_t node = 0;
        read = follow(handle, column.path, node) && read_property(node, column.property, text);
        if (read && column.conv == MibConv::PairedInetOctets &&
            read_property(node, "SourceIPAddress", local))
            row.local_address = local;
    }
    if (read && column.conv == MibConv::FailureTime)
        row.failure_time = failure_time(row.instance, text);
    if (!read || !mib_convert(column, text, row, out)) mib_fallback(column, out);
}
