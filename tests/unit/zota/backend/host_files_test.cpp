// The host files through the hierarchy: what the start-up repairs and
// loads, what the target, portal and option writers put in the files, and
// what the reconciliations make of them. The tree is one adapter with two
// iSCSI ports, built by the real schema builders.
#include "tests/unit/zota/core/host_root.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"

#include <array>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace zota::files;
namespace walk = zota::walk;

namespace {

// Shared, not per fixture, because build_tree is a plain function handed to the backend and can
// reach no fixture object; the adapter and both logical HBAs it builds are read back through
// lhba(i).
struct Tree {
    zota_node* korvex = nullptr;
    std::array<zota_node*, 2> lhba{};
} tree;

// Builds one Korvex adapter under node 0, then for each of the two slots a physical HBA under that
// adapter and a logical HBA under it. Any null node returns 1, so ZOTA_init in SetUp fails its
// assertion instead of running on a half-built tree.
std::uint32_t build_tree() {
    tree.korvex = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
    if (tree.korvex == nullptr) return 1;
    // Loops by reference so each array slot receives its node; both physical HBAs hang under the
    // same adapter, which is why the files name them iSCSIPhysicalHBA0 and iSCSIPhysicalHBA1.
    for (zota_node*& lhba : tree.lhba) {
        zota_node* phba = initialize_iSCSIPhysicalHBA(tree.korvex, nullptr, nullptr, nullptr);
        lhba = phba ? initialize_LogicalHBA(phba, nullptr, nullptr, nullptr) : nullptr;
        if (lhba == nullptr) return 1;
        // This initiator name is what the target writers copy into field 8 of each saved target
        // line, as the expected line in the option-inheritance test shows.
        set_cached(walk::child(lhba, "InitiatoriSCSIName"), "InitiatoriSCSIName",
                   "iqn.2002-08.com.korvex.00-11-22-33-44-55:00");
    }
    return 0;
}

// Reads in binary so a CR or a missing final line end is seen byte for byte; a file that cannot be
// opened yields empty text.
std::string slurp(File f) {
    std::ifstream in(path(f), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An ASSERT in a void helper only returns from put, not from the calling test. prepare_dir comes
// first so the file's directory exists, and the truncating write replaces whatever was there.
void put(File f, const std::string& text) {
    ASSERT_EQ(prepare_dir(), 0u);
    std::ofstream(path(f), std::ios::binary | std::ios::trunc) << text;
}

// The return code of read_lines is dropped; callers compare only the lines it leaves in the
// vector.
std::vector<std::string> lines_of(File f) {
    std::vector<std::string> out;
    read_lines(f, out);
    return out;
}

// The copy of a file as it was, kept beside it when the start-up check drops lines.
std::string bad_copy(File f) {
    return path(f) + ".bad";
}

// Masks to the permission bits; a failed stat gives 0, so a missing file never passes for 0600 or
// 0644.
unsigned mode_of(File f) {
    struct stat st {};
    return ::stat(path(f).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Only the code of the last status is returned; the text, sized by kLastStatusBytes, is read and
// discarded.
std::uint32_t last_code() {
    std::uint32_t code = 0;
    char text[kLastStatusBytes];
    zota_get_last_status(&code, text);
    return code;
}

const char* kT1 = "iqn.2001-05.com.example:t1";

// root_ is built before SetUp and destroyed after TearDown, so ZOTA_exit and the backend reset run
// while it still exists.
class HostFiles : public ::testing::Test {
  protected:
    TempHostRoot root_;
    // The schema and the backend must be in place before ZOTA_init, which must succeed before the
    // directory is prepared.
    void SetUp() override {
        zota_schema_install();
        zota_schema_set_backend(build_tree, nullptr);
        ASSERT_EQ(ZOTA_init(), 0u);
        ASSERT_EQ(prepare_dir(), 0u);
    }
    // Clears the backend so the next test's SetUp starts from a fresh registration.
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
    }

    // Only 0 and 1 are valid indexes: the tree has exactly two logical HBAs.
    static zota_node* lhba(int i = 0) { return tree.lhba[i]; }
    static zota_node* options_of(zota_node* group, const char* name) {
        return walk::child(group, name);
    }
    static zota_node* auth_of(zota_node* options) { return walk::child(options, "Authentication"); }

    // Builds the target and its portals in the hierarchy only, with cached names, addresses and
    // ports (the port as decimal text); nothing reaches the saved-targets file until a test calls
    // add_target_into_file.
    static zota_node* target(zota_node* lhba, const char* name,
                             std::initializer_list<std::pair<const char*, int>> portals = {}) {
        zota_node* t = initialize_Target(lhba, nullptr, nullptr, nullptr);
        EXPECT_NE(t, nullptr);
        set_cached(t, "TargetISCSIName", name);
        for (auto [address, port] : portals) {
            zota_node* p = initialize_TargetPortal(t, nullptr, nullptr, nullptr);
            set_cached(p, "TargetIPAddress", address);
            set_cached(p, "TargetPortNumber", std::to_string(port));
        }
        return t;
    }
    // The MAC set here becomes field 6 of the portal's saved line, as the expected line in the
    // SendTargets test shows.
    static zota_node* stp(zota_node* lhba, const char* address, int port) {
        zota_node* s =
            initialize_SendTargetPortal(walk::child(lhba, "Discovery"), nullptr, nullptr, nullptr);
        EXPECT_NE(s, nullptr);
        set_cached(s, "IPAddress", address);
        set_cached(s, "PortNumber", std::to_string(port));
        set_cached(s, "PortMacAddress", "00-11-22-33-44-66");
        return s;
    }
    // Lists each portal as "address:port" in walk order, so whole restores and refreshes can be
    // compared as one vector.
    static std::vector<std::string> stps(zota_node* lhba) {
        std::vector<std::string> out;
        for (zota_node* s : walk::instances(walk::child(lhba, "Discovery"), "SendTargetPortal"))
            out.push_back(cached(s, "IPAddress") + ":" + cached(s, "PortNumber"));
        return out;
    }
};

} // namespace

// Loading twice must leave one default line; the second load finds the line and appends nothing.
TEST_F(HostFiles, InitiatorLoginOptionsDefaultLoadAndRewrite) {
    ASSERT_EQ(zota_load_initiator_login_options(lhba(), false), 0u);
    ASSERT_EQ(zota_load_initiator_login_options(lhba(), false), 0u);
    EXPECT_EQ(slurp(File::InitiatorLoginOptions),
              "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,Yes,Yes,None,None,None,,,,,Prohibited,"
              "Prohibited,Prohibited\n");
    // The options file is kept owner-only; the names file below is 0644.
    EXPECT_EQ(mode_of(File::InitiatorLoginOptions), 0600u);

    // Port 1's line, with what an older version stored.
    ASSERT_EQ(append(File::InitiatorLoginOptions,
                     "korvex0,ISCSIPHYSICALHBA1,LogicalHBA0,No,Yes,CRC32C,None,One-Way CHAP,,"
                     "DefaultValue,tname,TargetSecret,,,\n"),
              0u);
    // The appended line names its adapter and port in other cases and carries secrets; loading
    // with true for port 1 still finds it, but the secrets come back empty and CHAPParam takes its
    // default.
    zota_node* io1 = options_of(lhba(1), "InitiatorLoginOptions");
    ASSERT_EQ(zota_load_initiator_login_options(lhba(1), true), 0u);
    EXPECT_EQ(cached(io1, "HeaderDigest"), "CRC32C");
    EXPECT_EQ(cached(io1, "HeaderParam"), "Prohibited");
    EXPECT_EQ(cached(auth_of(io1), "AuthenticationMethod"), "One-Way CHAP");
    EXPECT_EQ(cached(auth_of(io1), "InitiatorSecret"), "");
    EXPECT_EQ(cached(auth_of(io1), "TargetSecret"), "");
    EXPECT_EQ(cached(auth_of(io1), "CHAPParam"), "Prohibited");
    EXPECT_EQ(lines_of(File::InitiatorLoginOptions).size(), 2u);

    // Fields are counted from 1: the three names, then two yes/no options, then HeaderDigest (6)
    // and DataDigest (7). Setting DataDigest on port 0 touches only field 7 of line one.
    ASSERT_EQ(set_initiator_loginoptions(lhba(), "DataDigest", "CRC32C"), 0u);
    std::vector<std::string> lines = lines_of(File::InitiatorLoginOptions);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[0], 7), "CRC32C");
    EXPECT_EQ(field(lines[1], 6), "CRC32C"); // the other port's line as it was

    // A value that would forge a line is refused before anything is written.
    std::string before = slurp(File::InitiatorLoginOptions);
    // A comma, LF or CR in a value would split or forge a line, so each is refused with 6, which
    // is also the last status; the file text is checked unchanged afterwards.
    for (const char* forged : {"secret,Korvex9", "secret\nKorvex9,x", "a\rb"}) {
        EXPECT_EQ(set_initiator_loginoptions(lhba(), "TargetSecret", forged), 6u);
        EXPECT_EQ(last_code(), 6u);
    }
    EXPECT_EQ(slurp(File::InitiatorLoginOptions), before);
}

// A file edited on another system: its CR is no part of the last value, and
// the rewrite after it (a CR would be refused as a forged line) succeeds.
TEST_F(HostFiles, LinesEndedWithCrLfLoadWithoutTheCr) {
    // The line ends in CR LF; the last field must load as "Preferred", not "Preferred\r", and the
    // rewrite writes an LF-only line.
    put(File::InitiatorLoginOptions,
        "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,Yes,Yes,None,None,None,,,,,Prohibited,Prohibited,"
        "Preferred\r\n");
    ASSERT_EQ(zota_load_initiator_login_options(lhba(), true), 0u);
    EXPECT_EQ(cached(options_of(lhba(), "InitiatorLoginOptions"), "DataParam"), "Preferred");
    ASSERT_EQ(set_initiator_loginoptions(lhba(), "HeaderDigest", "CRC32C"), 0u);
    EXPECT_EQ(slurp(File::InitiatorLoginOptions),
              "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,Yes,Yes,CRC32C,None,None,,,,,Prohibited,"
              "Prohibited,Preferred\n");
}

// With no file at all, setting an option on port 1 creates the one line naming iSCSIPhysicalHBA1
// with ImmediateData (field 5) as No; port 0 still has no line, so reading its options fails.
TEST_F(HostFiles, AnOptionRewriteWithoutItsLineAppendsIt) {
    ASSERT_EQ(set_initiator_loginoptions(lhba(1), "ImmediateData", "No"), 0u);
    std::vector<std::string> lines = lines_of(File::InitiatorLoginOptions);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(field(lines[0], 2), "iSCSIPhysicalHBA1");
    EXPECT_EQ(field(lines[0], 5), "No");
    EXPECT_EQ(get_initiator_loginoptions(lhba(1)), 0u);
    EXPECT_NE(get_initiator_loginoptions(lhba(0)), 0u);
}

// The default name is the MAC as lowercase dashed hex with ":00", e.g. 00-0e-1e-ab-cd-ef; a second
// append finds it and writes nothing.
TEST_F(HostFiles, InitiatorNamesDefaultCompatibilityAndRead) {
    const std::array<std::uint8_t, 6> mac = {0x00, 0x0e, 0x1e, 0xab, 0xcd, 0xef};
    ASSERT_EQ(zota_append_default_initiator_name(lhba(), mac), 0u);
    ASSERT_EQ(zota_append_default_initiator_name(lhba(), mac), 0u);
    EXPECT_EQ(slurp(File::InitiatorNames),
              "Korvex0,LogicalHBA0,iqn.2002-08.com.korvex.00-0e-1e-ab-cd-ef:00,\n");
    EXPECT_EQ(mode_of(File::InitiatorNames), 0644u);

    std::string name, alias;
    ASSERT_EQ(zota_write_initiator_name(lhba(), "iqn.2002-08.com.korvex:host", "rack 4"), 0u);
    ASSERT_EQ(zota_read_initiator_name(lhba(), name, alias), 0u);
    EXPECT_EQ(name, "iqn.2002-08.com.korvex:host");
    EXPECT_EQ(alias, "rack 4");
    // An alias containing a comma would add a field, so it is refused with 6.
    EXPECT_EQ(zota_write_initiator_name(lhba(), "iqn.x", "a,b"), 6u);

    // Lines of the older layout in adapter 1's block (lines 32..63) only.
    std::string old;
    for (int i = 0; i < 34; ++i)
        old += "iSCSIPhysicalHBA" + std::to_string(i % 2) + ",LogicalHBA0,iqn.n" +
               std::to_string(i) + (i == 33 ? "\n" : ",al\n");
    put(File::InitiatorNames, old);
    ASSERT_EQ(check_for_compatibility(1), 0u);
    std::vector<std::string> lines = lines_of(File::InitiatorNames);
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_EQ(lines[31], "iSCSIPhysicalHBA1,LogicalHBA0,iqn.n31,al");
    EXPECT_EQ(lines[32], "Korvex1,LogicalHBA0,iqn.n32,al");
    EXPECT_EQ(lines[33], "Korvex1,LogicalHBA0,iqn.n33,");

    ::unlink(path(File::InitiatorNames).c_str());
    EXPECT_NE(zota_read_initiator_name(lhba(), name, alias), 0u);
}

// The start-up check keeps every sound line of a file with bad ones, in
// order; the file as it was stays beside it (0600, the newest one), and the
// log says, at the level it shows by default, how many lines went and why.
TEST_F(HostFiles, BadLinesAreDroppedAndTheSoundOnesKept) {
    // line(n) has exactly n commas: two inside names, n - 3 filler, and one before the tag.
    // line(16) has 17 fields; a full saved target line has 20 commas.
    const std::string names = "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0";
    auto line = [&](std::size_t commas, char tag = 'x') {
        return names + std::string(commas - 3, ',') + "," + tag + "\n";
    };
    // Drops the trailing LF to imitate a file whose last line has no line end.
    auto unended = [](std::string l) {
        l.pop_back();
        return l;
    };
    // Each case's kept text is what must remain: empty means the file is sound and must be
    // untouched, and "=" means every line is dropped. The cases show saved targets keeping lines
    // of 16, 17, 18 and 20 commas but not 19, and the options file refusing 13.
    struct Case {
        File file;
        std::string text, kept;
    } cases[] = {
        {File::SavedTargets, line(16) + line(20) + line(16, 'y'), ""},
        {File::SavedTargets, line(16) + line(19) + line(17), line(16) + line(17)},
        {File::SavedTargets, line(16) + names + std::string(kMaxLine, ',') + "\n" + line(18),
         line(16) + line(18)},
        {File::SavedTargets,
         "LogicalHBA0,iSCSIPhysicalHBA0,Korvex0" + std::string(14, ',') + "\n" + line(16),
         line(16)},
        // An append cut short by a writer that died: only that line goes.
        {File::SavedTargets, line(16) + line(20) + names + ",iqn.2001-05.com.exa",
         line(16) + line(20)},
        // A sound last line that only lacks its line end (an editor that
        // writes none) is kept; ended when the file is next written whole.
        {File::SavedTargets, line(16) + unended(line(20)), ""},
        {File::InitiatorLoginOptions, unended(line(14)), ""},
        {File::SavedTargets, line(19) + unended(line(20)), line(20)},
        // Without its line end, a line that ends in a secret (an older
        // layout) or in an empty field cannot be told from a cut one.
        {File::SavedTargets, line(20) + unended(line(16)), line(20)},
        {File::SavedTargets, line(20) + names + std::string(18, ','), line(20)},
        {File::SendTargetPortals, line(14) + line(17), ""},
        {File::SendTargetPortals, line(16), "="},
        {File::InitiatorLoginOptions, line(11) + line(12) + line(14), ""},
        {File::InitiatorLoginOptions, line(13) + line(11), line(11)},
    };
    // The .bad copies are never deleted between cases, so each case reads the copy first; a sound
    // file must leave it exactly as it was.
    for (Case& c : cases) {
        const bool sound = c.kept.empty();
        if (sound) c.kept = c.text;
        if (c.kept == "=") c.kept.clear();
        const std::string bad = path(c.file) + ".bad";
        auto copy = [&] {
            std::ifstream in(bad, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string copy_before = copy();
        put(c.file, c.text);
        ::chmod(path(c.file).c_str(), 0644);
        EXPECT_EQ(check_for_corrupted_database(), 0u);
        // On failure this prints the file's name and the first 80 bytes of the case's text.
        EXPECT_EQ(slurp(c.file), c.kept) << info(c.file).name << ": " << c.text.substr(0, 80);
        EXPECT_EQ(mode_of(c.file), 0600u);
        if (sound) {
            EXPECT_EQ(copy(), copy_before) << info(c.file).name; // no copy made
        } else {
            EXPECT_EQ(copy(), c.text);
            struct stat st {};
            EXPECT_EQ(::stat(bad.c_str(), &st) == 0 ? st.st_mode & 0777 : 0, 0600u);
        }
        ::unlink(path(c.file).c_str());
    }
    // The newest copy is the one kept; the log names the file, the count and
    // the reasons.
    std::ifstream in(bad_copy(File::SavedTargets), std::ios::binary);
    // The last saved-targets case with dropped lines is cases[9], and later cases touch other
    // files, so its text must be the copy left beside savetgt.txt.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), cases[9].text);
    // Each expected message names the file, the count dropped of the total and the reason,
    // matching cases 1 to 4 in turn.
    std::ifstream log(root_.path / "tmp/zota2d.log");
    const std::string logged(std::istreambuf_iterator<char>(log), {});
    for (const char* said :
         {"savetgt.txt: dropped 1 of its 3 lines (1 with a wrong number of fields); the file as "
          "it was is kept as savetgt.txt.bad",
          "savetgt.txt: dropped 1 of its 3 lines (1 longer than a line can be)",
          "savetgt.txt: dropped 1 of its 2 lines (1 not naming an adapter, port and logical HBA)",
          "savetgt.txt: dropped 1 of its 3 lines (1 cut short (no line end))"})
        EXPECT_NE(logged.find(said), std::string::npos) << said << "\n" << logged;
}

// The initiator's HeaderDigest (field 11) and TargetSecret (field 17) are copied into the target
// line; adding the same target twice keeps one line.
TEST_F(HostFiles, TargetLinesInheritOptionsAndAreNotDuplicated) {
    zota_node* io = options_of(lhba(), "InitiatorLoginOptions");
    set_cached(io, "HeaderDigest", "CRC32C");
    set_cached(auth_of(io), "TargetSecret", "secret-of-12");
    zota_node* t = target(lhba(), kT1, {{"10.0.0.1", 3260}});
    ASSERT_EQ(add_target_into_file(lhba(), t, kT1, "10.0.0.1", 3260, nullptr), 0u);
    ASSERT_EQ(add_target_into_file(lhba(), t, kT1, "10.0.0.1", 3260, nullptr), 0u);
    std::vector<std::string> lines = lines_of(File::SavedTargets);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,iqn.2001-05.com.example:t1,"
                        "10.0.0.1,3260,,iqn.2002-08.com.korvex.00-11-22-33-44-55:00,Yes,Yes,"
                        "CRC32C,None,None,,,,secret-of-12,Static,Prohibited,Prohibited,"
                        "Prohibited");
    // The target's own option group is filled with the inherited digest as well as the file.
    EXPECT_EQ(cached(options_of(t, "TargetLoginOptions"), "HeaderDigest"), "CRC32C");
    EXPECT_EQ(mode_of(File::SavedTargets), 0600u);

    // Found through a SendTargets portal: that portal's options.
    zota_node* s = stp(lhba(), "10.0.0.9", 3260);
    set_cached(options_of(s, "SendTargetPortalLoginOptions"), "DataDigest", "CRC32C");
    ASSERT_EQ(add_target_into_file(lhba(), t, kT1, "10.0.0.2", 3260, s), 0u);
    lines = lines_of(File::SavedTargets);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[1], 12), "CRC32C");
    EXPECT_EQ(field(lines[1], 11), "None");

