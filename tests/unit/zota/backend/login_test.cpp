// Login, logout, targets and portals, CHAP and login options through the
// library's public interface, on the whole back end against the emulator
// (emulator/fixtures/login_targets.json): the hierarchy, the adapter (its
// persistent entries as its store keeps them) and savetgt.txt are checked to
// agree after every change.
#include "common/le.h"
#include "library_harness.h"
#include "zota/backend/login/login.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/tcpip/tcpip_actions.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using zota::walk::instances;

// The full path of logical HBA 0, ROOT included, because node() passes it unchanged to
// internal_get_node_path; the harness at() adds ROOT itself.
const std::string kLhba = "ROOT/Korvex0/iSCSIPhysicalHBA0/LogicalHBA0";
// Every target these tests use is found by name under kLhba with target(). The kOpen target
// accepts a login that has no CHAP configured. As the attempt table shows, it refuses an attempt
// that uses CHAP.
const char* const kOpen = "iqn.2001-04.com.example:open";
// The target that wants CHAP: a login with a wrong secret fails after each attempt, and one-way
// CHAP with the right secret is accepted.
const char* const kChap = "iqn.2001-04.com.example:chap";
// A null slot in act() means "not given". That differs from "", which is given as an empty string;
// for example, Login {kNotGiven, kNotGiven, name} sets only the initiator name slot.
constexpr const char* kNotGiven = nullptr;

// Reads the whole file as one string. A missing file yields an empty string, which entries()
// checks before parsing.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test starts from the login_targets.json fixture with no control lines. The TearDown of
// OpenLibrary closes the library after each test.
class Login : public library_test::OpenLibrary {
  protected:
    void SetUp() override { open("login_targets.json"); }

    // Takes a full path that starts with ROOT, unlike the harness at().
    static zota_node* node(const std::string& path) {
        return internal_get_node_path(path.c_str(), NODE_GROUP);
    }
    // Looks the target up by iSCSI name under logical HBA 0 while holding the library lock, and
    // returns null when no target has that name. The lock ends on return, so the node is used
    // unlocked afterwards.
    static zota_node* target(const char* name) {
        zota_lock_guard lock(zota_library_mutex());
        return find_target(node(kLhba), name);
    }
    // The node's full path, used only in failure messages.
    static std::string path_of(zota_node* n) {
        char p[kPathBytes] = {};
        get_full_path(n, p);
        return p;
    }
    // An action through the public interface: the slots given, the rest not.
    static std::uint32_t act(zota_node* group, const char* action,
                             std::vector<const char*> slots = {}) {
        // The block holds ZOTA_PARAM_SLOTS slots of ZOTA_VALUE_BYTES each, all zeroed first. A
        // slot that is not given gets the marker in its first byte. A given value is copied with
        // at most ZOTA_VALUE_BYTES - 1 characters, so the zeroed last byte always ends it. Unlike
        // the harness act(), null entries can mark middle slots, as Login {address, port,
        // kNotGiven, qualifier} does.
        std::vector<char> block(ZOTA_PARAM_BLOCK_BYTES, 0);
        for (std::size_t i = 0; i < ZOTA_PARAM_SLOTS; ++i) {
            const char* v = i < slots.size() ? slots[i] : kNotGiven;
            if (v == kNotGiven)
                block[i * ZOTA_VALUE_BYTES] = static_cast<char>(ZOTA_PARAM_NOT_GIVEN);
            else
                std::strncpy(&block[i * ZOTA_VALUE_BYTES], v, ZOTA_VALUE_BYTES - 1);
        }
        std::uint32_t action_tag = 0;
        // Kind 0 lets the name match an action without a kind check. A missing name returns 99,
        // which no expectation in these tests matches, so the test fails visibly.
        if (ZOTA_get_node_tag(group->tag, action, &action_tag, 0) != 0) return 99;
        return ZOTA_do_action(group->tag, action_tag, block.data(), nullptr);
    }
    // Only the status code is kept; the message text is read into a buffer and dropped.
    static std::uint32_t last() {
        std::uint32_t code = 0;
        char text[ZOTA_MESSAGE_BYTES];
        ZOTA_get_last_status(&code, text);
        return code;
    }
    // The two markers tell apart a property name that was not found and a read that failed, so a
    // failing EXPECT_EQ shows which step broke.
    static std::string get(zota_node* group, const char* property) {
        std::uint32_t tag = 0;
        char v[ZOTA_VALUE_BYTES] = {};
        if (ZOTA_get_node_tag(group->tag, property, &tag, 0) != 0) return "<none>";
        if (ZOTA_get_property_val(group->tag, tag, v, sizeof v) != 0) return "<failed>";
        return v;
    }
    // Like act(), this returns 99 when the property name is not found.
    static std::uint32_t set(zota_node* group, const char* property, const char* value) {
        std::uint32_t tag = 0;
        if (ZOTA_get_node_tag(group->tag, property, &tag, 0) != 0) return 99;
        return ZOTA_set_property_val(group->tag, tag, value, ZOTA_VALUE_BYTES);
    }
    // The auth() helper goes through this group, so both helpers expect the target to have its
    // login options child.
    static zota_node* options(zota_node* t) { return zota::walk::child(t, "TargetLoginOptions"); }
    static zota_node* auth(zota_node* t) { return zota::walk::child(options(t), "Authentication"); }
    // The sessions come back in instance order, so index 0 is the first session the tests logged
    // in.
    static std::vector<zota_node*> sessions(zota_node* t) {
        zota_lock_guard lock(zota_library_mutex());
        return instances(t, "Session");
    }

