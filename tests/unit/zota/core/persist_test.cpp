/*
 * Tests the line reader and splitter, path lookup in both directions, and save and restore over a
 * text format of GROUP, PROPERTY and SYMLINK lines. The Persistence fixture builds on Library: it
 * adds targets through the AddTarget action and saves the tree from node 0 into a temporary
 * stream. It restores with the library mutex held, either from a seekable temporary file or from a
 * pipe fed by a writer thread. Tests check the status (0, or 1 when a line is refused), the
 * resulting nodes and values, zota_counter, and the log file under root_'s tmp directory.
 */
#include "tests/unit/zota/core/fixture.h"
#include "zota/core/debug_log.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using testschema::tag_of;

// The tmpfile is closed by the unique_ptr's deleter. The constructor writes the seed text and
// rewinds, so the first read starts at the beginning.
struct Stream {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f{std::tmpfile(), &std::fclose};
    explicit Stream(const std::string& text = "") {
        std::fwrite(text.data(), 1, text.size(), f.get());
        std::rewind(f.get());
    }
    std::string text() {
        // Flushing before the rewind makes buffered writes from save_node visible to fread. The
        // loop then reads in 4096-byte chunks until fread returns 0.
        std::fflush(f.get());
        std::rewind(f.get());
        std::string out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
            out.append(buf, n);
        return out;
    }
};

// With a 250-byte buffer the 600-character line gives 2, and the line is not consumed: the retry
// with 500 bytes again gives 2, and with 1000 bytes the same line comes back whole with status 1.
// The trailing text has no newline and yields 0, so an unterminated last line is never returned.
TEST(LineReader, LongLineIsReadAfterTheBufferGrows) {
    // The 16-character prefix plus 584 'v' characters make 600.
    std::string line = "PROPERTY|ROOT/x|" + std::string(584, 'v'); // 600 characters
    Stream s(line + "\nnext\nlast without newline");
    std::vector<char> buf(250);
    EXPECT_EQ(zota_get_line(s.f.get(), buf.data(), buf.size()), 2);
    buf.resize(500);
    EXPECT_EQ(zota_get_line(s.f.get(), buf.data(), buf.size()), 2);
    buf.resize(1000);
    ASSERT_EQ(zota_get_line(s.f.get(), buf.data(), buf.size()), 1);
    EXPECT_EQ(std::string(buf.data()), line);
    ASSERT_EQ(zota_get_line(s.f.get(), buf.data(), buf.size()), 1);
    EXPECT_STREQ(buf.data(), "next");
    EXPECT_EQ(zota_get_line(s.f.get(), buf.data(), buf.size()), 0);
}

// Separators are replaced in place by NULs and fields are counted. In "GROUP|a||b", offsets 6, 8
// and 9 start the fields after each separator, and offset 8 is the empty field. A null text gives
// 0 and a text without a separator gives 1.
TEST(LineReader, SplitCountsFields) {
    char text[] = "GROUP|a||b";
    EXPECT_EQ(zota_split(text, '|'), 4);
    EXPECT_STREQ(text + 6, "a");
    EXPECT_STREQ(text + 8, "");
    EXPECT_STREQ(text + 9, "b");
    EXPECT_EQ(zota_split(nullptr, '|'), 0);
    char one[] = "x";
    EXPECT_EQ(zota_split(one, '|'), 1);
}