    // Names match regardless of case, ports as whole numbers (326 is not 3260), and a line under
    // port 0 is no duplicate for port 1.
    EXPECT_TRUE(
        check_for_duplicate_target_in_file(lhba(), "IQN.2001-05.COM.EXAMPLE:T1", "10.0.0.2", 3260));
    EXPECT_FALSE(check_for_duplicate_target_in_file(lhba(), kT1, "10.0.0.2", 326));
    EXPECT_FALSE(check_for_duplicate_target_in_file(lhba(1), kT1, "10.0.0.2", 3260));

    std::string before = slurp(File::SavedTargets);
    // A name carrying a comma and an adapter name would forge fields, so the write is refused and
    // the file left byte for byte.
    EXPECT_EQ(add_target_into_file(lhba(), t, "iqn.x,Korvex0", "10.0.0.3", 3260, nullptr), 6u);
    EXPECT_EQ(slurp(File::SavedTargets), before);
}

// Whole fields decide which lines go: port 326 is not 3260, qualifier 1 is
// not 12, target ...:t1 is not ...:t10.
TEST_F(HostFiles, RemovalsMatchWholeFields) {
    const char* kT10 = "iqn.2001-05.com.example:t10";
    zota_node* t1 = target(lhba(), kT1);
    zota_node* t10 = target(lhba(), kT10);
    ASSERT_EQ(add_target_into_file(lhba(), t1, kT1, "10.0.0.1", 3260, nullptr), 0u);
    ASSERT_EQ(add_target_into_file(lhba(), t1, kT1, "10.0.0.1", 326, nullptr), 0u);
    ASSERT_EQ(add_target_into_file(lhba(), t10, kT10, "10.0.0.1", 3260, nullptr), 0u);
    // Each qualifier update adds a session line for t1; 12 twice adds only one, giving three
    // target lines plus two session lines.
    for (std::uint32_t q : {1u, 12u, 12u})
        ASSERT_EQ(ZOTA_update_tgt_entry(lhba(), t1, "10.0.0.1", 3260, q), 0u);
    ASSERT_EQ(lines_of(File::SavedTargets).size(), 5u); // the second qualifier 12 is a duplicate
    EXPECT_TRUE(ZOTA_check_duplicate_target_entry(lhba(), kT1, "10.0.0.1", 3260, 12));
    EXPECT_FALSE(ZOTA_check_duplicate_target_entry(lhba(), kT1, "10.0.0.1", 3260, 2));

    // Removal with qualifier 1 takes only that session line; removal without a qualifier at port
    // 326 takes only the 326 target line.
    ASSERT_EQ(ZOTA_remove_target_from_file(lhba(), kT1, "10.0.0.1", 3260, 1), 0u);
    ASSERT_EQ(remove_target_from_file(lhba(), kT1, "10.0.0.1", 326), 0u);
    std::vector<std::string> lines = lines_of(File::SavedTargets);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(field(lines[0], 6), "3260");
    EXPECT_EQ(field(lines[1], 4), kT10);
    EXPECT_EQ(field(lines[2], 7), "12");

    // Removal without a qualifier at 3260 takes t1's target line and its session line with
    // qualifier 12, leaving t10's alone.
    ASSERT_EQ(remove_target_from_file(lhba(), kT1, "10.0.0.1", 3260), 0u);
    lines = lines_of(File::SavedTargets);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(field(lines[0], 4), kT10);
}