    // The host file that these tests compare before and after each change.
    std::string saved() const { return slurp(emu.root + "/scratch/Zantrix/savetgt.txt"); }
    // The session lines of savetgt.txt for a target: "address:port:qualifier".
    std::vector<std::string> session_lines(const char* name) const {
        std::vector<std::string> out;
        std::istringstream in(saved());
        for (std::string l; std::getline(in, l);) {
            std::vector<std::string> f;
            std::istringstream fs(l);
            for (std::string x; std::getline(fs, x, ',');)
                f.push_back(x);
            if (f.size() > 6 && f[3] == name && !f[6].empty())
                out.push_back(f[4] + ":" + f[5] + ":" + f[6]);
        }
        return out;
    }
    // The adapter's persistent entries of logical HBA 0: "target@address:qualifier".
    std::vector<std::string> entries() const {
        // The adapter's store as the emulator writes it. A missing or empty file gives an empty
        // string, which means no entries.
        std::string text = slurp(emu.root + "/var/lib/kxemu/persistent.json");
        std::vector<std::string> out;
        // Parsing an empty text would throw, so an absent store counts as no entries.
        if (text.empty()) return out;
        for (const auto& e : nlohmann::json::parse(text).value(
                 "/adapters/0/iscsi_functions/0/logical_hbas/0", nlohmann::json::array()))
            out.push_back(e["target"].get<std::string>() + "@" + e["address"].get<std::string>() +
                          ":" + std::to_string(e["isid_qualifier"].get<int>()));
        return out;
    }
};

using Strings = std::vector<std::string>;

// Each assertion below checks the same change three times: in the tree, in savetgt.txt and in the
// adapter's entries.
TEST_F(Login, LoginAndLogoutAgreeInTheTreeTheAdapterAndTheFile) {
    zota_node* t = target(kOpen);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(act(t, "Login"), 0u) << last();
    std::vector<zota_node*> s = sessions(t);
    ASSERT_EQ(s.size(), 1u);
    // The qualifier is shown as four hexadecimal digits.
    EXPECT_EQ(get(s[0], "ISIDQualifier"), "0000");
    EXPECT_EQ(get(s[0], "SessionInitiatorName"), "iqn.1995-05.com.korvex:login-host");
    EXPECT_EQ(get(s[0], "SessionStatus"), "Open");
    EXPECT_EQ(get(s[0], "Persistent"), "True");
    EXPECT_EQ(session_lines(kOpen), Strings{"192.168.2.10:3260:0"});
    EXPECT_EQ(entries(), Strings{std::string(kOpen) + "@192.168.2.10:0"});

    // A second login to the other portal takes the next qualifier.
    ASSERT_EQ(act(t, "Login", {"192.168.2.11", "3260"}), 0u) << last();
    // The second session takes qualifier 1, the next free one, and is shown as "0001".
    ASSERT_EQ(sessions(t).size(), 2u);
    EXPECT_EQ(get(sessions(t)[1], "ISIDQualifier"), "0001");

    // The parameter is the session's instance number, not its qualifier: in the next test "3"
    // removes the fourth session, whose qualifier is 16.
    ASSERT_EQ(act(t, "Logout", {"0"}), 0u) << last();
    s = sessions(t);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(session_lines(kOpen), Strings{"192.168.2.11:3260:1"});
    EXPECT_EQ(entries(), Strings{std::string(kOpen) + "@192.168.2.11:1"});
    // No session has instance 7. The same status, 19, comes back later for a missing portal or
    // target number.
    EXPECT_EQ(act(t, "Logout", {"7"}), 19u);
    // With no parameter, Logout takes the first remaining session.
    ASSERT_EQ(act(t, "Logout"), 0u) << last(); // the first session
    EXPECT_TRUE(sessions(t).empty());
    EXPECT_TRUE(session_lines(kOpen).empty());
    EXPECT_TRUE(entries().empty());
    // A logout with no session left gives a status of its own, 173.
    EXPECT_EQ(act(t, "Logout"), 173u);
}

// The fourth login slot takes the qualifier as decimal text. The tree shows it in hexadecimal, and
// the shown text is read back as hexadecimal.
TEST_F(Login, QualifiersAreReadAsHexadecimalSoLogoutDeletesItsOwnEntry) {
    zota_node* t = target(kOpen);
    for (const char* q : {"0", "8", "10", "16", "4096"})
        ASSERT_EQ(act(t, "Login", {"192.168.2.10", "3260", kNotGiven, q}), 0u) << q;
    Strings shown;
    for (zota_node* s : sessions(t))
        shown.push_back(get(s, "ISIDQualifier"));
    // For example, "10" is shown as "000a", "16" as "0010", and "4096" as "1000".
    EXPECT_EQ(shown, (Strings{"0000", "0008", "000a", "0010", "1000"}));
    // Parsing accepts up to four hexadecimal digits. It rejects a fifth digit and any trailing
    // character that is not a digit.
    EXPECT_EQ(parse_isid_qualifier("0010"), 16);
    EXPECT_EQ(parse_isid_qualifier("ffff"), 0xFFFF);
    EXPECT_FALSE(parse_isid_qualifier("10000").has_value());
    EXPECT_FALSE(parse_isid_qualifier("0010x").has_value());
    // Qualifier 16 is already in use at this portal, so a second login with it is refused.
    EXPECT_EQ(act(t, "Login", {"192.168.2.10", "3260", kNotGiven, "16"}), 70u);

    // The shown "0010" read as hexadecimal is 16, this session's qualifier. Read as decimal it
    // would be 10, the qualifier of another session, whose entry would then be deleted instead.
    ASSERT_EQ(act(t, "Logout", {"3"}), 0u) << last(); // qualifier 16, shown "0010"
    Strings left = entries();
    std::sort(left.begin(), left.end());
    const std::string at = std::string(kOpen) + "@192.168.2.10:";
    // The entries are sorted as strings, so "10" comes before "4096" and "8". The entry with
    // qualifier 16 is the one gone.
    EXPECT_EQ(left, (Strings{at + "0", at + "10", at + "4096", at + "8"}));
    EXPECT_EQ(session_lines(kOpen).size(), 4u);
}

