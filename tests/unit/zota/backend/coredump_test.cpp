// Core dumps through the library against the adapter emulator: the file is
// a new file of segment records with the header last, every byte of a
// segment is the emulator's, and what the firmware claims is bounded.
#include "emulator/maint_model.h"
#include "maint_harness.h"
#include "zota/backend/maintenance/coredump.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/backend/shared/node_address.h"
#include "zota/os/host_facts.h"
#include "zota/os/wire/coredump_wire.h"

#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
using Bytes = std::vector<std::uint8_t>;

// The adapter every dump here is run on; run() and at() take it as the node's path.
const char* const kKx3 = "Korvex0";
// The output name as a client gives it; host() maps it into the test's directory, so each test
// that expects a written dump creates /dumps there first.
const char* const kOut = "/dumps/core.bin";
constexpr std::uint32_t kKx3AsicId = 0x123451bc; // sixth hexadecimal digit "1": KX3

// One segment record as parse reads it back: the header's fields in aggregate order, then the data
// bytes exactly as stored, still compressed when compressed is nonzero.
struct Record {
    std::uint32_t component, segment, instance, compressed, offset, status;
    std::uint8_t attr_a, attr_b;
    Bytes data;
};

// well_formed stays false unless every record parsed cleanly up to the header and the header
// begins with the core magic.
struct DumpFile {
    std::vector<Record> records;
    Bytes header;
    bool well_formed = false;
};

// The file header is the fixed-size block at the end, so records are walked from offset 0 up to
// size minus kCoreHdrBytes. For one segment of length 10: end is size minus the header, at moves
// from 0 to kSegHdrBytes plus 10, which equals end, and the loop stops. A short, wrongly tagged or
// overlong record returns early with well_formed false.
DumpFile parse(const Bytes& f) {
    DumpFile out;
    if (f.size() < wire::kCoreHdrBytes) return out;
    const std::size_t end = f.size() - wire::kCoreHdrBytes;
    std::size_t at = 0;
    while (at < end) {
        // Checked before slicing so a truncated record header stops the parse instead of reading
        // into the file header.
        if (end - at < wire::kSegHdrBytes) return out;
        std::span<const std::uint8_t> h(f.data() + at, wire::kSegHdrBytes);
        if (le::text(h, 0, 4) != wire::kSegHdrMagic) return out;
        std::uint32_t len = le::u32(h, wire::kSegHdrLength);
        // Compared against what remains rather than adding len to at, so a huge length read from a
        // corrupt header cannot wrap past end.
        if (end - at - wire::kSegHdrBytes < len) return out;
        Record r{le::u32(h, wire::kSegHdrComp),
                 le::u32(h, wire::kSegHdrSeg),
                 le::u32(h, wire::kSegHdrInstance),
                 le::u32(h, wire::kSegHdrCompressed),
                 le::u32(h, wire::kSegHdrOffset),
                 le::u32(h, wire::kSegHdrStatus),
                 h[wire::kSegHdrAttrA],
                 h[wire::kSegHdrAttrB],
                 Bytes(f.begin() + static_cast<std::ptrdiff_t>(at + wire::kSegHdrBytes),
                       f.begin() + static_cast<std::ptrdiff_t>(at + wire::kSegHdrBytes + len))};
        out.records.push_back(std::move(r));
        at += wire::kSegHdrBytes + len;
    }
    // Reached only when the records end exactly at the header, so header always holds
    // kCoreHdrBytes bytes here.
    out.header.assign(f.begin() + static_cast<std::ptrdiff_t>(end), f.end());
    out.well_formed = le::text(out.header, 0, 4) == wire::kCoreHdrMagic;
    return out;
}

// The bytes the emulator should have produced for instance i of segment s of component c, made
// with the model's own dump_byte, so a wrong byte at any offset shows in the comparison.
Bytes expected(std::uint32_t seed, std::uint32_t c, std::uint32_t s, std::uint32_t i,
               std::uint32_t size) {
    Bytes b(size);
    for (std::uint32_t k = 0; k < size; ++k)
        b[k] = kxemu::dump_byte(seed, c, s, i, k);
    return b;
}

