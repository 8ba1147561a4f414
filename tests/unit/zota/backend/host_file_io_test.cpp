// The host files below the hierarchy: line formats, bounded reads, appends
// and atomic rewrites under one lock, file modes, and writers that race or
// die half way.
#include "tests/unit/zota/core/host_root.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_lines.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zota::files;

namespace {

// Tests the host files' line formats and their file I/O. The first tests drive the formatters,
// parsers, field checks and shape checks directly, including a fuzz of mutated lines. The
// HostFileIo tests run each case in a fresh TempHostRoot that SetUp prepares with prepare_dir.
// They cover appends and rewrites, file modes, shared readings and the views cached on them,
// planted symlinks, over-long lines, and writers in forked processes that race, meet a full disk
// or are killed. slurp, put and mode_of touch the files with plain I/O, outside the library's
// lock, so they also stand in for another writer.
std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Uses lstat, so a symlink reports its own mode rather than its target's, and masks to the
// permission and special bits. 0xFFFF is returned on failure, which no masked mode can equal, so a
// missing path fails every mode check.
unsigned mode_of(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// Gives the CHAP fields values unlike the defaults, so a round trip catches an option written to
// or read from the wrong column.
LoginOptions sample_options() {
    LoginOptions o = default_login_options();
    o[AuthenticationMethod] = "Mutual CHAP";
    o[InitiatorCHAPName] = "ini";
    o[InitiatorSecret] = "0x00112233445566778899aabb";
    o[TargetCHAPName] = "tgt";
    o[TargetSecret] = "targetsecret12";
    o[CHAPParam] = "Required";
    o[HeaderParam] = "Preferred";
    return o;
}

// root_ is built before SetUp runs, so prepare_dir works under that test's own root. lines()
// records a failure on any result but Read::Ok and then returns whatever was read.
class HostFileIo : public ::testing::Test {
  protected:
    TempHostRoot root_;
    void SetUp() override { ASSERT_EQ(prepare_dir(), 0u); }
    std::vector<std::string> lines(File f) {
        std::vector<std::string> out;
        EXPECT_EQ(read_lines(f, out), Read::Ok);
        return out;
    }
};

} // namespace

TEST(HostFileLines, FormatsRoundTripInFieldOrder) {
    TargetLine t{{"Korvex0", "iSCSIPhysicalHBA1", "LogicalHBA0"},
                 "iqn.2001-05.com.example:t1",
                 "10.0.0.5",
                 "3260",
                 "",
                 "iqn.2002-08.com.korvex.00-11-22-33-44-55:00",
                 sample_options(),
                 "Discovered"};
    // Field indices are 1-based (field 0 reads as empty). The three names are fields 1 to 3, the
    // target name 4, the address 5 and the port 6, so field 7 is the empty fifth argument. The 12
    // options start at field 9, which puts the authentication method at 13 and the target secret
    // at 17.
    std::string line = format(t);
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    // 20 commas means 21 fields: 8 fixed fields, the 12 options and the target type at 18, placed
    // between the option columns.
    EXPECT_EQ(comma_count(line), 20u);
    EXPECT_EQ(field(line, 7), "");
    EXPECT_EQ(field(line, 13), "Mutual CHAP");
    EXPECT_EQ(field(line, 17), "targetsecret12");
    EXPECT_EQ(field(line, 18), "Discovered");
    EXPECT_EQ(field(line, 19), "Required");
    EXPECT_EQ(field(line, 20), "Preferred");
    TargetLine back = parse_target_line(line);
    EXPECT_EQ(back.target_name, t.target_name);
    EXPECT_EQ(back.options, t.options);
    EXPECT_EQ(back.target_type, "Discovered");
    EXPECT_TRUE(sound_line(line, Shape::SavedTarget));

    SendTargetPortalLine s{{"Korvex1", "iSCSIPhysicalHBA0", "LogicalHBA0"},
                           "10.0.0.9",
                           "3260",
                           "00-11-22-33-44-55",
                           sample_options()};
    line = format(s);
    line.pop_back();
    // 17 commas means 18 fields. The names are 1 to 3, address 4, port 5, MAC 6, and the 12
    // options from 7, so the authentication method lands at 11.
    EXPECT_EQ(comma_count(line), 17u);
    EXPECT_EQ(field(line, 6), "00-11-22-33-44-55");
    EXPECT_EQ(field(line, 11), "Mutual CHAP");
    EXPECT_EQ(parse_stp_line(line).options, s.options);
    EXPECT_TRUE(sound_line(line, Shape::SendTargetPortal));

    InitiatorOptionsLine io{{"Korvex0", "iSCSIPhysicalHBA0", "LogicalHBA0"},
                            default_login_options()};
    line = format(io);
    // 3 names plus the 12 default options make 15 fields and 14 commas. The four empty fields are
    // the CHAP names and secrets.
    EXPECT_EQ(line, "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,Yes,Yes,None,None,None,,,,,"
                    "Prohibited,Prohibited,Prohibited\n");
    line.pop_back();
    EXPECT_TRUE(sound_line(line, Shape::InitiatorOptions));
    EXPECT_EQ(format(InitiatorNameLine{"Korvex0", "LogicalHBA0", "iqn.x", ""}),
              "Korvex0,LogicalHBA0,iqn.x,\n");
}

TEST(HostFileLines, MissingFieldsReadAsEmptyAndLoadSubstitutes) {
    // A line with only 5 fields still parses: every field past the end reads as empty instead of
    // failing.
    TargetLine t = parse_target_line("Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,iqn.t,10.0.0.1");
    EXPECT_EQ(t.address, "10.0.0.1");
    EXPECT_EQ(t.port, "");
    EXPECT_EQ(t.target_type, "");
    EXPECT_EQ(field("no commas", 2), "");
    EXPECT_EQ(field("a,b", 0), "");

    // The literal "DefaultValue" sits in the initiator-secret column (field 10) and "TargetSecret"
    // in the target-secret column (field 12). The parameters after field 12 are missing
    // altogether.
    LoginOptions o = parse_initiator_options_line(
                         "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,Yes,Yes,None,None,None,,"
                         "DefaultValue,,TargetSecret")
                         .options;
    // With the initiator source, both literals load as empty secrets and the missing parameters
    // load as Prohibited.
    substitute_on_load(o, OptionSource::Initiator);
    EXPECT_EQ(o[InitiatorSecret], "");
    EXPECT_EQ(o[TargetSecret], "");
    EXPECT_EQ(o[CHAPParam], "Prohibited");
    EXPECT_EQ(o[DataParam], "Prohibited");

    LoginOptions kept = o;
    kept[TargetSecret] = "TargetSecret";
    substitute_on_load(kept, OptionSource::Target); // only the initiator file had placeholders
    EXPECT_EQ(kept[TargetSecret], "TargetSecret");
}

TEST(HostFileLines, NumbersAndShapes) {
    // The bound is inclusive: 65535 passes and 65536 fails. A value too large for any bound, a
    // trailing letter, a sign and an empty string are all refused.
    EXPECT_EQ(parse_number("3260", 65535), 3260u);
    EXPECT_EQ(parse_number("65536", 65535), std::nullopt);
    EXPECT_EQ(parse_number("99999999999", 65535), std::nullopt);
    EXPECT_EQ(parse_number("32a", 65535), std::nullopt);
    EXPECT_EQ(parse_number("-1", 65535), std::nullopt);
    EXPECT_EQ(parse_number("", 65535), std::nullopt);

    const std::string names = "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0";
    struct Case {
        std::size_t commas;
        Shape shape;
        bool sound;
    } cases[] = {
        {16, Shape::SavedTarget, true},       {17, Shape::SavedTarget, true},
        {18, Shape::SavedTarget, true},       {19, Shape::SavedTarget, false},
        {20, Shape::SavedTarget, true},       {21, Shape::SavedTarget, false},
        {14, Shape::SendTargetPortal, true},  {16, Shape::SendTargetPortal, false},
        {17, Shape::SendTargetPortal, true},  {11, Shape::InitiatorOptions, true},
        {13, Shape::InitiatorOptions, false}, {14, Shape::InitiatorOptions, true},
    };
    for (const Case& c : cases) {
        // names already holds 2 commas, so commas - 2 more are added. For the first case, 14 empty
        // fields make 16 commas in all, one of the counts a SavedTarget line may have.
        std::string line = names + std::string(c.commas - 2, ',');
        EXPECT_EQ(sound_line(line, c.shape), c.sound) << c.commas << " commas";
    }
    // 2 + 14 = 16 commas is a sound count, so this line fails only because the HBA names are out
    // of order.
    EXPECT_FALSE(sound_line("Korvex0,LogicalHBA0,iSCSIPhysicalHBA0" + std::string(14, ','),
                            Shape::SavedTarget));
}

TEST(HostFileLines, FieldsThatWouldForgeALineAreRefused) {
    for (const std::string& bad : std::vector<std::string>{
             "a,b", "a\nb", "a\rb", std::string("a\0b", 3), "a\tb", "a\x7f", std::string(256, 'x')})
        EXPECT_FALSE(field_ok(bad)) << bad;
    // The accepted cases pin the limits: an empty field, inner spaces and hyphens, and 255
    // characters, where 256 is refused.
    EXPECT_TRUE(field_ok(""));
    EXPECT_TRUE(field_ok("One-Way CHAP"));
    EXPECT_TRUE(field_ok(std::string(255, 'x')));
    EXPECT_EQ(check_fields({"ok", "bad,value"}), 6u);
}

// Mutated lines of every format go through every parser without a fault, and
// a line the repair accepts always parses into its fields.
TEST(HostFileLines, MutatedLinesNeverBreakTheParsers) {
    std::vector<std::string> seeds = {
        format(TargetLine{{"Korvex0", "iSCSIPhysicalHBA0", "LogicalHBA0"},
                          "iqn.t",
                          "1.2.3.4",
                          "3260",
                          "1",
                          "iqn.i",
                          sample_options(),
                          "Static"}),
        format(SendTargetPortalLine{{"Korvex0", "iSCSIPhysicalHBA0", "LogicalHBA0"},
                                    "1.2.3.4",
                                    "3260",
                                    "00-11-22-33-44-55",
                                    sample_options()}),
        format(InitiatorOptionsLine{{"Korvex0", "iSCSIPhysicalHBA0", "LogicalHBA0"},
                                    sample_options()}),
        "Korvex0,LogicalHBA0,iqn.x,alias\n",
    };
    // A fixed seed makes every round repeat exactly, so a failure can be reproduced.
    std::mt19937 rng(1234);
    // sizeof counts the terminating NUL, so sizeof - 1 leaves the 10 characters written, including
    // the embedded \0.
    const char alphabet[] = ",\n\r\0aZ9:.-";
    for (int round = 0; round < 20000; ++round) {
        std::string line = seeds[rng() % seeds.size()];
        int edits = 1 + rng() % 8;
        // The empty check comes first because rng() % line.size() would divide by zero once a cut
        // empties the line.
        for (int e = 0; e < edits && !line.empty(); ++e) {
            std::size_t at = rng() % line.size();
            switch (rng() % 4) {
            case 0:
                line[at] = alphabet[rng() % (sizeof alphabet - 1)];
                break;
            case 1:
                // erase clamps the count to the end of the string, so a cut near the end never
                // throws.
                line.erase(at, rng() % 16);
                break;
            case 2:
                line.insert(at, std::string(rng() % 8, ','));
                break;
            case 3:
                line.resize(at);
                break;
            }
        }
        TargetLine t = parse_target_line(line);
        SendTargetPortalLine s = parse_stp_line(line);
        InitiatorOptionsLine io = parse_initiator_options_line(line);
        InitiatorNameLine n = parse_initiator_name_line(line);
        parse_number(t.port, 65535);
        for (Shape shape : {Shape::SavedTarget, Shape::SendTargetPortal, Shape::InitiatorOptions}) {
            // A line that passes any shape check must still hold a Korvex name in its first field;
            // a mutation that passes a shape check must not carry a broken name.
            if (!sound_line(line, shape)) continue;
            EXPECT_NE(t.hba.korvex.find("Korvex"), std::string::npos);
        }
        // A comma inside a parsed field would let a later write split it into a new line, so no
        // parser may return one.
        for (const std::string* f : {&t.hba.korvex, &t.target_name, &t.options[DataParam], &s.mac,
                                     &io.options[DataParam], &n.alias})
            EXPECT_EQ(f->find(','), std::string::npos);
        // A line of a format's full width is rebuilt into the same text.
        std::string bare = line.substr(0, line.find('\n'));
        // Only the first line is kept. Comma counts of 20, 17, 14 and 3 are the full widths of the
        // four formats and must rebuild byte for byte; any other count is compared with itself.
        std::size_t commas = comma_count(bare);
        std::string rebuilt = commas == 20   ? format(parse_target_line(bare))
                              : commas == 17 ? format(parse_stp_line(bare))
                              : commas == 14 ? format(parse_initiator_options_line(bare))
                              : commas == 3  ? format(parse_initiator_name_line(bare))
                                             : bare + "\n";
        EXPECT_EQ(rebuilt, bare + "\n");
    }
}

TEST_F(HostFileIo, AppendsAndRewritesKeepOrderAndModes) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(append(File::SavedTargets, "line" + std::to_string(i) + "\n"), 0u);
    std::size_t changed = 0;
    // The editor drops line0, replaces line1 and keeps line2 unchanged. The second callable
    // supplies text added after the last line.
    ASSERT_EQ(rewrite(
                  File::SavedTargets,
                  [](std::string_view l) {
                      if (l == "line0") return Edit{Edit::Drop, {}};
                      if (l == "line1") return Edit{Edit::Replace, "LINE1\n"};
                      return Edit{};
                  },
                  [] { return std::string("tail\n"); }, &changed),
              0u);
    // Three changes: one dropped line, one replaced line and the appended tail.
    EXPECT_EQ(changed, 3u);
    EXPECT_EQ(slurp(path(File::SavedTargets)), "LINE1\nline2\ntail\n");
    EXPECT_EQ(mode_of(dir_path()), 0700u);
    EXPECT_EQ(mode_of(path(File::SavedTargets)), 0600u);
    // The scratch directory above the library's own directory keeps 0755, while the library's
    // directory is 0700 and its file 0600.
    EXPECT_EQ(mode_of(root_.path / "scratch"), 0755u);