// Each digest is set before its level, because a Preferred level is refused while its digest is
// None.
TEST_F(Login, AttemptsFollowTheLevelsAndAFailureLeavesNothingBehind) {
    zota_node* t = target(kChap);
    ASSERT_EQ(set(options(t), "HeaderDigest", "CRC32C"), 0u) << last();
    ASSERT_EQ(set(options(t), "HeaderParam", "Preferred"), 0u) << last();
    ASSERT_EQ(set(options(t), "DataDigest", "CRC32C"), 0u) << last();
    ASSERT_EQ(set(options(t), "DataParam", "Preferred"), 0u) << last();
    // The slots are the method, the initiator name, the initiator secret, the target name, the
    // target secret and the CHAP level.
    ASSERT_EQ(act(auth(t), "ConfigureCHAP",
                  {"One-Way CHAP", "", "", "tgtuser", "wrongsecret1", "Preferred"}),
              0u)
        << last();
    // The failure counter is read before and after each login, so only the attempts made by that
    // login are counted.
    zota_node* stats = node(kLhba + "/iSCSIStatistics");
    const int before = std::stoi(get(stats, "LoginFailures"));
    const std::string file = saved();
    // Every attempt is refused for CHAP, and the last refusal's status, 24, becomes the login's
    // status.
    EXPECT_EQ(act(t, "Login"), 24u);
    EXPECT_EQ(last(), 24u);
    // All three levels are Preferred, so the plan is the full nesting CHD, CHd, ChD, Chd, cHD,
    // cHd, chD, chd, and each refused attempt counts once.
    EXPECT_EQ(std::stoi(get(stats, "LoginFailures")), before + 8); // 2 x 2 x 2 attempts
    EXPECT_TRUE(sessions(t).empty());
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(saved(), file);

    // Any other failure ends the attempts at once.
    zota_node* refusing = target("iqn.2001-04.com.example:refuse");
    ASSERT_NE(refusing, nullptr);
    // A refusal for any other reason stops the plan after one attempt, so the counter grows by
    // exactly one.
    EXPECT_EQ(act(refusing, "Login"), 236u);
    EXPECT_EQ(last(), 236u);
    EXPECT_EQ(std::stoi(get(stats, "LoginFailures")), before + 9);
    EXPECT_TRUE(entries().empty());

    // Accepted but not opened: a failure, no node, no persistence.
    zota_node* notopen = target("iqn.2001-04.com.example:notopen");
    // A login the target accepts but that does not open gives the same status as a refusal. It
    // leaves no session node, no entry and no change to the file.
    EXPECT_EQ(act(notopen, "Login"), 236u);
    EXPECT_TRUE(sessions(notopen).empty());
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(saved(), file);
}

// The level slot is left out here, and the stored CHAPParam becomes Required.
TEST_F(Login, ChapLeftWithoutItsLevelIsUsedAtTheNextLogin) {
    zota_node* t = target(kChap);
    ASSERT_EQ(act(auth(t), "ConfigureCHAP", {"One-Way CHAP", "", "", "tgtuser", "secret123456"}),
              0u)
        << last();
    EXPECT_EQ(get(auth(t), "CHAPParam"), "Required");
    EXPECT_EQ(get(auth(t), "TargetSecret"), "********"); // never shown to a client
    ASSERT_EQ(act(t, "Login"), 0u) << last();
    zota_node* s = sessions(t).at(0);
    zota_node* c = instances(s, "Connection").at(0);
    // The negotiated method is read from the first connection of the first session.
    EXPECT_EQ(get(zota::walk::child(c, "ConnectionNegotiatedLoginOptions"), "AuthenticationMethod"),
              "One-Way CHAP");

    // Mutual CHAP with the target's own secret in hexadecimal.
    ASSERT_EQ(act(t, "Logout"), 0u) << last();
    // The initiator secret is given as 24 hexadecimal digits, which is 12 bytes, the shortest
    // length allowed.
    ASSERT_EQ(act(auth(t), "ConfigureCHAP",
                  {"Mutual CHAP", "hostuser", "0x0102030405060708090a0b0c", "tgtuser",
                   "secret123456", "Required"}),
              0u)
        << last();
    ASSERT_EQ(act(t, "Login"), 0u) << last();
    // The line of the session carries the new secret; no old one stays.
    EXPECT_NE(saved().find("0x0102030405060708090a0b0c"), std::string::npos);

    // The replay record: one-way CHAP keeps its target name and secret in
    // their slots, and a client sees the secrets masked.
    ASSERT_EQ(act(t, "Logout"), 0u) << last();
    ASSERT_EQ(act(auth(t), "ConfigureCHAP", {"One-Way CHAP", "", "", "tgtuser", "secret123456"}),
              0u);
    // The persistence info holds the replay record. Parameter slot i starts at ZOTA_PERSIST_PARAMS
    // + 256 * i, and each slot is read as a C string.
    std::vector<std::uint8_t> info(ZOTA_PERSISTENCE_INFO_BYTES);
    ASSERT_EQ(ZOTA_get_persistence_info(auth(t)->tag, info.data()), 0u);
    auto slot = [&](int i) {
        return std::string(reinterpret_cast<char*>(info.data() + ZOTA_PERSIST_PARAMS + 256 * i));
    };
    EXPECT_EQ(slot(0), "One-Way CHAP");
    EXPECT_EQ(slot(3), "tgtuser");
    // The target secret is masked in the record a client reads, while the level slot holds the
    // Required that was filled in.
    EXPECT_EQ(slot(4), "********");
    EXPECT_EQ(slot(5), "Required");
    // save_node writes the writable state from the root node into a memory stream. After fclose,
    // buffer and size hold the dump, which is freed with free.
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    save_node(get_node(0), out, PROP_WRITABLE);
    std::fclose(out);
    std::string dump(buffer, size);
    std::free(buffer);
    // In the dump, the secret appears in clear and the two unused initiator slots are empty fields
    // between the bars.
    EXPECT_NE(dump.find("ConfigureCHAP|One-Way CHAP|||tgtuser|secret123456|Required"),
              std::string::npos)
        << dump;
}