TEST_F(HostFiles, TargetOptionRewritesTouchOnlyThatTargetsLines) {
    const char* kT2 = "iqn.2001-05.com.example:t2";
    zota_node* t1 = target(lhba(), kT1, {{"10.0.0.1", 3260}, {"10.0.0.2", 3260}});
    zota_node* t2 = target(lhba(), kT2, {{"10.0.0.1", 3260}});
    ASSERT_EQ(add_target_into_file(lhba(), t1, kT1, "10.0.0.1", 3260, nullptr), 0u);
    ASSERT_EQ(add_target_into_file(lhba(), t2, kT2, "10.0.0.1", 3260, nullptr), 0u);
    ASSERT_EQ(ZOTA_update_tgt_entry(lhba(), t1, "10.0.0.1", 3260, 5), 0u);

    // The rewrite replaces t1's line in place, leaves t2's line and t1's session line (qualifier
    // 5) at None, and appends a line for t1's second tree portal, which had none.
    ASSERT_EQ(set_target_loginoptions(t1, "HeaderDigest", "CRC32C"), 0u);
    std::vector<std::string> lines = lines_of(File::SavedTargets);
    // t1's line replaced in place, t2's and the session line unchanged, and
    // t1's second portal, which had no line, gets one.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(field(lines[0], 4), kT1);
    EXPECT_EQ(field(lines[0], 11), "CRC32C");
    EXPECT_EQ(field(lines[1], 4), kT2);
    EXPECT_EQ(field(lines[1], 11), "None");
    EXPECT_EQ(field(lines[2], 7), "5");
    EXPECT_EQ(field(lines[2], 11), "None");
    EXPECT_EQ(field(lines[3], 5), "10.0.0.2");
    EXPECT_EQ(field(lines[3], 11), "CRC32C");

    // Reading the target's options back overwrites the cached "gone" with the file's None; an
    // empty type is refilled with Static the same way.
    set_cached(options_of(t2, "TargetLoginOptions"), "HeaderDigest", "gone");
    ASSERT_EQ(get_target_loginoptions(t2), 0u);
    EXPECT_EQ(cached(options_of(t2, "TargetLoginOptions"), "HeaderDigest"), "None");
    set_cached(t2, "TargetType", "");
    ASSERT_EQ(get_target_type(t2), 0u);
    EXPECT_EQ(cached(t2, "TargetType"), "Static");
    EXPECT_EQ(set_target_loginoptions(t1, "TargetSecret", "bad\nline"), 6u);
}