    // A file an older version left 0644 is put back to 0600 by the next write.
    ::chmod(path(File::SendTargetPortals).c_str(), 0644);
    // put keeps the mode of an existing file, and creates one under the process umask when there
    // is none. The chmod after it sets 0644 in both cases.
    put(path(File::SendTargetPortals), "x\n");
    ::chmod(path(File::SendTargetPortals).c_str(), 0644);
    ASSERT_EQ(append(File::SendTargetPortals, "y\n"), 0u);
    EXPECT_EQ(mode_of(path(File::SendTargetPortals)), 0600u);
    // The rewrite's temporary file under the directory must not outlive the write.
    EXPECT_FALSE(std::filesystem::exists(dir_path() + "/temp_tgt.txt"));
}

// Readers share one reading of a file that has not changed; every kind of
// change, by this process or by anyone else, shows in the next reading.
TEST_F(HostFileIo, EveryChangeShowsInTheNextReading) {
    const File f = File::SavedTargets;
    const std::string p = path(f);
    using Lines = std::vector<std::string>;
    // Each step changes the file, then the reading must be what it holds.
    struct Step {
        const char* what;
        std::function<void()> change;
        Lines expected;
    } steps[] = {
        {"our append", [&] { ASSERT_EQ(append(f, "a1\n"), 0u); }, {"a1"}},
        {"our second append", [&] { ASSERT_EQ(append(f, "a2\n"), 0u); }, {"a1", "a2"}},
        {"an append by another writer",
         [&] { std::ofstream(p, std::ios::app) << "b1\n"; },
         {"a1", "a2", "b1"}},
        {"our append after it",
         [&] { ASSERT_EQ(append(f, "a3\n"), 0u); },
         {"a1", "a2", "b1", "a3"}},
        // Same size, same inode, at once: only the content differs.
        {"a change in place", [&] { put(p, "a1\na2\nb1\nzz\n"); }, {"a1", "a2", "b1", "zz"}},
        {"our rewrite",
         [&] {
             ASSERT_EQ(rewrite(f,
                               [](std::string_view l) {
                                   return l == "zz" ? Edit{Edit::Replace, "yy\n"} : Edit{};
                               }),
                       0u);
         },
         {"a1", "a2", "b1", "yy"}},
        {"a change in place after a reading",
         [&] { put(p, "a1\na2\nb1\nxx\n"); },
         {"a1", "a2", "b1", "xx"}},
        {"a file of the same size renamed in",
         [&] {
             put(dir_path() + "/other", "c1\nc2\nc3\nc4\n");
             ASSERT_EQ(::rename((dir_path() + "/other").c_str(), p.c_str()), 0);
         },
         {"c1", "c2", "c3", "c4"}},
        // An appended line stands on its own after a last line that lacks
        // its newline (a cut line is never mended into a sound-looking one).
        {"a last line without its newline",
         [&] {
             put(p, "d1\nd2");
             ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
         },
         {"d1", "d2"}},
        {"our append to it", [&] { ASSERT_EQ(append(f, "a4\n"), 0u); }, {"d1", "d2", "a4"}},
        {"the file removed", [&] { ASSERT_EQ(remove(f), 0u); }, {}},
    };
    for (const Step& step : steps) {
        step.change();
        Read r = Read::Failed;
        // Every step changes the file, so this reading must show the change whatever a previous
        // step cached. r reports Missing once the file is gone, with no lines.
        Lines first = *read_shared(f, &r);
        EXPECT_EQ(first, step.expected) << step.what;
        EXPECT_EQ(r, step.expected.empty() ? Read::Missing : Read::Ok) << step.what;
        EXPECT_EQ(*read_shared(f), step.expected) << step.what << ", read again";
        // A view made of an earlier reading is never handed out for a later one.
        static const char kKind = 0;
        // The address of the static kKind is the key that tells view kinds apart. This view just
        // wraps the lines, so it must equal the step's expected lines.
        const View view = read_view(f, &kKind, [](const zota::files::Lines& l) { return View(l); });
        EXPECT_EQ(*static_cast<const Lines*>(view.get()), step.expected) << step.what << ", view";
    }
}