// A compressed record ends with its inflated length as a little-endian four-byte trailer;
// everything before it goes to UncompressData. Data shorter than the trailer, or a decompressed
// count that differs from it, gives an empty result, which then fails the comparison instead of
// matching partial data.
Bytes inflate(const Record& r) {
    if (r.data.size() < 4) return {};
    const std::uint32_t n = le::u32(r.data, r.data.size() - 4);
    Bytes out(n);
    std::uint32_t got =
        UncompressData(r.data.data(), static_cast<std::uint32_t>(r.data.size() - 4), out.data(), n);
    if (got != n) return {};
    return out;
}

// Components by ID (0 and 1 carry nothing), each a list of segments.
std::string fixture(bool dead, const std::string& components) {
    // The emulator command that sets adapter 0's maintenance model; the two empty objects fill
    // component IDs 0 and 1, so the first component given gets ID 2.
    return "set /adapters/0/maintenance {\"coredump\":{\"dead\":" +
           std::string(dead ? "true" : "false") + ",\"asic_id\":" + std::to_string(kKx3AsicId) +
           ",\"props0\":7,\"props1\":9,\"components\":[{},{}," + components + "]}}";
}

class CoreDump : public maint_test::Library {};

TEST_F(CoreDump, SegmentsOfEveryInstanceAreTheFirmwaresBytesAndTheHeaderComesLast) {
    // Component 2's first segment has highest_instance 2, so three instances; component 3's one
    // segment carries status 1.
    open("two_adapters.json",
         {fixture(false, "{\"segments\":[{\"size\":150000,\"highest_instance\":2,\"seed\":1,"
                         "\"attr_a\":4,\"attr_b\":5},{\"size\":1000,\"seed\":2}]},"
                         "{\"segments\":[{\"size\":64000,\"seed\":3,\"status\":1}]}")});
    std::filesystem::create_directories(host("/dumps"));
    auto r = run(kKx3, "RetrieveOvalinkCoreDump", {kOut});
    ASSERT_EQ(r.status, 0u) << r.message;
    DumpFile d = parse(read_host(kOut));
    ASSERT_TRUE(d.well_formed);
    // Component 2: segment 0 in three instances, segment 1 once; component
    // 3's only segment is not available.
    ASSERT_EQ(d.records.size(), 4u);
    // Instances come out in order 0 to 2, each with its own generated bytes and the same two
    // attribute bytes copied from the segment.
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.records[i].instance, i);
        EXPECT_EQ(d.records[i].data, expected(1, 2, 0, i, 150000)) << "instance " << i;
        EXPECT_EQ(d.records[i].attr_a, 4);
        EXPECT_EQ(d.records[i].attr_b, 5);
    }
    EXPECT_EQ(d.records[3].data, expected(2, 2, 1, 0, 1000));
    EXPECT_EQ(le::text(d.header, wire::kCoreHdrString, 256), "live");
    EXPECT_EQ(d.header[wire::kCoreHdrDead], 0);
    // Counts the records written, so the unavailable segment is not counted.
    EXPECT_EQ(le::u32(d.header, wire::kCoreHdrSegments), 4u);
    EXPECT_EQ(le::u32(d.header, wire::kCoreHdrAsicId), kKx3AsicId);
    EXPECT_EQ(le::u32(d.header, wire::kCoreHdrFailed), 0u);
    EXPECT_EQ(d.header[wire::kCoreHdrProps0], 7);
    EXPECT_EQ(d.header[wire::kCoreHdrProps1], 9);
    struct stat sb {};
    ASSERT_EQ(::stat(host(kOut).c_str(), &sb), 0);
    // The dump is created readable and writable by the owner only.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

// Six identical components take IDs 2 to 7; a dead adapter's dump holds only components 4 and 7,
// and the run succeeds while its code asks for a reboot.
TEST_F(CoreDump, ADeadAdapterSkipsTheLiveComponentsAndAsksForAReboot) {
    const std::string seg = "{\"segments\":[{\"size\":100,\"seed\":9}]}";
    open("two_adapters.json",
         {fixture(true, seg + "," + seg + "," + seg + "," + seg + "," + seg + "," + seg)});
    std::filesystem::create_directories(host("/dumps"));
    auto r = run(kKx3, "RetrieveOvalinkCoreDump", {kOut});
    ASSERT_EQ(r.status, 0u) << r.message;
    EXPECT_EQ(r.code, st::kDeadDumpReboot);
    DumpFile d = parse(read_host(kOut));
    ASSERT_TRUE(d.well_formed);
    std::vector<std::uint32_t> components;
    for (const Record& rec : d.records)
        components.push_back(rec.component);
    EXPECT_EQ(components, (std::vector<std::uint32_t>{4, 7}));
    EXPECT_EQ(le::text(d.header, wire::kCoreHdrString, 256), "Dead");
    EXPECT_EQ(d.header[wire::kCoreHdrDead], 1);
}