// A target's saved options and type come from its first target line as the
// file stands at each read: among many targets' lines, by name without
// regard to case, never from a session line, and after a change by another
// writer (its old times put back) or by this process.
TEST_F(HostFiles, TargetReadsAnswerAsTheFileStands) {
    const char* kT2 = "iqn.2001-05.com.example:t2";
    zota_node* t1 = target(lhba(), kT1, {{"10.0.0.1", 3260}});
    zota_node* t2 = target(lhba(), kT2, {{"10.0.0.1", 3260}});
    ASSERT_EQ(add_target_into_file(lhba(), t1, kT1, "10.0.0.1", 3260, nullptr), 0u);
    ASSERT_EQ(add_target_into_file(lhba(), t2, kT2, "10.0.0.1", 3260, nullptr), 0u);
    const std::vector<std::string> saved = lines_of(File::SavedTargets);
    ASSERT_EQ(saved.size(), 2u);
    // Replaces field n, counted from 1, by skipping n - 1 commas: for n = 4 it skips three and
    // replaces the target name.
    const auto with = [](std::string line, std::size_t n, const std::string& value) {
        std::size_t at = 0;
        for (std::size_t i = 1; i < n; ++i)
            at = line.find(',', at) + 1;
        return line.replace(at, line.find(',', at) - at, value);
    };
    std::string upper(kT1);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Puts both file times back to the same fixed instant after every write, so the two versions
    // written below carry identical timestamps and only their contents differ.
    const auto write = [](const std::string& text) {
        put(File::SavedTargets, text);
        const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(File::SavedTargets).c_str(), old, 0), 0);
    };
    // Builds 200 other targets' lines with CRC32C, then t2's session line, then t1's first line
    // with its name uppercased, then t1's second portal line, then t2's plain line last. So t1's
    // answer comes from the uppercase line, and t2's comes from its last line, not its earlier
    // session line.
    const auto file = [&](const std::string& t1_digest, const std::string& t1_type) {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += with(with(saved[1], 4, "iqn.2001-05.com.example:o" + std::to_string(i)), 11,
                         "CRC32C") +
                    "\n";
        text += with(with(saved[1], 7, "5"), 11, "CRC32C") + "\n"; // t2's session line
        text += with(with(with(saved[0], 4, upper), 11, t1_digest), 18, t1_type) + "\n";
        text += with(with(saved[0], 5, "10.0.0.2"), 11, "CRC32C") + "\n"; // t1's second portal
        return text + saved[1] + "\n";
    };
    // Caching "stale" first means a read that leaves the group untouched would be caught.
    const auto digest = [](zota_node* t) {
        zota_node* options = options_of(t, "TargetLoginOptions");
        set_cached(options, "HeaderDigest", "stale");
        EXPECT_EQ(get_target_loginoptions(t), 0u);
        return cached(options, "HeaderDigest");
    };
    const auto type = [](zota_node* t) {
        set_cached(t, "TargetType", "stale");
        EXPECT_EQ(get_target_type(t), 0u);
        return cached(t, "TargetType");
    };

    write(file("None", "Static"));
    // Three rounds show repeated reads of an unchanged file keep giving the same answers.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(digest(t1), "None");
        EXPECT_EQ(digest(t2), "None");
        EXPECT_EQ(type(t1), "Static");
    }
    write(file("CRC32C", "Discovered")); // another writer
    EXPECT_EQ(digest(t1), "CRC32C");
    EXPECT_EQ(type(t1), "Discovered");
    EXPECT_EQ(digest(t2), "None");
    ASSERT_EQ(set_target_loginoptions(t2, "HeaderDigest", "CRC32C"), 0u); // this process
    EXPECT_EQ(digest(t2), "CRC32C");
    // Once the file is gone, both reads must fail.
    ASSERT_EQ(remove(File::SavedTargets), 0u);
    EXPECT_NE(get_target_loginoptions(t1), 0u);
    EXPECT_NE(get_target_type(t2), 0u);
}