// A view is made once for however many readers while the file stands, again
// after any change to it, and separately for each kind of view.
TEST_F(HostFileIo, AViewIsMadeOncePerReading) {
    const File f = File::SavedTargets;
    const std::string p = path(f);
    // Times far in the past mark the file as one that has not changed for a while, so a reading of
    // it may be reused.
    const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    put(p, "x1\nx2\n");
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    static const char kCount = 0, kOther = 0;
    int made = 0;
    // The view counts the lines it was made of.
    const auto count = [&] {
        // made counts how often the maker ran, which is how often the view was built.
        return *std::static_pointer_cast<const std::size_t>(
            read_view(f, &kCount, [&](const zota::files::Lines& l) {
                ++made;
                return View(std::make_shared<const std::size_t>(l->size()));
            }));
    };
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(count(), 2u);
    // A thousand calls on an unchanged file build the view once.
    EXPECT_EQ(made, 1);

    int other = 0;
    // A different key gets its own view, built once, and leaves the counting view cached.
    read_view(f, &kOther, [&](const zota::files::Lines& l) {
        ++other;
        return View(l);
    });
    EXPECT_EQ(other, 1);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(made, 1);

    ASSERT_EQ(append(f, "x3\n"), 0u);
    EXPECT_EQ(count(), 3u);
    EXPECT_EQ(made, 2);
    // Another writer's change with the file's old times put back.
    put(p, "y1\ny2\ny3\ny4\n");
    // The old times are put back, so only the size tells the reading that the file changed.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    EXPECT_EQ(count(), 4u);
    EXPECT_EQ(made, 3);
    ASSERT_EQ(rewrite(f,
                      [](std::string_view l) {
                          return l == "y4" ? Edit{Edit::Drop, {}} : Edit{};
                      }),
              0u);
    // After the rewrite drops y4, the view is rebuilt from 3 lines. Removing the file leaves an
    // empty reading.
    EXPECT_EQ(count(), 3u);
    ASSERT_EQ(remove(f), 0u);
    EXPECT_EQ(count(), 0u);
}

