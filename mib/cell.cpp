/*
 * Reads one MIB cell for a row. row_context first gathers the facts that come from the index
 * rather than from a property: instance, identity and counts, the latter looked up in the
 * snapshot's sorted instance tables. mib_read_cell then gets the text in one of two ways: for the
 * instance description it climbs three parents up from the statistics node, and otherwise it
 * follows the column's path from the row's handle and reads the named property. It hands that text
 * and the row facts to mib_convert. When a read or the conversion fails, mib_fallback fills the
 * value, and only a Const column reports that as success.
 */
#include "mib/cell.h"

#include "mib/snapshot.h"
#include "mib/tree_reads.h"
#include "zota/core/zota.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using mibtree::follow;
using mibtree::node_name;
using mibtree::read_property;

// "<description> 10Gb iSCSI Initiator /<Korvex>/<physical HBA>/<logical HBA>",
// from the logical HBA's statistics group up.
bool instance_description(std::uint32_t stats, std::string& text) {
    std::uint32_t lhba = 0, phba = 0, korvex = 0;
    std::string lname, pname, kname, description;
    // Each call needs the tag the one before it found, so the chain stops at the first failure and
    // leaves text untouched.
    if (ZOTA_get_parent_tag(stats, &lhba) != 0 || !node_name(lhba, lname) ||
        ZOTA_get_parent_tag(lhba, &phba) != 0 || !node_name(phba, pname) ||
        ZOTA_get_parent_tag(phba, &korvex) != 0 || !node_name(korvex, kname) ||
        !read_property(korvex, "Description", description))
        return false;
    // Built only when every name and the description were read.
    text = description + " 10Gb iSCSI Initiator /" + kname + "/" + pname + "/" + lname;
    return true;
}

// The instance of a table with that instance and index (tables are sorted).
const MibInstance* find_instance(const std::vector<MibInstance>& table, std::uint32_t instance,
                                 std::uint32_t index) {
    // partition_point needs the table sorted by (instance, index) in that order, and finds the
    // first entry not below the key; for example, in {(1,0),(2,0),(2,3)} the key (2,3) lands on
    // the third entry.
    auto it = std::partition_point(table.begin(), table.end(), [&](const MibInstance& r) {
        return std::tie(r.instance, r.index) < std::tie(instance, index);
    });
    // Landing on a larger key, or past the end, means there is no such entry.
    return it != table.end() && it->instance == instance && it->index == index ? &*it : nullptr;
}

// Facts of the row that do not come from a property.
MibRowContext row_context(const MibColumn& column, const MibSnapshot& snap,
                          std::span<const std::uint32_t> index) {
    MibRowContext row;
    row.index = index;
    // An empty index sets no instance.
    if (!index.empty()) row.instance = index[0];
    switch (column.rows) {
    case MibRows::Identity:
    case MibRows::IdentitySub:
    case MibRows::ChapCredential:
        // The identity is the second index component, so (4, 7) gives 7; a shorter index leaves it
        // unset.
        if (index.size() >= 2) row.identity = index[1];
        break;
    case MibRows::InitiatorAuth:
        // Here the index is (instance, 1, identity), so the identity is the third component.
        if (index.size() >= 3) row.identity = index[2];
        break;
    case MibRows::Session:
    case MibRows::SessionStats:
        // The middle component is the constant 1, so the session entry is looked up by (instance,
        // session), skipping index[1].
        if (index.size() >= 3)
            if (const MibInstance* s = find_instance(snap.SessionGroupTag, index[0], index[2])) {
                row.identity = s->identity;
                row.count = s->count;
            }
        break;
    case MibRows::Instance:
    case MibRows::InstanceNode:
    case MibRows::InstancePortal:
        // The instance's own entry is keyed with index 0.
        if (const MibInstance* l = find_instance(snap.LHAgroupTag, row.instance, 0))
            row.count = l->count;
        break;
    default:
        break;
    }
    return row;
}

} // namespace

bool mib_read_cell(const MibColumn& column, const MibSnapshot& snap, const MibRow& mrow,
                   MibValue& out) {
    const std::uint32_t handle = mrow.handle;
    MibRowContext row = row_context(column, snap, mrow.key());
    std::string text, local;
    bool read = true;
    // The description needs no property: the handle is the statistics group that
    // instance_description climbs from.
    if (column.conv == MibConv::InstDescr) {
        read = instance_description(handle, text);
    } else if (column.property[0] != '\0') {
        std::uint32_t node = 0;
        read = follow(handle, column.path, node) && read_property(node, column.property, text);
        // The paired address also needs the same node's SourceIPAddress; if that read fails, the
        // local address is left unset and the conversion yields the empty string.
        if (read && column.conv == MibConv::PairedInetOctets &&
            read_property(node, "SourceIPAddress", local))
            row.local_address = local;
    }
    if (read && mib_convert(column, text, row, out)) return true;
    // Reached both when the property could not be read and when its text did not convert.
    mib_fallback(column, out);
    // A fixed answer is the value, not a fallback.
    return column.conv == MibConv::Const;
}
