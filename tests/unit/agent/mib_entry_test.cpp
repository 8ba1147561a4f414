/*
 * Tests the global doubly linked list of MIB entries, with pFirstMib at its head and pLastMib at
 * its tail. The tests cover inserting after a given entry, lookups, freeing every entry and
 * comparing OIDs. Each list test builds entries with make and inserts them. The fixture then frees
 * the whole list, so the globals start empty for the next test.
 */
#include "agent/mib_entry.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace {

// Allocates an entry, then writes each id at the current oid_len and advances it, so {1, 3, 2}
// appends three sub-identifiers in that order.
MibEntry* make(std::initializer_list<std::uint32_t> ids) {
    MibEntry* e = AllocMibEntry();
    for (auto id : ids)
        e->oid[e->oid_len++] = id;
    return e;
}

// Walks next links from pFirstMib and keeps each entry's last sub-identifier, so a list holding
// .1, .2 and .3 in order yields {1, 2, 3}. Every entry needs oid_len of at least one.
std::vector<std::uint32_t> last_ids_forward() {
    std::vector<std::uint32_t> out;
    for (MibEntry* e = pFirstMib; e; e = e->next)
        out.push_back(e->oid[e->oid_len - 1]);
    return out;
}

class MibList : public ::testing::Test {
  protected:
    // Freeing here keeps one test's entries out of the shared head and tail pointers that the next
    // test checks.
    void TearDown() override { releaseAllMIBEntries(); }
};

TEST_F(MibList, FirstInsertBecomesHeadAndTailAndAppendsMoveTheTail) {
    // A null entry must leave the list untouched, so the head stays null.
    InsertMibEntry(nullptr, pLastMib); // ignored
    EXPECT_EQ(pFirstMib, nullptr);

    MibEntry* a = make({1, 3, 1});
    // The first entry into an empty list becomes both head and tail, with no neighbours.
    InsertMibEntry(a, pLastMib);
    EXPECT_EQ(pFirstMib, a);
    EXPECT_EQ(pLastMib, a);
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(a->next, nullptr);

    MibEntry* b = make({1, 3, 2});
    InsertMibEntry(b, pLastMib);
    EXPECT_EQ(pFirstMib, a);
    EXPECT_EQ(pLastMib, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(a->next, b);
}

TEST_F(MibList, InsertBehindAnInnerEntryKeepsListAndLookupsInOrder) {
    MibEntry* a = make({1, 3, 1});
    MibEntry* c = make({1, 3, 3});
    InsertMibEntry(a, pLastMib);
    InsertMibEntry(c, pLastMib);
    MibEntry* b = make({1, 3, 2});
    // Inserting after a, an inner entry, must link b between a and c and leave the tail at c.
    InsertMibEntry(b, a);
    EXPECT_EQ(last_ids_forward(), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(pLastMib, c);

    const oid after_a[] = {1, 3, 1};
    // FindMibEntryNext returns the entry after an exact match, here b for 1.3.1.
    EXPECT_EQ(FindMibEntryNext(after_a, 3), b);
    const oid exact_b[] = {1, 3, 2};
    EXPECT_EQ(FindMibEntryExact(exact_b, 3), b);
}

TEST_F(MibList, ReleaseLeavesNothingReachable) {
    InsertMibEntry(make({1, 3, 1}), pLastMib);
    InsertMibEntry(make({1, 3, 2}), pLastMib);
    // pMib points into the list, so the release must clear it as well.
    pMib = pLastMib;
    releaseAllMIBEntries();
    EXPECT_EQ(pFirstMib, nullptr);
    EXPECT_EQ(pLastMib, nullptr);
    EXPECT_EQ(pMib, nullptr);
    EXPECT_EQ(MibEntryCount(), 0u);
    const oid any[] = {1};
    EXPECT_EQ(FindMibEntryNext(any, 1), nullptr);
}

TEST(MibOidOrder, PrefixSortsFirstAndLargeSubidsCompareUnsigned) {
    MibEntry e{};
    e.oid[0] = 1;
    e.oid[1] = 0xFFFFFFFFu;
    e.oid_len = 2;
    const oid shorter[] = {1};
    const oid bigger[] = {1, 0xFFFFFFFFu, 0};
    const oid smaller[] = {1, 7};
    EXPECT_GT(CompareEntryOid(e, shorter, 1), 0);
    // e is a prefix of 1.4294967295.0, so e sorts first.
    EXPECT_LT(CompareEntryOid(e, bigger, 3), 0);
    EXPECT_GT(CompareEntryOid(e, smaller, 2), 0);
}

} // namespace