// A file that has not changed for a while is read once however often it is
// asked for, and a reader keeps its lines while the file changes.
TEST_F(HostFileIo, AnUnchangedFileIsReadOnce) {
    const File f = File::SavedTargets;
    put(path(f), "x1\nx2\n");
    struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(f).c_str(), old, 0), 0);
    Lines first = read_shared(f);
    // Equal pointers show that the second call handed out the same reading without reading the
    // file again.
    EXPECT_EQ(read_shared(f).get(), first.get());
    ASSERT_EQ(append(f, "x3\n"), 0u);
    Lines after = read_shared(f);
    EXPECT_EQ(*after, (std::vector<std::string>{"x1", "x2", "x3"}));
    // The earlier reading keeps its two lines after the append; a new reading is made rather than
    // the shared one changed.
    EXPECT_EQ(*first, (std::vector<std::string>{"x1", "x2"}));
}

TEST_F(HostFileIo, ExistingScratchKeepsItsMode) {
    TempHostRoot other;
    std::filesystem::create_directory(other.path / "scratch");
    ::chmod((other.path / "scratch").c_str(), 0711);
    // The test expects prepare_dir to work under the newer root. It leaves that root's existing
    // 0711 scratch directory as it is and makes Zantrix inside it at 0700.
    ASSERT_EQ(prepare_dir(), 0u);
    EXPECT_EQ(mode_of(other.path / "scratch"), 0711u);
    EXPECT_EQ(mode_of(other.path / "scratch/Zantrix"), 0700u);
}