// Plain secrets must be 12 to 16 characters. A hexadecimal secret after "0x" must be 24 to 32
// digits, and an even number of them.
TEST_F(Login, SecretsAreTwelveToSixteenBytesWhereverTheyComeFrom) {
    zota_node* t = target(kChap);
    struct Case {
        std::string secret;
        std::uint32_t status;
    } cases[] = {
        {std::string(11, 'a'), 1}, // refused by the parameter's own length
        {std::string(12, 'a'), 0},
        {std::string(16, 'b'), 0},
        {std::string(17, 'c'), 8},
        {"0x" + std::string(24, 'a'), 0},
        {"0x" + std::string(25, 'a'), 6},
        {"0x" + std::string(32, 'f'), 0},
        {"0x" + std::string(31, 'f') + "g", 6},
    };
    for (const Case& c : cases) {
        std::uint32_t s = act(auth(t), "ConfigureCHAP",
                              {"One-Way CHAP", "", "", "tgtuser", c.secret.c_str(), "Required"});
        // The length of the parameter itself refuses 11 characters, so the test fixes no
        // particular status for it.
        if (c.status == 1)
            EXPECT_NE(s, 0u) << c.secret;
        else
            EXPECT_EQ(s, c.status) << c.secret;
    }
    // 33 digits cannot pass through the action's slot, so the judgement is tested directly.
    EXPECT_EQ(zota::chap::judge_secret("0x" + std::string(33, 'a')),
              zota::chap::SecretText::HexLength); // longer than the parameter allows
    zota::chap::Secret a, b;
    // same_secret compares by bytes: the test asserts that the hexadecimal literal and the
    // 12-character text hold the same bytes.
    EXPECT_TRUE(zota::chap::decode_secret("0x616263646566676869707172", a));
    EXPECT_TRUE(zota::chap::same_secret("0x616263646566676869707172", "abcdefghipqr"));
    // 255 plain characters are over the 16-byte limit, so decoding fails.
    EXPECT_FALSE(zota::chap::decode_secret(std::string(255, 'x'), b));

    // Identical secrets (as bytes) for mutual CHAP change nothing.
    const std::string file = saved();
    // With the initiator and target secrets equal as bytes, mutual CHAP is refused with 37, and
    // the file stays as it was.
    EXPECT_EQ(
        act(auth(t), "ConfigureCHAP",
            {"Mutual CHAP", "hostuser", "0x616263646566676869707172", "tgtuser", "abcdefghipqr"}),
        37u);
    EXPECT_EQ(saved(), file);

    // A 255-character secret in the file never reaches the adapter.
    std::string text = saved();
    // The last accepted case, 32 hexadecimal digits, is what the file now holds. Its 34
    // characters, "0x" included, are replaced with 255 characters.
    std::size_t at = text.find("0x" + std::string(32, 'f'));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 34, std::string(255, 's'));
    // The temporary stream is flushed and closed at the end of this statement, before the login
    // reads the file.
    std::ofstream(emu.root + "/scratch/Zantrix/savetgt.txt") << text;
    // The secret read from the file is refused before any login is sent, so no session or entry is
    // made.
    EXPECT_EQ(act(t, "Login"), 36u);
    EXPECT_TRUE(sessions(t).empty());
    EXPECT_TRUE(entries().empty());
}

