// The emulated firmware's login, logout, persistent target and boot target
// commands, through the library's command wrappers: what a target answers,
// what a login leaves in the session list, and persistent entries across a
// power cycle (fixtures/login_targets.json).
#include "common/le.h"
#include "kxemu_harness.h"
#include "zota/os/commands.h"
#include "zota/os/wire/login_wire.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// Passed as the port argument of every command wrapper here, so all logins, lists and deletes act
// on the same adapter port.
constexpr std::uint32_t kPort = 1;
const char* const kInitiator = "iqn.1995-05.com.korvex:login-host";

// An empty mutual_name makes request() write the mutual-CHAP word as 0, giving one-way CHAP; any
// other name turns mutual CHAP on.
struct Chap {
    std::string name, secret, mutual_name, mutual_secret;
};

using Request = std::vector<std::uint8_t>;

// Builds a zeroed login request, so every field not set here stays 0; the port is always 3260 and
// the flags always ask for a plain login, which callers overwrite to add persistent or boot
// entries. The same buffer takes the firmware's reply, which is why tests read the handle and
// status back out of it.
Request request(const std::string& target, std::array<std::uint8_t, 4> address,
                std::uint16_t qualifier, const Chap* chap = nullptr, bool header_digest = false) {
    Request r(wire::kLoginReqBytes, 0);
    le::put_text(r, wire::kLoginTargetName, wire::kIscsiNameBytes, target);
    le::put_u16(r, wire::kLoginConstWord, wire::kLoginConstWordValue);
    le::put_u8(r, wire::kLoginConstByte, wire::kLoginConstByteValue);
    std::copy(address.begin(), address.end(), r.begin() + wire::kLoginAddress);
    le::put_u16(r, wire::kLoginPort, 3260);
    le::put_u32(r, wire::kLoginFlags, wire::kLoginFlagsLogin);
    le::put_u32(r, wire::kLoginEto, wire::kLoginNoEto);
    le::put_u16(r, wire::kLoginQualifier, qualifier);
    le::put_text(r, wire::kLoginInitiator, wire::kIscsiNameBytes, kInitiator);
    // A view into the connection-options part of the options block, so writes through conn land
    // inside r itself.
    std::span<std::uint8_t> conn(r.data() + wire::kLoginOptions + wire::kLoginOptsConnPart,
                                 wire::kConnOptsBytes);
    le::put_u8(conn, wire::kConnOptHeaderDigest, header_digest ? 1 : 0);
    if (chap) {
        le::put_u8(conn, wire::kConnOptChapInUse, 1);
        le::put_u32(conn, wire::kConnOptMutualChap, chap->mutual_name.empty() ? 0 : 1);
        // Copies the value's bytes as they are, with no terminator, and stores its length beside
        // it; a 12-byte binary secret therefore goes in as exactly 12 bytes, and an empty mutual
        // name leaves a zero length.
        auto put = [&](std::size_t off, std::size_t width, std::size_t len_off,
                       const std::string& v) {
            std::copy(v.begin(), v.end(), conn.begin() + static_cast<std::ptrdiff_t>(off));
            le::put_u16(conn, len_off, static_cast<std::uint16_t>(v.size()));
            (void)width;
        };
        put(wire::kConnOptTargetChapName, wire::kChapNameBytes, wire::kConnOptTargetChapNameLen,
            chap->name);
        put(wire::kConnOptTargetSecret, wire::kChapSecretBytes, wire::kConnOptTargetSecretLen,
            chap->secret);
        put(wire::kConnOptInitiatorChapName, wire::kChapNameBytes,
            wire::kConnOptInitiatorChapNameLen, chap->mutual_name);
        put(wire::kConnOptInitiatorSecret, wire::kChapSecretBytes, wire::kConnOptInitiatorSecretLen,
            chap->mutual_secret);
    }
    return r;
}