// A line longer than the 1,024 bytes an older reader kept survives another
// target's removal byte for byte.
TEST_F(HostFiles, ALongSavedLineSurvivesRewritesUnchanged) {
    // The pieces build a line of 20 commas; resizing to 1181 pads its last field with x, past
    // 1,024 bytes.
    std::string name = "iqn.2001-05.com.example:" + std::string(199, 'n');
    std::string chap(255, 'c');
    std::string long_line = "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0," + name +
                            ",10.0.0.1,3260,,iqn.2002-08.com.korvex:" + std::string(186, 'i') +
                            ",Yes,Yes,CRC32C,CRC32C,Mutual CHAP," + chap +
                            ",0x00112233445566778899aabbccddeeff," + chap +
                            ",0xffeeddccbbaa99887766554433221100,Discovered,Discouraged,"
                            "Preferred,Preferred";
    long_line.resize(1181, 'x');
    ASSERT_EQ(comma_count(long_line), 20u);
    zota_node* t1 = target(lhba(), kT1);
    ASSERT_EQ(add_target_into_file(lhba(), t1, kT1, "10.0.0.1", 3260, nullptr), 0u);
    // Appends the long line after t1's line, so removing t1 rewrites the file around it.
    put(File::SavedTargets, slurp(File::SavedTargets) + long_line + "\n");
    ASSERT_EQ(remove_target_from_file(lhba(), kT1, "10.0.0.1", 3260), 0u);
    EXPECT_EQ(slurp(File::SavedTargets), long_line + "\n");
    // The start-up check must also keep the long line rather than drop it as too long.
    EXPECT_EQ(check_for_corrupted_database(), 0u);
    EXPECT_EQ(slurp(File::SavedTargets), long_line + "\n");
}