TEST_F(Login, SeparatorsInNamesAndSecretsAreRefusedWithTheFilesUnchanged) {
    zota_node* t = target(kChap);
    zota_node* lhba = node(kLhba);
    const std::string file = saved();
    // The initiator login options file is also compared, because the initiator ConfigureCHAP below
    // would write to it.
    const std::string options = slurp(emu.root + "/scratch/Zantrix/intr_logopts.txt");
    struct Case {
        const char* what;
        std::vector<const char*> slots;
    } chap[] = {
        {"comma in a name", {"One-Way CHAP", "", "", "tgt,user", "secret123456"}},
        {"bar in a name", {"One-Way CHAP", "", "", "tgt|user", "secret123456"}},
        {"comma in a secret", {"One-Way CHAP", "", "", "tgtuser", "secret,23456"}},
        {"bar in a secret", {"One-Way CHAP", "", "", "tgtuser", "secret|23456"}},
        {"line feed in a secret", {"One-Way CHAP", "", "", "tgtuser", "secret\n23456"}},
        {"comma in the initiator's name",
         {"Mutual CHAP", "host,user", "initsecret12", "tgtuser", "secret123456"}},
    };
    // Each bad slot set is tried at both the target level and the initiator level.
    for (const Case& c : chap) {
        EXPECT_NE(act(auth(t), "ConfigureCHAP", c.slots), 0u) << c.what;
        EXPECT_NE(act(zota::walk::child(zota::walk::child(lhba, "InitiatorLoginOptions"),
                                        "Authentication"),
                      "ConfigureCHAP", c.slots),
                  0u)
            << c.what;
    }
    // A comma in the name of a new target gives 29, the same status as a bad initiator name in the
    // Login below.
    EXPECT_EQ(act(lhba, "AddTarget", {"iqn.2001-04.com.example:a,b", "192.168.2.80"}), 29u);
    // The third login slot is the initiator name; a comma or a bar in it is refused with 29.
    EXPECT_EQ(act(t, "Login", {kNotGiven, kNotGiven, "iqn.1995-05.com.korvex:x,y"}), 29u);
    EXPECT_EQ(act(t, "Login", {kNotGiven, kNotGiven, "iqn.1995-05.com.korvex:x|y"}), 29u);
    EXPECT_EQ(saved(), file);
    EXPECT_EQ(slurp(emu.root + "/scratch/Zantrix/intr_logopts.txt"), options);
    EXPECT_TRUE(entries().empty());
}