class Persistence : public Library {
  protected:
    using Params = std::vector<const char*>;
    // Every slot starts filled with ZOTA_PARAM_NOT_GIVEN, and each given value is copied into its
    // own ZOTA_VALUE_BYTES-wide slot. For example, {"iqn.a"} fills slot 0 only, which is why the
    // saved GROUP line for Adapter0 ends after iqn.a.
    void add_target(const char* adapter, Params values) {
        char block[ZOTA_PARAM_BLOCK_BYTES];
        std::memset(block, ZOTA_PARAM_NOT_GIVEN, sizeof block);
        for (std::size_t i = 0; i < values.size(); ++i)
            std::strcpy(block + i * ZOTA_VALUE_BYTES, values[i]);
        std::uint32_t a = tag_of(0, adapter);
        ASSERT_EQ(ZOTA_do_action(a, tag_of(a, "AddTarget"), block, nullptr), 0u);
    }
    std::string save(std::uint32_t* result = nullptr) {
        Stream s;
        // The PROP_WRITABLE mask leaves read-only values such as Serial out of the output.
        std::uint32_t r = save_node(get_node(0), s.f.get(), PROP_WRITABLE);
        if (result) *result = r;
        return s.text();
    }
    std::uint32_t restore(const std::string& text) {
        Stream s(text);
        // restore_hm is called with the library mutex held, in both restore paths.
        zota_lock_guard lock(zota_library_mutex());
        return restore_hm(s.f.get());
    }
    // Restores from the read end of a pipe, which cannot seek.
    std::uint32_t restore_from_pipe(const std::string& text) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // Writing on a separate thread keeps a text larger than the pipe buffer from blocking
        // before the reader starts. Closing the write end gives the reader end of file.
        std::thread writer([&] {
            EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(fds[1]);
        });
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(::fdopen(fds[0], "r"), &std::fclose);
        std::uint32_t result;
        {
            zota_lock_guard lock(zota_library_mutex());
            result = restore_hm(in.get());
        }
        // The lambda captures text and fds by reference, so it must finish before this function
        // returns.
        writer.join();
        return result;
    }
    std::string log() const {
        std::ifstream in(root_.path / "tmp/zota2d.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // ZOTA_exit and ZOTA_init give a fresh hierarchy, so a restore that follows rebuilds only from
    // the saved text.
    void reopen() {
        ZOTA_exit();
        ASSERT_EQ(ZOTA_init(), 0u);
    }
};

TEST_F(Persistence, PathsResolveBothWays) {
    open(1, 4);
    zota_node* t3 = get_node(tag_of(tag_of(0, "Adapter0"), "Target3"));
    char path[kPathBytes];
    ASSERT_EQ(get_full_path(t3, path), 0u);
    EXPECT_STREQ(path, "ROOT/Adapter0/Target3");
    ASSERT_EQ(get_full_path(get_node(0), path), 0u);
    EXPECT_STREQ(path, "ROOT");
    // Lookup ignores case and the name of the first component: both "adapter0/target3" and
    // "Anything/..." find Target3. TargetName is found only when NODE_PROPERTY is asked for. A
    // 305-character path and a 40-character component both give null.
    EXPECT_EQ(internal_get_node_path("ROOT/adapter0/target3", NODE_GROUP), t3);
    EXPECT_EQ(internal_get_node_path("Anything/Adapter0/Target3", NODE_GROUP), t3);
    EXPECT_EQ(internal_get_node_path("ROOT/Adapter0/Target3/TargetName", NODE_GROUP), nullptr);
    EXPECT_NE(internal_get_node_path("ROOT/Adapter0/Target3/TargetName", NODE_PROPERTY), nullptr);
    EXPECT_EQ(internal_get_node_path("ROOT/Adapter9", NODE_GROUP), nullptr);
    EXPECT_EQ(internal_get_node_path("ROOT", NODE_GROUP), get_node(0));
    std::string overlong = "ROOT/" + std::string(300, 'a');
    EXPECT_EQ(internal_get_node_path(overlong.c_str(), NODE_GROUP), nullptr);
    std::string component = "ROOT/" + std::string(40, 'a');
    EXPECT_EQ(internal_get_node_path(component.c_str(), NODE_GROUP), nullptr);
}

TEST_F(Persistence, SaveThenRestoreIntoAFreshHierarchy) {
    open(2, 0);
    add_target("Adapter1", {"iqn.b", "3261"});
    add_target("Adapter0", {"iqn.a"});
    std::uint32_t a0 = tag_of(0, "Adapter0");
    ASSERT_EQ(ZOTA_set_property_val(a0, tag_of(a0, "Name"), "left", 5), 0u);
    std::uint32_t s1 = tag_of(tag_of(0, "Adapter1"), "Settings");
    ASSERT_EQ(ZOTA_set_property_val(s1, tag_of(s1, "Mode"), "Manual", 7), 0u);
    ASSERT_EQ(ZOTA_set_property_val(0, tag_of(0, "ZOTADebugLevel"),
                                    std::to_string(zota_debug_level.load()).c_str(), 2),
              0u);
    zota_node* t = get_node(tag_of(tag_of(0, "Adapter1"), "Target0"));
    // This link is made directly, not through an action, so the save below must not write a
    // SYMLINK line for it.
    ASSERT_NE(create_link(get_node(a0), "Peer", t, nullptr, nullptr, nullptr), nullptr);

    // The result is preset to 9 so that the check proves save wrote 0 into it.
    std::uint32_t result = 9;
    std::string saved = save(&result);
    EXPECT_EQ(result, 0u);
    EXPECT_NE(saved.find(
                  "GROUP|ROOT/Adapter1/Target0|ROOT/Adapter1|ROOT/Adapter1/AddTarget|iqn.b|3261\n"),
              std::string::npos)
        << saved;
    // The second parameter was not given: only the first is saved.
    EXPECT_NE(
        saved.find("GROUP|ROOT/Adapter0/Target0|ROOT/Adapter0|ROOT/Adapter0/AddTarget|iqn.a\n"),
        std::string::npos);
    EXPECT_NE(saved.find("PROPERTY|ROOT/Adapter0/Name|left\n"), std::string::npos);
    EXPECT_NE(saved.find("PROPERTY|ROOT/Adapter1/Settings/Mode|Manual\n"), std::string::npos);
    // Links made outside an action are not persistent.
    EXPECT_EQ(saved.find("SYMLINK"), std::string::npos);
    // Read-only values are not chosen by the mask.
    EXPECT_EQ(saved.find("Serial"), std::string::npos);

    reopen();
    ASSERT_EQ(restore(saved), 0u);
    // The save after the restore must match the first save byte for byte, which also checks that
    // line order is reproduced.
    EXPECT_EQ(save(), saved);
    std::uint32_t a1 = tag_of(0, "Adapter1");
    EXPECT_EQ(value_of(tag_of(a1, "Target0"), "TargetName"), "iqn.b");
    EXPECT_EQ(value_of(tag_of(0, "Adapter0"), "Name"), "left");
    EXPECT_EQ(value_of(tag_of(a1, "Settings"), "Mode"), "Manual");
}

TEST_F(Persistence, LinksRoundTripAndLinksToGoneTargetsAreSkipped) {
    open(2, 1);
    // The Ghost line names a target that does not exist. The line is skipped and the status is
    // still 0, unlike the malformed lines in the later test, which give 1.
    ASSERT_EQ(restore("SYMLINK|Peer|ROOT/Adapter0|ROOT/Adapter1/Target0\n"
                      "SYMLINK|Ghost|ROOT/Adapter0|ROOT/Adapter3/Target0\n"),
              0u);
    std::uint32_t a0 = tag_of(0, "Adapter0");
    // A link is looked up with the kind of its target, here a group.
    std::uint32_t peer = tag_of(a0, "Peer", ZOTA_KIND_GROUP); // a link has its target's kind
    ASSERT_NE(peer, kNoTag);
    EXPECT_EQ(get_node(peer)->type, NODE_LINK);
    // A link stands for its target as the group of a value call.
    std::uint32_t portal = tag_of(tag_of(tag_of(0, "Adapter1"), "Target0"), "Portal");
    char value[ZOTA_VALUE_BYTES] = {};
    // Passing the link's tag as the group resolves Portal through Adapter1/Target0.
    ASSERT_EQ(ZOTA_get_property_val(peer, portal, value, sizeof value), 0u);
    EXPECT_STREQ(value, "Adapter1/Target0");
    EXPECT_EQ(tag_of(a0, "Ghost"), kNoTag);
}

TEST_F(Persistence, ValuesThatWouldBreakALineAreNotWritten) {
    open(1, 0);
    std::uint32_t a0 = tag_of(0, "Adapter0");
    // Only the back end can put such a text in a value; clients are not asked.
    internal_set_property(get_node(a0), "Name", "a|PROPERTY|ROOT/ZOTADebugLevel|6");
    std::uint32_t result = 0;
    std::string saved = save(&result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(saved.find("a|PROPERTY"), std::string::npos);
    internal_set_property(get_node(a0), "Name", "two\nlines");
    saved = save(&result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(saved.find("two"), std::string::npos);
    EXPECT_EQ(saved.find("lines"), std::string::npos);
}

// Pairs a label for failure messages with one line to restore.
struct BadLine {
    const char* what;
    std::string line;
};

TEST_F(Persistence, MalformedLinesAreRefusedAndChangeNothing) {
    open(1, 0);
    const std::string ok_group =
        "GROUP|ROOT/Adapter0/Target0|ROOT/Adapter0|ROOT/Adapter0/AddTarget";
    const BadLine cases[] = {
        {"parameter too long", ok_group + "|" + std::string(256, 'a')},
        {"path too long",
         "GROUP|x|ROOT/Adapter0/" + std::string(250, 'a') + "|ROOT/Adapter0/AddTarget|a"},
        {"group without action", "GROUP|ROOT/Adapter0/Target0|ROOT/Adapter0"},
        {"value too long", "PROPERTY|ROOT/Adapter0/Name|" + std::string(256, 'v')},
        {"property with extra field", "PROPERTY|ROOT/Adapter0/Name|a|b"},
        {"link name too long", "SYMLINK|" + std::string(35, 'n') + "|ROOT/Adapter0|ROOT/Adapter0"},
        {"huge line", "PROPERTY|ROOT/Adapter0/Name|" + std::string(70000, 'v')},
    };
    // Each bad line must give 1 and leave no trace: no Target instance, Name still "kx", and
    // zota_counter unchanged. "parameter too long" and "value too long" use 256 characters, one
    // past the 255 a value holds.
    for (const auto& c : cases) {
        long before = zota_counter.load();
        EXPECT_EQ(restore(c.line + "\n"), 1u) << c.what;
        EXPECT_EQ(instances(tag_of(0, "Adapter0"), "Target").size(), 0u) << c.what;
        EXPECT_EQ(value_of(tag_of(0, "Adapter0"), "Name"), "kx") << c.what;
        EXPECT_EQ(zota_counter.load(), before) << c.what;
    }
    // Good lines around a bad one are still replayed.
    EXPECT_EQ(restore("PROPERTY|ROOT/Adapter0/Name|a|b\n" + ok_group + "|iqn.z\n"), 1u);
    EXPECT_EQ(instances(tag_of(0, "Adapter0"), "Target").size(), 1u);
}

// Lines the line reader used to mangle: each must restore exactly what a
// clean file says, or be refused with a log line.
TEST_F(Persistence, LineEndsAndNulBytes) {
    open(1, 0);
    const std::string group = "GROUP|ROOT/Adapter0/Target0|ROOT/Adapter0|ROOT/Adapter0/AddTarget";
    // CRLF line ends: no value keeps the CR, so the next save loses nothing.
    ASSERT_EQ(restore(group + "|iqn.crlf\r\nPROPERTY|ROOT/Adapter0/Name|crlf\r\n"), 0u);
    // The parameter reached AddTarget without the CR.
    EXPECT_EQ(testschema::last_action_params()[0], "iqn.crlf");
    EXPECT_EQ(value_of(tag_of(0, "Adapter0"), "Name"), "crlf");
    std::uint32_t result = 9;
    std::string saved = save(&result);
    EXPECT_EQ(result, 0u);
    // Save writes LF-only line ends, so the CRLF input comes back as a clean file.
    EXPECT_NE(saved.find(group + "|iqn.crlf\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("PROPERTY|ROOT/Adapter0/Name|crlf\n"), std::string::npos) << saved;

    // A carriage return inside a line would restore a value the next save
    // cannot write, and drops.
    EXPECT_EQ(restore("PROPERTY|ROOT/Adapter0/Name|cr\rlf\n"), 1u);
    // Name still holds "crlf" from the earlier restore, so the refused line changed nothing.
    EXPECT_EQ(value_of(tag_of(0, "Adapter0"), "Name"), "crlf");
    EXPECT_NE(log().find("Refusing a saved line holding a carriage return"), std::string::npos);

    // An embedded NUL would cut the name and drop the port after it.
    reopen();
    // The NUL is built with std::string(1, '\0') because it would end a literal. The whole GROUP
    // line is refused and no target is made.
    EXPECT_EQ(restore(group + "|ab" + std::string(1, '\0') + "cd|3261\n"), 1u);
    EXPECT_EQ(instances(tag_of(0, "Adapter0"), "Target").size(), 0u);
    EXPECT_NE(log().find("Refusing a saved line holding a NUL byte"), std::string::npos);
}

TEST_F(Persistence, RestoresFromAStreamThatCannotSeek) {
    open(1, 0);
    const std::string name(240, 'n'); // its line is longer than the first read buffer
    ASSERT_EQ(restore_from_pipe("GROUP|ROOT/Adapter0/Target0|ROOT/Adapter0|ROOT/Adapter0/"
                                "AddTarget|iqn.pipe\nPROPERTY|ROOT/Adapter0/Target0/TargetName|" +
                                name + "\nPROPERTY|ROOT/Adapter0/Name|piped\n"),
              0u);
    // The full 240-character name comes back, so the long line was read whole from the stream that
    // cannot seek.
    EXPECT_EQ(value_of(tag_of(tag_of(0, "Adapter0"), "Target0"), "TargetName"), name);
    EXPECT_EQ(value_of(tag_of(0, "Adapter0"), "Name"), "piped");
}

TEST_F(Persistence, GroupLineIsCutToSixParameters) {
    open(1, 0);
    // Eight parameters follow the action. Only the first six are passed on, and the status is
    // still 0, unlike a PROPERTY line with an extra field.
    ASSERT_EQ(restore("GROUP|ROOT/Adapter0/Target0|ROOT/Adapter0|ROOT/Adapter0/"
                      "AddTarget|a|1024|c|d|e|f|g|h\n"),
              0u);
    EXPECT_EQ(instances(tag_of(0, "Adapter0"), "Target").size(), 1u);
    EXPECT_EQ(testschema::last_action_params(),
              (std::vector<std::string>{"a", "1024", "c", "d", "e", "f"}));
}

// A link to a link used to restore, and tearing the links down then read a
// freed link's count: the second line is refused, and closing the library
// or refreshing the group the links sit under is clean (ASan watches).
TEST_F(Persistence, LinkToALinkIsRefused) {
    open(2, 1);
    // L2 points at L1, which is itself a link, so the line is refused (status 1) while L1 is kept.
    EXPECT_EQ(restore("SYMLINK|L1|ROOT|ROOT/Adapter0\nSYMLINK|L2|ROOT|ROOT/L1\n"), 1u);
    EXPECT_NE(tag_of(0, "L1"), kNoTag);
    EXPECT_EQ(tag_of(0, "L2"), kNoTag);
    zota_node* l1 = get_node(tag_of(0, "L1"));
    // create_link also refuses a link as its target and returns null.
    EXPECT_EQ(create_link(get_node(0), "L3", l1, nullptr, nullptr, nullptr), nullptr);

    // M2 targets the link M1 and is refused. M1 and M3 are still made under Target0.
    EXPECT_EQ(restore("SYMLINK|M1|ROOT/Adapter1/Target0|ROOT/Adapter0\n"
                      "SYMLINK|M2|ROOT/Adapter1/Target0|ROOT/Adapter1/Target0/M1\n"
                      "SYMLINK|M3|ROOT/Adapter1/Target0|ROOT/Adapter1\n"),
              1u);
    std::uint32_t a1 = tag_of(0, "Adapter1");
    // Refreshing Adapter1 must tear down the links under its target without touching freed memory,
    // which is what ASan checks here.
    EXPECT_EQ(ZOTA_refresh_group(a1), 0u);
    EXPECT_EQ(instances(a1, "Target").size(), 1u);
    EXPECT_EQ(get_node(tag_of(0, "Adapter0"))->link_count, 1u); // L1 only: M1 went with Target0
}

// Empty input, comment and unknown lines, a path to a missing adapter, and a final line without a
// newline all give 0 and leave Name at "kx".
TEST_F(Persistence, EmptyAndForeignInputRestoreNothing) {
    open(1, 0);
    EXPECT_EQ(restore(""), 0u);
    EXPECT_EQ(restore("# comment\nOTHER|x\nPROPERTY|ROOT/Adapter5/Name|x\n"), 0u);
    EXPECT_EQ(restore("PROPERTY|ROOT/Adapter0/Name|unterminated"), 0u);
    EXPECT_EQ(value_of(tag_of(0, "Adapter0"), "Name"), "kx");
}

} // namespace