// Without a file, sync removes nothing. With one, a target is kept only if a line for this port
// names it: t1 matches the uppercase name, while t2's line belongs to iSCSIPhysicalHBA1 and is
// removed from port 0.
TEST_F(HostFiles, SyncKeepsTargetsTheFileNamesInAnyCase) {
    zota_node* kept = target(lhba(), kT1);
    target(lhba(), "iqn.2001-05.com.example:t2");
    EXPECT_EQ(sync_targets_with_file(lhba()), 0u); // no file: nothing goes
    EXPECT_EQ(walk::instances(lhba(), "Target").size(), 2u);

    put(File::SavedTargets,
        "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,IQN.2001-05.COM.EXAMPLE:T1,10.0.0.1,3260,,iqn.i,"
        "Yes,Yes,None,None,None,,,,,Static,,,\n"
        "Korvex0,iSCSIPhysicalHBA1,LogicalHBA0,iqn.2001-05.com.example:t2,10.0.0.1,3260,,iqn.i,"
        "Yes,Yes,None,None,None,,,,,Static,,,\n");
    ASSERT_EQ(sync_targets_with_file(lhba()), 0u);
    std::vector<zota_node*> left = walk::instances(lhba(), "Target");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], kept);
}

TEST_F(HostFiles, SendTargetPortalLinesAndOptions) {
    zota_node* a = stp(lhba(), "10.0.0.9", 3260);
    zota_node* b = stp(lhba(), "10.0.0.9", 326);
    set_cached(auth_of(options_of(a, "SendTargetPortalLoginOptions")), "TargetSecret",
               "portal-secret");
    // Adding portal a twice keeps one line; b differs only by port (326) and gets its own. The
    // portal's secret lands in field 15.
    ASSERT_EQ(add_stp_into_file(a), 0u);
    ASSERT_EQ(add_stp_into_file(a), 0u);
    ASSERT_EQ(add_stp_into_file(b), 0u);
    std::vector<std::string> lines = lines_of(File::SendTargetPortals);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,10.0.0.9,3260,00-11-22-33-44-66,"
                        "Yes,Yes,None,None,None,,,,portal-secret,Prohibited,Prohibited,"
                        "Prohibited");
    EXPECT_TRUE(check_for_duplicate_stp_in_file(lhba(), "10.0.0.9", 326));
    EXPECT_FALSE(check_for_duplicate_stp_in_file(lhba(), "10.0.0.9", 32));

    // CHAPParam is field 16; the change on b survives deleting a, whose 3260 line alone is
    // removed.
    ASSERT_EQ(set_stploginoptions(b, "CHAPParam", "Required"), 0u);
    ASSERT_EQ(delete_STP_FromFile(a), 0u);
    lines = lines_of(File::SendTargetPortals);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(field(lines[0], 5), "326");
    EXPECT_EQ(field(lines[0], 16), "Required");
    // Reading b's options back restores Required over the cached "x"; a has no line left, so its
    // read fails.
    set_cached(auth_of(options_of(b, "SendTargetPortalLoginOptions")), "CHAPParam", "x");
    ASSERT_EQ(get_stploginoptions(b), 0u);
    EXPECT_EQ(cached(auth_of(options_of(b, "SendTargetPortalLoginOptions")), "CHAPParam"),
              "Required");
    EXPECT_NE(get_stploginoptions(a), 0u);
}