// Each step is checked in the tree, in the file and in the adapter.
TEST_F(Login, TargetsAndPortalsAreAddedAndDeletedEverywhereAtOnce) {
    zota_node* lhba = node(kLhba);
    const char* name = "iqn.2001-04.com.example:added";
    // Without a port, the new portal gets 3260. Adding a target writes its entry and its file line
    // before any login.
    ASSERT_EQ(act(lhba, "AddTarget", {name, "192.168.2.80"}), 0u) << last();
    // Adding the same name again is refused with 20.
    EXPECT_EQ(act(lhba, "AddTarget", {name, "192.168.2.80"}), 20u);
    zota_node* t = target(name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(get(instances(t, "TargetPortal").at(0), "TargetPortNumber"), "3260");
    EXPECT_EQ(session_lines(name), Strings{"192.168.2.80:3260:0"});
    EXPECT_EQ(entries(), Strings{std::string(name) + "@192.168.2.80:0"});

    ASSERT_EQ(act(t, "AddTargetPortal", {"192.168.2.81", "3261"}), 0u) << last();
    // A duplicate address and port pair is refused with 213.
    EXPECT_EQ(act(t, "AddTargetPortal", {"192.168.2.81", "3261"}), 213u);
    EXPECT_EQ(instances(t, "TargetPortal").size(), 2u);
    EXPECT_EQ(session_lines(name).size(), 2u);
    EXPECT_EQ(entries().size(), 2u);

    ASSERT_EQ(act(t, "DeleteTargetPortal", {"1"}), 0u) << last();
    EXPECT_EQ(instances(t, "TargetPortal").size(), 1u);
    EXPECT_EQ(session_lines(name), Strings{"192.168.2.80:3260:0"});
    EXPECT_EQ(entries(), Strings{std::string(name) + "@192.168.2.80:0"});
    EXPECT_EQ(act(t, "DeleteTargetPortal", {"1"}), 19u);

    // DeleteTarget takes the target's instance number as decimal text.
    const std::string number = std::to_string(zota::walk::instance_number(t));
    ASSERT_EQ(act(lhba, "DeleteTarget", {number.c_str()}), 0u) << last();
    EXPECT_EQ(target(name), nullptr);
    EXPECT_EQ(saved().find(name), std::string::npos);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(act(lhba, "DeleteTarget", {number.c_str()}), 19u);
}

// Two sessions are opened, and then the adapter is told that only the first one is closed.
TEST_F(Login, DeletingATargetWithALoggedInSessionTouchesNothing) {
    zota_node* t = target(kOpen);
    ASSERT_EQ(act(t, "Login", {"192.168.2.10", "3260"}), 0u) << last();
    ASSERT_EQ(act(t, "Login", {"192.168.2.11", "3260"}), 0u) << last();
    // The adapter reports the first session closed.
    ASSERT_EQ(emu.ctl("set /adapters/0/iscsi_functions/0/logical_hbas/0/sessions/0/state "
                      "\"closed\""),
              0);
    // The read shows the state the emulator set, so the closed state is visible through a client
    // read.
    ASSERT_EQ(get(sessions(t)[0], "SessionStatus"), "Closed");
    const std::string file = saved();
    const Strings before = entries();
    const std::string number = std::to_string(zota::walk::instance_number(t));
    // The second session is still open, so the delete is refused with 33. The file, the entries
    // and both session nodes stay as they were.
    EXPECT_EQ(act(node(kLhba), "DeleteTarget", {number.c_str()}), 33u);
    EXPECT_EQ(saved(), file);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(sessions(t).size(), 2u);
    // Deleting a portal while a session is open is refused in the same way.
    EXPECT_EQ(act(t, "DeleteTargetPortal", {"1"}), 33u);
    EXPECT_EQ(saved(), file);

    // Re-login to the closed session reuses its node and qualifier.
    ASSERT_EQ(act(t, "Login", {"192.168.2.10", "3260"}), 0u) << last();
    ASSERT_EQ(sessions(t).size(), 2u);
    EXPECT_EQ(get(sessions(t)[0], "SessionStatus"), "Open");
    EXPECT_EQ(get(sessions(t)[0], "ISIDQualifier"), "0000");
    EXPECT_EQ(entries(), before);
}

// A session marked iSCSIBoot blocks the logout with status 125 and stays as it is.
TEST_F(Login, AnOpenBootSessionIsNotLoggedOut) {
    zota_node* t = target(kOpen);
    ASSERT_EQ(act(t, "Login"), 0u) << last();
    zota_node* s = sessions(t).at(0);
    ASSERT_EQ(set(s, "iSCSIBoot", "True"), 0u) << last();
    EXPECT_EQ(get(s, "iSCSIBoot"), "True");
    EXPECT_EQ(act(t, "Logout"), 125u);
    EXPECT_EQ(sessions(t).size(), 1u);
    EXPECT_EQ(get(s, "iSCSIBoot"), "True");
    {
        zota_lock_guard lock(zota_library_mutex());
        // The boot check runs on the physical HBA under the library lock and reports the boot
        // session found below it.
        EXPECT_NE(check_for_boot_session(node("ROOT/Korvex0/iSCSIPhysicalHBA0")), 0u);
    }
    // Once the mark is cleared, the same logout succeeds.
    ASSERT_EQ(set(s, "iSCSIBoot", "False"), 0u) << last();
    EXPECT_EQ(act(t, "Logout"), 0u) << last();
}

// The same rules apply to a target's options and to the initiator's options.
TEST_F(Login, DigestLevelsAreCheckedAgainstTheirDigestsInBothOrders) {
    for (zota_node* group :
         {options(target(kOpen)), zota::walk::child(node(kLhba), "InitiatorLoginOptions")}) {
        // The digests start as None, so a Preferred level is refused with 192 until the digest is
        // set.
        EXPECT_EQ(set(group, "HeaderParam", "Preferred"), 192u) << path_of(group);
        EXPECT_EQ(set(group, "DataParam", "Preferred"), 192u);
        ASSERT_EQ(set(group, "HeaderDigest", "CRC32C"), 0u) << last();
        ASSERT_EQ(set(group, "HeaderParam", "Preferred"), 0u) << last();
        // Going back to None while the level is Preferred is refused with 193, and both values
        // keep what they had.
        EXPECT_EQ(set(group, "HeaderDigest", "None"), 193u);
        EXPECT_EQ(get(group, "HeaderDigest"), "CRC32C");
        EXPECT_EQ(get(group, "HeaderParam"), "Preferred");
    }
}

// The attempt plan against what targets answer: one target takes anything,
// one asks for CHAP, one insists on a header digest and refuses a data
// digest. A refusal for CHAP or digests moves on to the next attempt, the
// last one's refusal is the login's status, and each refused attempt counts
// as a login failure.
TEST_F(Login, AttemptLevelsAgainstTheTargetsAnswerTableDriven) {
    // According to the table, this target refuses attempts without a header digest and attempts
    // with a data digest.
    const char* const kDigest = "iqn.2001-04.com.example:digest";
    struct Case {
        const char* target;
        const char* chap; // CHAPParam, or null for no CHAP configured
        const char* header;
        const char* data;
        std::uint32_t status;
        int refused;            // attempts the target refused
        const char* negotiated; // header digest/data digest/authentication
    };
    // The count of refused attempts follows the login_attempts plan. For example, kDigest with
    // both levels Preferred tries HD, which is refused, and then Hd, which is accepted, so 1
    // attempt is refused.
    const Case cases[] = {
        {kOpen, nullptr, "Preferred", "Preferred", 0, 0, "CRC32C/CRC32C/None"},
        {kDigest, nullptr, "Preferred", "Preferred", 0, 1, "CRC32C/None/None"},  // HD, Hd
        {kDigest, nullptr, "Preferred", "Prohibited", 0, 0, "CRC32C/None/None"}, // Hd
        {kDigest, nullptr, "Prohibited", "Preferred", 242, 2, ""},               // hD, hd
        {kDigest, nullptr, "Prohibited", "Prohibited", 242, 1, ""},              // hd
        {kChap, "Preferred", "Prohibited", "Prohibited", 0, 0, "None/None/One-Way CHAP"},
        {kChap, "Discouraged", "Prohibited", "Prohibited", 0, 1, "None/None/One-Way CHAP"},
        {kChap, "Required", "Prohibited", "Prohibited", 0, 0, "None/None/One-Way CHAP"},
        {kOpen, "Preferred", "Prohibited", "Prohibited", 0, 1, "None/None/None"},
        {kOpen, "Discouraged", "Preferred", "Prohibited", 0, 0, "CRC32C/None/None"},
        {kOpen, "Required", "Preferred", "Prohibited", 24, 2, ""}, // CHd, Chd
    };
    // Rows run in order on targets whose options and CHAP carry over from earlier rows, so each
    // row writes both digests again.
    zota_node* stats = node(kLhba + "/iSCSIStatistics");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + (c.chap ? c.chap : "no CHAP") + " " + c.header +
                     "/" + c.data);
        zota_node* t = target(c.target);
        ASSERT_NE(t, nullptr);
        for (auto [digest, param, level] : {std::tuple{"HeaderDigest", "HeaderParam", c.header},
                                            std::tuple{"DataDigest", "DataParam", c.data}}) {
            // A digest is Preferred only over a digest, and None only when
            // Prohibited: the order of the two writes follows.
            const bool preferred = std::string(level) == "Preferred";
            // Moving from Preferred to Prohibited, the level is written first so that None is then
            // accepted; moving the other way, CRC32C comes first.
            ASSERT_EQ(set(options(t), preferred ? digest : param, preferred ? "CRC32C" : level), 0u)
                << last();
            ASSERT_EQ(set(options(t), preferred ? param : digest, preferred ? level : "None"), 0u)
                << last();
        }
        // CHAP set by one row stays for later rows on that target. For this reason, the kOpen row
        // without CHAP comes before the kOpen rows with CHAP.
        if (c.chap != nullptr) {
            ASSERT_EQ(act(auth(t), "ConfigureCHAP",
                          {"One-Way CHAP", "", "", "tgtuser", "secret123456", c.chap}),
                      0u)
                << last();
        }
        const int before = std::stoi(get(stats, "LoginFailures"));
        // A failed login returns the last refused attempt's status: 24 after the CHAP attempts and
        // 242 after the digest attempts.
        EXPECT_EQ(act(t, "Login"), c.status) << last();
        EXPECT_EQ(std::stoi(get(stats, "LoginFailures")), before + c.refused);
        // A failed login must leave no session, and there is nothing negotiated to check.
        if (c.status != 0) {
            EXPECT_TRUE(sessions(t).empty());
            continue;
        }
        ASSERT_EQ(sessions(t).size(), 1u);
        zota_node* cxn = instances(sessions(t)[0], "Connection").at(0);
        zota_node* agreed = zota::walk::child(cxn, "ConnectionNegotiatedLoginOptions");
        EXPECT_EQ(get(agreed, "HeaderDigest") + "/" + get(agreed, "DataDigest") + "/" +
                      get(agreed, "AuthenticationMethod"),
                  c.negotiated);
        // Logging out lets the next row on the same target start with no session.
        ASSERT_EQ(act(t, "Logout"), 0u) << last();
    }
}