// All three segments belong to component 2: a failed read, an answer claiming more bytes than
// asked, and an intact one that shows the dump goes on past both.
TEST_F(CoreDump, FirmwareFailuresAndOverlongAnswersAreRecordedNotTrusted) {
    open("two_adapters.json",
         {fixture(false, "{\"segments\":[{\"size\":1000,\"seed\":1,\"fail_read\":true},"
                         "{\"size\":100000,\"seed\":2,\"overreport\":100000},"
                         "{\"size\":10,\"seed\":3}]}")});
    std::filesystem::create_directories(host("/dumps"));
    auto r = run(kKx3, "RetrieveOvalinkCoreDump", {kOut});
    ASSERT_EQ(r.status, 0u) << r.message;
    DumpFile d = parse(read_host(kOut));
    ASSERT_TRUE(d.well_formed);
    ASSERT_EQ(d.records.size(), 3u);
    EXPECT_TRUE(d.records[0].data.empty());
    // The answer claims more than was asked: the piece is refused, nothing
    // past what the firmware could hold is copied.
    EXPECT_TRUE(d.records[1].data.empty());
    EXPECT_EQ(d.records[2].data, expected(3, 2, 2, 0, 10));
    // Any failed segment sets the header's failed word.
    EXPECT_EQ(le::u32(d.header, wire::kCoreHdrFailed), wire::kCoreHdrFailedWord);
}

TEST_F(CoreDump, AnExistingFileOrALinkIsNeverTouched) {
    open("two_adapters.json", {fixture(false, "{\"segments\":[{\"size\":10}]}")});
    write_host("/dumps/old.bin", {1, 2, 3});
    write_host("/etc/precious", {4, 5, 6});
    // The link points outside /dumps, so following it would overwrite a file the test checks
    // afterwards.
    std::filesystem::create_symlink(host("/etc/precious"), host("/dumps/link.bin"));
    for (const char* name : {"/dumps/old.bin", "/dumps/link.bin"}) {
        auto r = run(kKx3, "RetrieveOvalinkCoreDump", {name});
        EXPECT_EQ(r.status, st::kFailed) << name;
        EXPECT_EQ(r.code, st::kBadFileName) << name;
    }
    EXPECT_EQ(read_host("/dumps/old.bin"), (Bytes{1, 2, 3}));
    EXPECT_EQ(read_host("/etc/precious"), (Bytes{4, 5, 6}));
    // A name that climbs out of the directory is refused with the same code.
    EXPECT_EQ(run(kKx3, "RetrieveOvalinkCoreDump", {"/dumps/../../escape.bin"}).code,
              st::kBadFileName);
}