// Each test gets its own emulator and host root on the same fixture; enumerate() must follow
// start() so the port tables the wrappers read are filled.
class LoginCommands : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;
    void SetUp() override {
        ASSERT_TRUE(emu.start("login_targets.json"));
        kxemu_test::Kxemu::enumerate();
    }
    // The handles the firmware lists for logical HBA 0.
    std::vector<std::uint32_t> sessions() {
        // Asks for every session at once into a 4096-byte buffer; a failing call also yields an
        // empty list.
        std::vector<std::uint8_t> list(4096, 0);
        list[wire::kSsnIdReqSelect] = wire::kSsnIdSelectAll;
        if (ioctl_get_activesessionid(kPort, list, 4096, 0, 0) != 0) return {};
        std::vector<std::uint32_t> out;
        // The count word says how many handles follow; session_id_at(i) gives the offset of each.
        for (std::uint32_t i = 0; i < le::u32(list, wire::kSsnIdCount); ++i)
            out.push_back(le::u32(list, wire::session_id_at(i)));
        return out;
    }
    std::vector<std::uint8_t> session(std::uint32_t handle) {
        // A record sized for one session with only the handle filled in; EXPECT rather than ASSERT
        // lets the test go on and check the zeroed record if the call fails.
        std::vector<std::uint8_t> rec(wire::session_record_bytes(1), 0);
        le::put_u32(rec, wire::kSsnHandle, handle);
        EXPECT_EQ(ioctl_get_a_session(kPort, rec, static_cast<std::uint32_t>(rec.size()), 0, 0),
                  0u);
        return rec;
    }
};

TEST_F(LoginCommands, LoginOpensASessionWithTheNegotiatedOptionsAndLogoutEndsIt) {
    // Qualifier 0x0010 shows up in the last two ISID bytes as 0x00 then 0x10, as checked below.
    Request r = request("iqn.2001-04.com.example:open", {192, 168, 2, 10}, 0x0010);
    ASSERT_EQ(ioctl_login_target(kPort, r, 0, 0), 0u);
    std::uint32_t handle = le::u32(r, wire::kLoginRepHandle);
    EXPECT_EQ(le::u32(r, wire::kLoginRepStatus) & wire::kLoginRepNotOpened, 0u);
    EXPECT_NE(le::u32(r, wire::kLoginRepConnId), 0u);
    // Exactly one session, and it is the handle the login reply carried.
    ASSERT_EQ(sessions(), std::vector<std::uint32_t>{handle});
    std::vector<std::uint8_t> rec = session(handle);
    EXPECT_EQ(le::u32(rec, wire::kSsnState), wire::kSsnStateOpen);
    EXPECT_EQ(rec[wire::kSsnIsid + 4], 0x00);
    EXPECT_EQ(rec[wire::kSsnIsid + 5], 0x10);
    // Not persistent: no entry was made for it.
    EXPECT_EQ(le::u32(rec, wire::kSsnFlags) & wire::kSsnFlagNotPersistent,
              wire::kSsnFlagNotPersistent);
    EXPECT_EQ(le::text(rec, wire::kSsnInitiatorName, wire::kIscsiNameBytes), kInitiator);

    std::vector<std::uint8_t> out(wire::kLogoutBytes, 0);
    le::put_u32(out, wire::kLogoutHandle, handle);
    ASSERT_EQ(ioctl_logout_target(kPort, out, 0, 0), 0u);
    EXPECT_TRUE(sessions().empty());
    // A second logout finds nothing there; the library counts that as done.
    EXPECT_EQ(ioctl_logout_target(kPort, out, 0, 0), 0u);
}