TEST_F(Login, DisablingALogicalHbaKeepsItsTargetsForWhenItIsEnabledAgain) {
    zota_node* lhba = node(kLhba);
    ASSERT_EQ(act(target(kOpen), "Login"), 0u) << last();
    // Through the property, logical HBA 0 is always enabled: refused, and
    // nothing reaches the adapter, the tree or the files.
    const std::string file = saved();
    // The command log is cleared so that log_of below sees only what these property writes sent.
    clear_log();
    EXPECT_EQ(get(lhba, "Enabled"), "True");
    // Writing False through the property is refused with 46. Because of this, no command of
    // subsystem 1, opcode 43 reaches the adapter.
    EXPECT_EQ(set(lhba, "Enabled", "False"), 46u);
    EXPECT_EQ(last(), 46u);
    // Levels are matched without regard to case: "true" is accepted and changes nothing.
    EXPECT_EQ(set(lhba, "Enabled", "true"), 0u);
    EXPECT_NE(set(lhba, "Enabled", "Off"), 0u); // not one of its values
    EXPECT_EQ(get(lhba, "Enabled"), "True");
    EXPECT_TRUE(log_of(1, 43).empty());
    EXPECT_EQ(sessions(target(kOpen)).size(), 1u);
    EXPECT_EQ(saved(), file);
    EXPECT_EQ(entries(), Strings{std::string(kOpen) + "@192.168.2.10:0"});
    {
        zota_lock_guard lock(zota_library_mutex());
        // disable_logical_hba is called directly under the lock. It removes the target nodes and
        // caches Enabled as False, while the adapter entries and the file keep the targets.
        ASSERT_EQ(disable_logical_hba(lhba), 0u);
        EXPECT_TRUE(instances(lhba, "Target").empty());
        EXPECT_EQ(zota::walk::cached(lhba, "Enabled"), std::string("False"));
    }
    EXPECT_EQ(entries(), Strings{std::string(kOpen) + "@192.168.2.10:0"});
    EXPECT_EQ(session_lines(kOpen), Strings{"192.168.2.10:3260:0"});
    {
        zota_lock_guard lock(zota_library_mutex());
        // Enabling rebuilds the targets, so the target node is looked up again below instead of
        // reusing the old one.
        ASSERT_EQ(enable_logical_hba(lhba), 0u);
    }
    zota_node* t = target(kOpen);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(sessions(t).size(), 1u);
    EXPECT_EQ(get(sessions(t)[0], "SessionStatus"), "Open");
    EXPECT_EQ(get(sessions(t)[0], "ISIDQualifier"), "0000");
}

