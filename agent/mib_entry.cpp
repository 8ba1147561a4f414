/*
 * Keeps the MIB entries in two forms: a doubly linked list through pFirstMib and pLastMib, and a
 * vector in the same order that owns them. The lookups binary-search that vector, so they are
 * right only while list order is OID order.
 */
#include "agent/mib_entry.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

MibEntry* pFirstMib = nullptr;
MibEntry* pLastMib = nullptr;
MibEntry* pMib = nullptr;

namespace {

// The same entries as the linked list, in list order, owning them.
std::vector<std::unique_ptr<MibEntry>>& sorted_entries() {
    static std::vector<std::unique_ptr<MibEntry>> entries;
    return entries;
}

} // namespace

// The new entry is zeroed. The caller owns it until InsertMibEntry takes it or FreeMibEntry
// deletes it.
MibEntry* AllocMibEntry() {
    return std::make_unique<MibEntry>(MibEntry{}).release();
}

void FreeMibEntry(MibEntry* entry) {
    std::unique_ptr<MibEntry> drop(entry);
}

int CompareEntryOid(const MibEntry& entry, const oid* name, std::size_t len) {
    std::size_t elen = static_cast<std::size_t>(entry.oid_len);
    std::size_t n = std::min(elen, len);
    for (std::size_t i = 0; i < n; ++i) {
        oid a = entry.oid[i];
        if (a != name[i]) return a < name[i] ? -1 : 1;
    }
    if (elen == len) return 0;
    return elen < len ? -1 : 1;
}

// The vector takes ownership. A null entry is ignored, and a null after means append at the end.
void InsertMibEntry(MibEntry* entry, MibEntry* after) {
    if (!entry) return;
    auto& entries = sorted_entries();
    std::unique_ptr<MibEntry> owned(entry);
    // The first entry after an empty list starts both the list and the vector afresh.
    if (!pFirstMib) {
        entry->prev = entry->next = nullptr;
        pFirstMib = pLastMib = entry;
        entries.clear();
        entries.push_back(std::move(owned));
        return;
    }
    if (!after) after = pLastMib;
    entry->prev = after;
    entry->next = after->next;
    if (after->next) after->next->prev = entry;
    after->next = entry;
    if (after == pLastMib) {
        pLastMib = entry;
        entries.push_back(std::move(owned));
        return;
    }
    // Not an append: keep the array in list order as well.
    auto pos = std::find_if(entries.begin(), entries.end(),
                            [after](const auto& e) { return e.get() == after; });
    entries.insert(pos + 1, std::move(owned));
}

// Destroys every entry and clears all three pointers, so none of them points into freed memory.
void releaseAllMIBEntries() {
    sorted_entries().clear();
    pFirstMib = pLastMib = pMib = nullptr;
}

std::size_t MibEntryCount() {
    return sorted_entries().size();
}

namespace {

// First entry whose OID is not less than (strict=false) or greater than
// (strict=true) the request.
MibEntry* bound(const oid* name, std::size_t len, bool strict) {
    auto& entries = sorted_entries();
    // partition_point needs the vector sorted by OID. Non-strict stops at the first entry that is
    // not less, giving the exact match; strict stops at the first entry that is greater, giving
    // the next one.
    auto it = std::partition_point(entries.begin(), entries.end(), [&](const auto& e) {
        int c = CompareEntryOid(*e, name, len);
        return strict ? c <= 0 : c < 0;
    });
    return it == entries.end() ? nullptr : it->get();
}

} // namespace

MibEntry* FindMibEntryExact(const oid* name, std::size_t len) {
    MibEntry* e = bound(name, len, false);
    return (e && CompareEntryOid(*e, name, len) == 0) ? e : nullptr;
}

MibEntry* FindMibEntryNext(const oid* name, std::size_t len) {
    return bound(name, len, true);
}