// Each case logs in with its own qualifier, 0 through 10, so the three accepted ones (status 0)
// never clash and leave three sessions behind.
TEST_F(LoginCommands, TargetsAnswerAsRealOnesDo) {
    const Chap right{"tgtuser", "secret123456", "", ""};
    const Chap wrong{"tgtuser", "secret123457", "", ""};
    const Chap mutual{"tgtuser", "secret123456", "hostuser",
                      std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12)};
    const Chap mutual_wrong{"tgtuser", "secret123456", "hostuser", "0102030405060708"};
    struct Case {
        const char* what;
        std::string target;
        std::array<std::uint8_t, 4> address;
        const Chap* chap;
        bool header_digest;
        std::uint32_t status;
    } cases[] = {
        {"CHAP demanded, none given",
         "iqn.2001-04.com.example:chap",
         {192, 168, 2, 20},
         nullptr,
         false,
         24},
        {"wrong secret", "iqn.2001-04.com.example:chap", {192, 168, 2, 20}, &wrong, false, 24},
        {"mutual, wrong secret of the host",
         "iqn.2001-04.com.example:chap",
         {192, 168, 2, 20},
         &mutual_wrong,
         false,
         24},
        {"CHAP offered to a target without it",
         "iqn.2001-04.com.example:open",
         {192, 168, 2, 10},
         &right,
         false,
         24},
        {"refused", "iqn.2001-04.com.example:refuse", {192, 168, 2, 30}, nullptr, false, 143},
        {"no answer", "iqn.2001-04.com.example:gone", {192, 168, 2, 40}, nullptr, false, 31},
        {"header digest required",
         "iqn.2001-04.com.example:digest",
         {192, 168, 2, 50},
         nullptr,
         false,
         242},
        {"service unavailable",
         "iqn.2001-04.com.example:busy",
         {192, 168, 2, 70},
         nullptr,
         false,
         1},
        {"one-way CHAP", "iqn.2001-04.com.example:chap", {192, 168, 2, 20}, &right, false, 0},
        {"mutual CHAP, binary secret",
         "iqn.2001-04.com.example:chap",
         {192, 168, 2, 20},
         &mutual,
         false,
         0},
        {"digest given", "iqn.2001-04.com.example:digest", {192, 168, 2, 50}, nullptr, true, 0},
    };
    std::uint16_t qualifier = 0;
    for (const Case& c : cases) {
        Request r = request(c.target, c.address, qualifier++, c.chap, c.header_digest);
        EXPECT_EQ(ioctl_login_target(kPort, r, 0, 0), c.status) << c.what;
    }
    // Only the one-way CHAP, mutual binary-secret and digest-given cases open sessions; every
    // refused case must leave none.
    EXPECT_EQ(sessions().size(), 3u);
}

// The target accepts the login (status 0) but sets the not-opened bit in the reply, and the
// session list must stay empty.
TEST_F(LoginCommands, AcceptedWithoutOpeningLeavesNoSession) {
    Request r = request("iqn.2001-04.com.example:notopen", {192, 168, 2, 60}, 0);
    ASSERT_EQ(ioctl_login_target(kPort, r, 0, 0), 0u);
    EXPECT_EQ(le::u32(r, wire::kLoginRepStatus) & wire::kLoginRepNotOpened,
              wire::kLoginRepNotOpened);
    EXPECT_TRUE(sessions().empty());
}