// A dump that fails once its file is begun leaves nothing under the name
// asked for, nor a temporary beside it, and the next attempt goes through.
TEST_F(CoreDump, AFailedDumpLeavesNoFileAndTheRetrySucceeds) {
    // Two segments of 150000 bytes each, 300000 in all.
    open("two_adapters.json", {fixture(false, "{\"segments\":[{\"size\":150000,\"seed\":1},"
                                              "{\"size\":150000,\"seed\":2}]}")});
    std::filesystem::create_directories(host("/dumps"));
    auto nothing_left = [&] { return std::filesystem::is_empty(host("/dumps")); };
    {
        // The disk takes the first segment, not the second.
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // 200000 bytes holds the first segment but not the second, so the write fails partway
        // through the file.
        small.rlim_cur = 200000;
        // Ignored so exceeding the limit makes the write return an error instead of killing the
        // test process; both settings are restored before any assertion on the result.
        auto* xfsz = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        auto r = run(kKx3, "RetrieveOvalinkCoreDump", {kOut});
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, xfsz);
        EXPECT_EQ(r.status, st::kFailed);
        EXPECT_EQ(r.code, st::kCoreDumpWrite) << r.message;
        EXPECT_TRUE(nothing_left());
    }
    // The firmware names an ASIC that gives no dump, after the file was begun.
    ctl("set /adapters/0/maintenance/coredump/asic_id " + std::to_string(0x123452bc));
    EXPECT_EQ(run(kKx3, "RetrieveOvalinkCoreDump", {kOut}).code, st::kNotSupported);
    EXPECT_TRUE(nothing_left());

    ctl("set /adapters/0/maintenance/coredump/asic_id " + std::to_string(kKx3AsicId));
    auto r = run(kKx3, "RetrieveOvalinkCoreDump", {kOut});
    ASSERT_EQ(r.status, 0u) << r.message;
    DumpFile d = parse(read_host(kOut));
    EXPECT_TRUE(d.well_formed);
    ASSERT_EQ(d.records.size(), 2u);
    EXPECT_EQ(d.records[1].data, expected(2, 2, 1, 0, 150000));
    // Exactly one entry remains, the committed dump, with no temporary beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("/dumps")), {}), 1);

    // Its progress, as a client polls it: the segments and their bytes.
    ZOTA_PROGRESS p{};
    ASSERT_EQ(ZOTA_get_progress(&p), 0u);
    EXPECT_EQ(p.active, 0u);
    EXPECT_STREQ(p.action, "RetrieveOvalinkCoreDump");
    EXPECT_EQ(p.parts, 2u);
    EXPECT_EQ(p.part_number, 2u);
    EXPECT_STREQ(p.part, "segment 2.1.0");
    // 150000 bytes in reads of 64000 take 64000, 64000 and 22000: three chunks.
    EXPECT_EQ(p.part_chunks, 3u); // 64000-byte reads
    // Both segments' bytes, 2 times 150000.
    EXPECT_EQ(p.bytes, 300000u);
    EXPECT_EQ(p.bytes_done, 300000u);
}

// Calls the segment writer directly, with compression on, bypassing the action; the library lock
// is held for the whole test while the tree is walked and the writer used.
TEST_F(CoreDump, ACompressedSegmentInflatesToTheFirmwaresBytes) {
    open("two_adapters.json",
         {fixture(false, "{\"segments\":[{\"size\":200000,\"seed\":5,\"highest_instance\":1}]}")});
    std::filesystem::create_directories(host("/dumps"));
    zota_lock_guard lock(zota_library_mutex());
    zota_coredump d;
    zota_node* nic = zota::walk::instances(at(kKx3), "NICPhysicalHBA").front();
    d.port = get_port_number(nic);
    ASSERT_EQ(d.file.create(kOut), zota::maint::FileError::None);
    for (std::uint32_t i = 0; i < 2; ++i)
        ASSERT_TRUE(ZOTA_write_each_segment_data(d, 2, 0, i, 0, 200000, {}, true, 0, 0));
    ASSERT_TRUE(d.file.commit());
    Bytes f = read_host(kOut);
    // The writer adds no file header, so a block carrying only the core magic is appended and
    // parse accepts the records.
    f.resize(f.size() + wire::kCoreHdrBytes); // no file header: parse as if one followed
    std::memcpy(f.data() + f.size() - wire::kCoreHdrBytes, wire::kCoreHdrMagic.data(), 4);
    DumpFile parsed = parse(f);
    ASSERT_EQ(parsed.records.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(parsed.records[i].compressed, 1u);
        // Compression must shrink the data, and inflating must give back exactly the bytes of that
        // instance.
        EXPECT_LT(parsed.records[i].data.size(), 200000u);
        EXPECT_EQ(inflate(parsed.records[i]), expected(5, 2, 0, i, 200000));
    }
}

TEST(AsicType, SixthHexadecimalDigitDecides) {
    // Each ASIC word paired with the type ZOTA_get_asic_type must return; the trace prints a
    // failing word in hexadecimal.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, kAsicTypeZero},
                                                             {0x123450bc, kAsicTypeKx2},
                                                             {0x123451bc, kAsicTypeKx3},
                                                             {0x12340abc, kAsicTypeTamrin},
                                                             {0x12345bcc, kAsicTypeTamrin},
                                                             {0x123452bc, kAsicTypeUnsupported},
                                                             {0x12345fbc, kAsicTypeUnsupported},
                                                             {0x12345, kAsicTypeNone},
                                                             {0x123459bc, kAsicTypeNone}};
    for (auto [word, type] : cases)
        EXPECT_EQ(ZOTA_get_asic_type(word), type) << std::hex << word;
}

} // namespace