TEST_F(HostFileIo, PlantedLinksAreNotFollowed) {
    std::string victim = (root_.path / "victim").string();
    put(victim, "precious\n");
    // A symlink stands at the file's own path and points to the victim file. An append and a
    // rewrite through it must both fail.
    std::filesystem::create_symlink(victim, path(File::SavedTargets));
    EXPECT_NE(append(File::SavedTargets, "evil\n"), 0u);
    EXPECT_NE(rewrite(
                  File::SavedTargets, [](std::string_view) { return Edit{}; },
                  [] { return std::string("evil\n"); }),
              0u);
    // A second symlink stands at the rewrite's temporary path, so writing the temporary file must
    // not follow it either.
    std::filesystem::create_symlink(victim, dir_path() + "/temp_stp.txt");
    EXPECT_NE(rewrite(
                  File::SendTargetPortals, [](std::string_view) { return Edit{}; },
                  [] { return std::string("evil\n"); }),
              0u);
    EXPECT_EQ(slurp(victim), "precious\n");
}

TEST_F(HostFileIo, ALineTooLongFailsTheRewriteAndChangesNothing) {
    // The middle line is 10 bytes longer than kMaxLine. The rewrite must fail before it writes,
    // and a plain read reports TooLong.
    std::string text = "a\n" + std::string(kMaxLine + 10, 'x') + "\nb\n";
    put(path(File::SavedTargets), text);
    EXPECT_NE(rewrite(File::SavedTargets,
                      [](std::string_view l) {
                          return l == "a" ? Edit{Edit::Drop, {}} : Edit{};
                      }),
              0u);
    EXPECT_EQ(slurp(path(File::SavedTargets)), text);
    std::vector<std::string> out;
    EXPECT_EQ(read_lines(File::SavedTargets, out), Read::TooLong);

    // The longest line a writer can make fits every reader.
    std::string longest(kMaxField * 21 + 20, 'y');
    put(path(File::SavedTargets), longest + "\n");
    EXPECT_EQ(lines(File::SavedTargets), std::vector<std::string>{longest});
}