TEST_F(LoginCommands, PersistentEntriesLogInAgainAfterAPowerCycleUntilDeleted) {
    // Adding the persistent entry comes before the login, so the session it opens already carries
    // the entry's flags.
    Request p = request("iqn.2001-04.com.example:new", {192, 168, 2, 90}, 3);
    le::put_u32(p, wire::kLoginFlags, wire::kLoginFlagPersist | wire::kLoginFlagBoot);
    ASSERT_EQ(ioctl_add_persistent_target(kPort, p, 0, 0), 0u);
    Request r = request("iqn.2001-04.com.example:new", {192, 168, 2, 90}, 3);
    ASSERT_EQ(ioctl_login_target(kPort, r, 0, 0), 0u);
    std::vector<std::uint8_t> rec = session(le::u32(r, wire::kLoginRepHandle));
    // The whole flags word must equal the boot flag, so the not-persistent bit is clear too.
    EXPECT_EQ(le::u32(rec, wire::kSsnFlags), wire::kSsnFlagBoot); // persistent, boot

    // The restart drops the old port handles; enumerating again is needed before any wrapper call,
    // and the firmware logs the persistent entry in by itself, so its handle is read from the
    // fresh list.
    ASSERT_TRUE(emu.restart());
    kxemu_test::Kxemu::enumerate();
    std::vector<std::uint32_t> after = sessions();
    ASSERT_EQ(after.size(), 1u);
    rec = session(after[0]);
    EXPECT_EQ(le::text(rec, wire::kSsnTargetName, wire::kIscsiNameBytes),
              "iqn.2001-04.com.example:new");
    EXPECT_EQ(le::u32(rec, wire::kSsnFlags), wire::kSsnFlagBoot);

    // The delete names the entry by target, address, port, initiator and qualifier 3 with the
    // valid bit set, matching what the add request held.
    std::vector<std::uint8_t> del(wire::kPdelBytes, 0);
    le::put_text(del, wire::kPdelTargetName, wire::kIscsiNameBytes, "iqn.2001-04.com.example:new");
    del[wire::kPdelAddress] = 192;
    del[wire::kPdelAddress + 1] = 168;
    del[wire::kPdelAddress + 2] = 2;
    del[wire::kPdelAddress + 3] = 90;
    le::put_u16(del, wire::kPdelPort, 3260);
    le::put_u32(del, wire::kPdelQualifier, 3 | wire::kPdelQualifierValid);
    le::put_text(del, wire::kPdelInitiator, wire::kIscsiNameBytes, kInitiator);
    ASSERT_EQ(ioctl_del_persistent_target(kPort, del, 0, 0), 0u);
    // Deleting the entry leaves the open session in place but marks it not persistent.
    EXPECT_EQ(le::u32(session(after[0]), wire::kSsnFlags), wire::kSsnFlagNotPersistent);
    // Made persistent again (as a CHAP change does), the open session shows
    // it at once; then deleted for good.
    Request again = request("iqn.2001-04.com.example:new", {192, 168, 2, 90}, 3);
    le::put_u32(again, wire::kLoginFlags, wire::kLoginFlagPersist | wire::kLoginFlagBoot);
    ASSERT_EQ(ioctl_add_persistent_target(kPort, again, 0, 0), 0u);
    // Re-adding the same entry changes the flags of the open session straight away, without a new
    // login.
    EXPECT_EQ(le::u32(session(after[0]), wire::kSsnFlags), wire::kSsnFlagBoot);
    // The same delete buffer still matches the entry; logging out and power cycling then proves
    // nothing logs in again.
    ASSERT_EQ(ioctl_del_persistent_target(kPort, del, 0, 0), 0u);
    std::vector<std::uint8_t> out(wire::kLogoutBytes, 0);
    le::put_u32(out, wire::kLogoutHandle, after[0]);
    ASSERT_EQ(ioctl_logout_target(kPort, out, 0, 0), 0u);
    ASSERT_TRUE(emu.restart());
    kxemu_test::Kxemu::enumerate();
    EXPECT_TRUE(sessions().empty());
}

TEST_F(LoginCommands, BootFlagFollowsTheBootTargetRequest) {
    Request r = request("iqn.2001-04.com.example:open", {192, 168, 2, 11}, 1);
    ASSERT_EQ(ioctl_login_target(kPort, r, 0, 0), 0u);
    std::uint32_t handle = le::u32(r, wire::kLoginRepHandle);
    // Only the flags word is rewritten between the two calls, so the same handle is first marked
    // as boot target and then cleared.
    std::vector<std::uint8_t> boot(wire::kBootReqBytes, 0);
    le::put_u32(boot, wire::kBootReqHandle, handle);
    le::put_u32(boot, wire::kBootReqFlags, wire::kSsnFlagBoot);
    ASSERT_EQ(ioctl_set_boot_target_params(kPort, boot, 0, 0), 0u);
    // Only the boot bit is tested here, since a session that is not persistent also carries the
    // not-persistent bit.
    EXPECT_NE(le::u32(session(handle), wire::kSsnFlags) & wire::kSsnFlagBoot, 0u);
    le::put_u32(boot, wire::kBootReqFlags, 0);
    ASSERT_EQ(ioctl_set_boot_target_params(kPort, boot, 0, 0), 0u);
    EXPECT_EQ(le::u32(session(handle), wire::kSsnFlags) & wire::kSsnFlagBoot, 0u);
}

} // namespace