// Start-up makes the saved portals with their options, bound for replay;
// the refresh drops what the file lost and makes what it gained.
TEST_F(HostFiles, SavedPortalsAreRestoredAndReconciled) {
    std::string lines;
    auto line = [](const char* hba_port, const std::string& address, int port) {
        return std::string("Korvex0,iSCSIPhysicalHBA") + hba_port + ",LogicalHBA0," + address +
               "," + std::to_string(port) + ",00-11-22-33-44-66,Yes,No,CRC32C,None,None,,,,,,,\n";
    };
    lines += line("0", "10.0.0.1", 3260);
    lines += line("0", "10.0.0.1", 3260); // twice in the file, once in the tree
    lines += line("0", "10.0.0.256", 3260);
    lines += line("0", "10.0.0.2", 70000);
    lines += line("1", "10.0.0.3", 3260);
    put(File::SendTargetPortals, lines);
    ASSERT_EQ(zota_restore_send_target_portals(lhba()), 0u);
    EXPECT_EQ(stps(lhba()), std::vector<std::string>{"10.0.0.1:3260"});
    zota_node* s = walk::instances(walk::child(lhba(), "Discovery"), "SendTargetPortal")[0];
    // The restored portal is bound to a creator action with its address and port as creation
    // parameters, so it can be replayed.
    EXPECT_NE(zota_deref(zota_group_of(s)->creator_action), nullptr);
    EXPECT_STREQ(zota_creation_param(zota_group_of(s), 0), "10.0.0.1");
    EXPECT_STREQ(zota_creation_param(zota_group_of(s), 1), "3260");
    // ImmediateData comes from field 8 of the line (No); the empty trailing fields give DataParam
    // its default, Prohibited.
    EXPECT_EQ(cached(options_of(s, "SendTargetPortalLoginOptions"), "ImmediateData"), "No");
    EXPECT_EQ(cached(options_of(s, "SendTargetPortalLoginOptions"), "DataParam"), "Prohibited");
    EXPECT_EQ(cached(s, "PortMacAddress"), "00-11-22-33-44-66");

    stp(lhba(), "10.0.0.7", 3260); // not in the file
    put(File::SendTargetPortals, line("0", "10.0.0.1", 3260) + line("0", "10.0.0.5", 3261));
    ASSERT_EQ(group_Discovery(walk::child(lhba(), "Discovery")), 0u);
    EXPECT_EQ(stps(lhba()), (std::vector<std::string>{"10.0.0.1:3260", "10.0.0.5:3261"}));
    EXPECT_TRUE(check_for_stp_in_ZOTA(walk::child(lhba(), "Discovery"), "10.0.0.5", 3261));
    EXPECT_FALSE(check_for_stp_in_ZOTA(walk::child(lhba(), "Discovery"), "10.0.0.5", 326));
}

// More saved portals than a logical HBA holds: the rest are logged and
// skipped, stay in the file, and the start-up goes on.
TEST_F(HostFiles, PortalsPastTheLimitAreSkippedAndKept) {
    std::string lines;
    for (int i = 0; i < 130; ++i)
        lines += "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,10.0." + std::to_string(i / 200) + "." +
                 std::to_string(i % 200 + 1) +
                 ",3260,00-11-22-33-44-66,Yes,Yes,None,None,None,"
                 ",,,,Prohibited,Prohibited,Prohibited\n";
    put(File::SendTargetPortals, lines);
    EXPECT_EQ(zota_restore_send_target_portals(lhba()), 0u);
    EXPECT_EQ(stps(lhba()).size(), 128u);
    EXPECT_EQ(slurp(File::SendTargetPortals), lines);
}