// Two processes, one appending and one rewriting the same file all the time:
// no line is ever lost.
TEST_F(HostFileIo, ConcurrentWritersLoseNoLine) {
    constexpr int kLines = 80;
    // In the child, fork returns 0 and the lambda writes its lines; the parent just gets the pid
    // back. _exit skips atexit handlers and stdio flushing, so the child never runs the test
    // framework's teardown.
    auto child = [](const char* tag, bool rewrites) {
        pid_t pid = ::fork();
        if (pid != 0) return pid;
        for (int i = 0; i < kLines; ++i) {
            std::string line = std::string(tag) + std::to_string(i) + "\n";
            // The rewriting child keeps every line and adds its own as the tail, so all three
            // children only add lines.
            std::uint32_t s = rewrites
                                  ? rewrite(
                                        File::SavedTargets, [](std::string_view) { return Edit{}; },
                                        [&] { return line; })
                                  : append(File::SavedTargets, line);
            if (s != 0) ::_exit(1);
        }
        ::_exit(0);
    };
    pid_t a = child("a", false);
    pid_t b = child("b", true);
    pid_t c = child("c", false);
    for (pid_t p : {a, b, c}) {
        int status = 0;
        ASSERT_EQ(::waitpid(p, &status, 0), p);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> got = lines(File::SavedTargets);
    std::set<std::string> unique(got.begin(), got.end());
    // 3 × 80 = 240 lines, all distinct, means no write was lost or written twice.
    EXPECT_EQ(got.size(), 3u * kLines);
    EXPECT_EQ(unique.size(), 3u * kLines);
}

// A disk that fills up in the middle of a write: the bytes it still takes
// are written, then write(2) fails with ENOSPC.
class FullDisk {
  public:
    explicit FullDisk(std::size_t room) {
        room_ = room;
        // room_ is static, so the lambda needs no capture. Only one FullDisk should exist at a
        // time, and the destructor puts ::write back.
        write_call = [](int fd, const void* data, std::size_t size) -> ssize_t {
            if (room_ == 0) {
                errno = ENOSPC;
                return -1;
            }
            // A short write: with 5 bytes of room and a 12-byte write, 5 bytes go out, room_ drops
            // to 0, and the next call fails with ENOSPC.
            const std::size_t n = std::min(size, room_);
            room_ -= n;
            return ::write(fd, data, n);
        };
    }
    ~FullDisk() { write_call = ::write; }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

  private:
    static inline std::size_t room_ = 0;
};

// A full disk during an append or a rewrite costs no sound line: the append
// is undone to the byte, the rewrite leaves the file as it was and no
// temporary behind, and the start-up's repair then finds nothing to drop.
TEST_F(HostFileIo, AFullDiskLosesNoLine) {
    const File f = File::SavedTargets;
    const std::string names = "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,";
    std::string sound;
    for (int i = 0; i < 11; ++i)
        sound += names + "iqn.t" + std::to_string(i) + std::string(17, ',') + "\n";
    put(path(f), sound);
    const std::string added = names + "iqn.new" + std::string(17, ',') + "\n";
    // The room values put the failure before the first byte, after one byte, halfway through and
    // one byte short of the end. Each time the append must leave the file exactly as it was.
    for (std::size_t room : {std::size_t{0}, std::size_t{1}, added.size() / 2, added.size() - 1}) {
        FullDisk disk(room);
        EXPECT_NE(append(f, added), 0u) << room;
        EXPECT_EQ(slurp(path(f)), sound) << room;
    }
    for (std::size_t room : {std::size_t{0}, sound.size() / 2}) {
        FullDisk disk(room);
        EXPECT_NE(rewrite(f,
                          [](std::string_view l) {
                              // Each line is replaced by one of the same length with a different
                              // first character, so any partial result would differ from sound.
                              return Edit{Edit::Replace, "k" + std::string(l.substr(1)) + "\n"};
                          }),
                  0u);
        EXPECT_EQ(slurp(path(f)), sound) << room;
        EXPECT_FALSE(std::filesystem::exists(dir_path() + "/temp_tgt.txt")) << room;
    }
    auto shape = [](std::string_view l) { return line_fault(l, Shape::SavedTarget); };
    Repair r;
    EXPECT_EQ(repair(f, shape, &r), 0u);
    // All 11 lines are counted and none dropped, and no .bad copy is made when nothing is dropped.
    EXPECT_EQ(r.lines, 11u);
    EXPECT_EQ(r.dropped, 0u);
    EXPECT_FALSE(std::filesystem::exists(path(f) + ".bad"));
    ASSERT_EQ(append(f, added), 0u);
    EXPECT_EQ(slurp(path(f)), sound + added);

    // A line cut short by a writer that died: the next append still stands
    // whole on its own line, and the repair takes out the cut line alone,
    // keeping the file as it was in the .bad copy.
    const std::string cut = sound + added + names + "iqn.cu";
    put(path(f), cut);
    ASSERT_EQ(append(f, added), 0u);
    const std::string before_repair = slurp(path(f));
    EXPECT_EQ(before_repair, cut + "\n" + added);
    // No room for the copy: the file is left as it is.
    {
        FullDisk disk(10);
        // With only 10 bytes of room, the .bad copy cannot be written. The repair fails and leaves
        // behind neither the copy nor its .tmp file.
        EXPECT_NE(repair(f, shape, &r), 0u);
        EXPECT_EQ(slurp(path(f)), before_repair);
        EXPECT_FALSE(std::filesystem::exists(path(f) + ".bad"));
        EXPECT_FALSE(std::filesystem::exists(path(f) + ".bad.tmp"));
    }
    EXPECT_EQ(repair(f, shape, &r), 0u);
    // 11 sound lines, the added line, the cut line and the added line again make 14 lines, and
    // only the cut one is dropped.
    EXPECT_EQ(r.lines, 14u);
    EXPECT_EQ(r.dropped, 1u);
    EXPECT_EQ(slurp(path(f)), sound + added + added);
    EXPECT_EQ(slurp(path(f) + ".bad"), before_repair);
    EXPECT_EQ(mode_of(path(f) + ".bad"), 0600u);
}

// A writer killed at any moment of a rewrite leaves the old file or the new
// one, whole.
TEST_F(HostFileIo, AWriterKilledMidRewriteLeavesOldOrNew) {
    auto file_of = [](char c) {
        std::string text;
        // 600 lines of 81 bytes make about 48 KB, so a rewrite lasts long enough to be killed
        // partway through.
        for (int i = 0; i < 600; ++i)
            text += std::string(80, c) + "\n";
        return text;
    };
    const std::string a = file_of('a'), b = file_of('b');
    put(path(File::SavedTargets), a);
    auto flip = [](std::string_view l) {
        return Edit{Edit::Replace, std::string(80, l[0] == 'a' ? 'b' : 'a') + "\n"};
    };
    std::mt19937 rng(7);
    std::set<char> seen;
    // At least 10 rounds, and at most 40, stopping as soon as both the old and the new contents
    // have been seen.
    for (int round = 0; round < 40 && (round < 10 || seen.size() < 2); ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child rewrites until it is killed. It reaches _exit(1) only if a rewrite fails,
            // which then shows as an exit rather than a signal.
            while (rewrite(File::SavedTargets, flip) == 0) {
            }
            ::_exit(1);
        }
        ::usleep(2000 + rng() % 40000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed";
        std::string now = slurp(path(File::SavedTargets));
        ASSERT_TRUE(now == a || now == b) << "size " << now.size();
        // The assert above has already matched the file with a or b, so now[0] is either 'a' or
        // 'b'.
        seen.insert(now[0]);
    }
    EXPECT_EQ(seen.size(), 2u) << "the writer never got through a rewrite";

    // Killed between the flushed temporary file and the rename: the old file.
    std::string before = slurp(path(File::SavedTargets));
    pid_t pid = ::fork();
    if (pid == 0) {
        // The hook runs after the temporary file is flushed and before the rename, so the kill
        // lands between them.
        before_rename_hook = [](File) { ::raise(SIGKILL); };
        rewrite(File::SavedTargets, flip);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(slurp(path(File::SavedTargets)), before);
    // The lock died with the writer: the next rewrite goes through.
    EXPECT_EQ(rewrite(File::SavedTargets,
                      [](std::string_view) {
                          return Edit{Edit::Replace, "next\n"};
                      }),
              0u);
    std::vector<std::string> now = lines(File::SavedTargets);
    // The killed rewrite never replaced the file, so it still has its 600 lines. This rewrite
    // turns each of them into "next".
    EXPECT_EQ(now.size(), 600u);
    EXPECT_EQ(now.front(), "next");
}
