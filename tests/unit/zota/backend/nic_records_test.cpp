// The readers of the NIC side's answers keep within the answer whatever its
// counts and lengths claim.
#include "common/le.h"
#include "zota/backend/nic/nic_records.h"
#include "zota/os/wire/nic_wire.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// Builds a profile answer: a zeroed header up to the first descriptor, the claimed count written
// at its field, then the given descriptors appended. The count is set apart from the descriptors,
// so a case can claim more than it holds.
std::vector<std::uint8_t> profile(std::uint32_t count, std::vector<std::vector<std::uint8_t>> ds) {
    std::vector<std::uint8_t> out(wire::kProfileDescriptors, 0);
    le::put_u32(out, wire::kProfileCount, count);
    for (const auto& d : ds)
        out.insert(out.end(), d.begin(), d.end());
    return out;
}

// One NIC-function descriptor whose length field is its own full size. The function is written
// with the six bits from 0x400 upward set, so a walk finds it only when it compares the low ten
// bits.
std::vector<std::uint8_t> nic_descriptor(std::uint16_t function, std::uint8_t state) {
    std::vector<std::uint8_t> d(wire::kDescNicFunctionBytes, 0);
    d[wire::kDescType] = wire::kDescNicFunction;
    d[wire::kDescLength] = wire::kDescNicFunctionBytes;
    le::put_u16(d, wire::kDescFunction, static_cast<std::uint16_t>(function | 0xFC00));
    d[wire::kDescSriov] = state;
    return d;
}

// The walk returns 1 when it finds function 3 (and writes its state), 0 when the descriptors are
// well formed but none is function 3, and -1 when a count or length would step outside the answer.
TEST(NicRecords, ProfileWalk) {
    // A four-byte descriptor of another kind, which the walk must step over by its length to reach
    // the next one.
    std::vector<std::uint8_t> other = {7, 4, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> answer;
        int want;
        std::uint8_t state;
    } cases[] = {
        {"found after another kind", profile(2, {other, nic_descriptor(3, 1)}), 1, 1},
        {"function bits above 10 ignored", profile(1, {nic_descriptor(3, 0)}), 1, 0},
        {"no descriptor of the function", profile(1, {nic_descriptor(2, 1)}), 0, 0},
        {"count past the answer", profile(9, {nic_descriptor(2, 1)}), -1, 0},
        {"length 0", profile(2, {{7, 0, 0, 0}, nic_descriptor(3, 1)}), -1, 0},
        {"runs past the end", profile(1, {{80, 200, 0, 0}}), -1, 0},
        {"shorter than its header", {1, 0}, -1, 0},
    };
    // State is zeroed before each call and checked only on a find, because the other outcomes make
    // no promise about it.
    for (const Case& c : cases) {
        std::uint8_t state = 0;
        EXPECT_EQ(zota_find_profile_descriptor(c.answer, 3, state), c.want) << c.what;
        if (c.want == 1) {
            EXPECT_EQ(state, c.state) << c.what;
        }
    }
}

// Room for three whole entries plus ten spare bytes. The claimed count of 100000 is cut to 3 by
// the answer, or to 2 when the caller's room is 2. A five-byte answer gives 0.
TEST(NicRecords, CountsBoundedByAnswerAndRoom) {
    std::vector<std::uint8_t> log(wire::kEventLogEntries + 3 * wire::kEventEntryBytes + 10, 0);
    le::put_u32(log, wire::kEventLogCount, 100000);
    EXPECT_EQ(zota_event_log_count(log, 1024), 3u);
    EXPECT_EQ(zota_event_log_count(log, 2), 2u);
    EXPECT_EQ(zota_event_log_count(std::span(log).first(5), 1024), 0u);

    // One KX3 record is held while 1000 are claimed. A match returns the record's byte offset, so
    // the first record gives kKxConfRecords.
    std::vector<std::uint8_t> conf(wire::kKxConfRecords + wire::kKxConfRecordBytes, 0);
    le::put_u32(conf, wire::kKxConfCount, 1000);
    conf[wire::kKxConfRecords + wire::kKxConfFunction] = 2;
    EXPECT_EQ(zota_find_kx3_record(conf, 2), static_cast<long>(wire::kKxConfRecords));
    // With a sub-part field set, the record belongs to a part of function 2 and is not matched, so
    // the search has nothing left and returns -1.
    conf[wire::kKxConfRecords + wire::kKxConfSub1] = 1; // a record of one of its parts
    EXPECT_EQ(zota_find_kx3_record(conf, 2), -1);
    EXPECT_EQ(zota_find_kx3_record(std::span(conf).first(2), 2), -1);
}

// The module count is a single byte. With room for three modules, 200 gives 3, 2 stays 2, and a
// four-byte answer gives 0.
TEST(NicRecords, ExtFatCountsStayWithinTheAnswer) {
    // Capabilities: a count past the answer's room is cut to the modules it holds.
    std::vector<std::uint8_t> caps(wire::kExtFatModules + 3 * wire::kExtFatModuleBytes + 5, 0);
    caps[wire::kExtFatModuleCount] = 200;
    EXPECT_EQ(zota_extfat_module_count(caps), 3u);
    caps[wire::kExtFatModuleCount] = 2;
    EXPECT_EQ(zota_extfat_module_count(caps), 2u);
    EXPECT_EQ(zota_extfat_module_count(std::span(caps).first(4)), 0u);

    // String table: two entries held, nine claimed; a name filling its field.
    std::vector<std::uint8_t> table(wire::kExtFatStrings + 2 * wire::kExtFatStringBytes, 'x');
    // Nine entries are claimed but two are held. The second entry's text is never written, so its
    // field stays all 'x' with no terminator. The reader still stops at the field's width.
    le::put_u32(table, wire::kExtFatStringCount, 9);
    le::put_u32(table, wire::kExtFatStrings + wire::kExtFatStringId, 7);
    le::put_text(table, wire::kExtFatStrings + wire::kExtFatStringText,
                 wire::kExtFatStringTextBytes, "Init");
    le::put_u32(table, wire::kExtFatStrings + wire::kExtFatStringBytes + wire::kExtFatStringId, 9);
    const auto names = zota_extfat_module_names(table);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], (std::pair<std::uint32_t, std::string>{7, "Init"}));
    EXPECT_EQ(names[1].second, std::string(wire::kExtFatStringTextBytes, 'x'));

    // ARM log: whole entries only, and an entry size the record cannot carry.
    struct Case {
        std::uint32_t count, size;
        std::size_t body; // bytes after the header
        bool bad;
        std::size_t taken;
    } cases[] = {
        {3, 16, 48, false, 48}, {5, 16, 40, false, 32}, {0, 16, 48, false, 0},
        {3, 0, 48, true, 0},    {3, 256, 800, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> log(wire::kExtFatLog + c.body, 0);
        le::put_u32(log, wire::kExtFatLogCount, c.count);
        le::put_u32(log, wire::kExtFatLogEntryBytes, c.size);
        const ZotaArmLog taken = zota_extfat_log(log);
        EXPECT_EQ(taken.claimed, c.count);
        EXPECT_EQ(taken.bad_size, c.bad) << c.count << "x" << c.size;
        EXPECT_EQ(taken.entries.size(), c.taken) << c.count << "x" << c.size;
    }
    // A seven-byte answer is too short to read the claim, so it reports 0.
    EXPECT_EQ(zota_extfat_log(std::span(caps).first(7)).claimed, 0u);
}

} // namespace