// Everything set up here must come back both after a restart and on an adapter whose store is
// empty.
TEST_F(Login, ANewLibraryAfterARestartHasTheTargetsPortalsAndChap) {
    zota_node* lhba = node(kLhba);
    const char* name = "iqn.2001-04.com.example:added";
    ASSERT_EQ(act(lhba, "AddTarget", {name, "192.168.2.80"}), 0u) << last();
    // The second portal has no port given, so it gets 3260, as the sorted portal list expects.
    ASSERT_EQ(act(target(name), "AddTargetPortal", {"192.168.2.81"}), 0u) << last();
    zota_node* t = target(kChap);
    ASSERT_EQ(act(auth(t), "ConfigureCHAP", {"One-Way CHAP", "", "", "tgtuser", "secret123456"}),
              0u);
    ASSERT_EQ(act(t, "Login"), 0u) << last();
    zota_node* initiator =
        zota::walk::child(zota::walk::child(lhba, "InitiatorLoginOptions"), "Authentication");
    ASSERT_EQ(act(initiator, "ConfigureCHAP",
                  {"Mutual CHAP", "hostuser", "hostsecret12", "arrayuser", "arraysecret1"}),
              0u)
        << last();

    // What a new library finds in the tree before any client read, and what
    // it recorded for replay.
    auto check_tree = [&](const char* when, std::size_t sessions_open) {
        zota_lock_guard lock(zota_library_mutex());
        zota_node* l = node(kLhba);
        std::size_t named = 0;
        for (zota_node* x : instances(l, "Target")) {
            const char* n = zota::walk::cached(x, "TargetISCSIName");
            named += n && std::string(n) == name ? 1 : 0;
        }
        EXPECT_EQ(named, 1u) << when; // never once from the adapter and again from the file
        zota_node* added = find_target(l, name);
        ASSERT_NE(added, nullptr) << when;
        Strings portals;
        for (zota_node* p : instances(added, "TargetPortal"))
            portals.push_back(std::string(zota::walk::cached(p, "TargetIPAddress")) + ":" +
                              zota::walk::cached(p, "TargetPortNumber"));
        // Sorting the portals makes the check independent of the order in which they were loaded.
        std::sort(portals.begin(), portals.end());
        EXPECT_EQ(portals, (Strings{"192.168.2.80:3260", "192.168.2.81:3260"})) << when;
        zota_node* chap = find_target(l, kChap);
        ASSERT_NE(chap, nullptr) << when;
        EXPECT_EQ(instances(chap, "Session").size(), sessions_open) << when;
        zota_node* a =
            zota::walk::child(zota::walk::child(chap, "TargetLoginOptions"), "Authentication");
        EXPECT_STREQ(zota::walk::cached(a, "AuthenticationMethod"), "One-Way CHAP") << when;
        EXPECT_STREQ(zota::walk::cached(a, "TargetCHAPName"), "tgtuser") << when;
        EXPECT_STREQ(zota::walk::cached(a, "CHAPParam"), "Required") << when;
        zota_node* i =
            zota::walk::child(zota::walk::child(l, "InitiatorLoginOptions"), "Authentication");
        EXPECT_STREQ(zota::walk::cached(i, "AuthenticationMethod"), "Mutual CHAP") << when;
        EXPECT_STREQ(zota::walk::cached(i, "InitiatorCHAPName"), "hostuser") << when;
    };
    // The CHAP of each level is recorded for replay again.
    auto check_replay = [&](const char* when) {
        zota_node* i = zota::walk::child(zota::walk::child(node(kLhba), "InitiatorLoginOptions"),
                                         "Authentication");
        for (zota_node* group : {auth(target(kChap)), i}) {
            std::vector<std::uint8_t> info(ZOTA_PERSISTENCE_INFO_BYTES);
            ASSERT_EQ(ZOTA_get_persistence_info(group->tag, info.data()), 0u) << when;
            char text[ZOTA_NAME_BYTES] = {};
            ASSERT_EQ(ZOTA_get_node_name(zota::le::u32(info, ZOTA_PERSIST_ACTION_TAG), text, 0), 0u)
                << when;
            EXPECT_STREQ(text, "ConfigureCHAP") << when;
        }
    };

    // A new boot: the adapter keeps its persistent entries and logs them in.
    ZOTA_exit();
    ASSERT_TRUE(emu.restart());
    ASSERT_EQ(ZOTA_init(), 0u);
    // After a restart the adapter has kept its entries, so the CHAP session is logged in again.
    check_tree("after a restart", 1);
    check_replay("after a restart");
    // The CHAP read back from the host files is what the next login sends.
    t = target(kChap);
    // Logging out and in again sends the CHAP read back from the host files.
    ASSERT_EQ(act(t, "Logout"), 0u) << last();
    ASSERT_EQ(act(t, "Login"), 0u) << last();
    zota_node* c = instances(sessions(t).at(0), "Connection").at(0);
    EXPECT_EQ(get(zota::walk::child(c, "ConnectionNegotiatedLoginOptions"), "AuthenticationMethod"),
              "One-Way CHAP");

    // A new adapter in the slot knows none of it: only the host files do.
    ZOTA_exit();
    // The emulator is halted before its store is removed, so the restart sees no entries.
    emu.halt();
    std::filesystem::remove(emu.root + "/var/lib/kxemu/persistent.json");
    ASSERT_TRUE(emu.restart());
    ASSERT_EQ(ZOTA_init(), 0u);
    // No session exists on the empty adapter, yet the targets, portals and CHAP come back from the
    // host files alone.
    check_tree("on a new adapter", 0);
    check_replay("on a new adapter");
    t = target(kChap);
    ASSERT_EQ(act(t, "Login"), 0u) << last();
    // Only the new login writes an adapter entry. Loading the added target from the host files
    // does not write its entries again.
    EXPECT_EQ(entries().size(), 1u); // the login made it persistent again
}

} // namespace
