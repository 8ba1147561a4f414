// The library's I/O layer against the adapter emulator, end to end: a real
// kxemu process in a private host root, reached through the driver seam.
#include "common/le.h"
#include "common/settings.h"
#include "common/unique_fd.h"
#include "kxemu_harness.h"
#include "zota/core/debug_log.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/devices.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"
#include "zota/os/wire/flash_wire.h"
#include "zota/os/wire/seam_wire.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

using kxemu_test::connect_to;
using kxemu_test::kFixtures;
using kxemu_test::run;
using kxemu_test::spawn;

// Reads a whole host-root file into a string; a missing or unreadable file gives an empty string,
// so the find checks that use it fail rather than throw.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own emulator process; start copies out the process's host root and socket
// path so tests can inspect its files and connect to it directly.
class Emulator : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;
    std::string root, socket;

    // Must run before enumerate or any ioctl call, since those reach the emulator through the
    // socket this brings up.
    void start(const std::string& fixture) {
        ASSERT_TRUE(emu.start(fixture)) << "emulator did not come up";
        root = emu.root;
        socket = emu.socket;
    }
    int ctl(const std::string& line) { return emu.ctl(line); }
    // Static: it re-reads the host's adapters into zota_glob, whose counts and per-port arrays the
    // tests then check.
    void enumerate() { kxemu_test::Kxemu::enumerate(); }
};

TEST_F(Emulator, TwoAdapterHostEnumeratesAndAnswersTheStartupCommands) {
    start("two_adapters.json");
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    // Only the owner may read and write the socket; any group or other permission bit would make
    // this masked comparison fail.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    enumerate();
    // The fixture yields two iSCSI ports and four NIC functions; the PCI list expects bus 3
    // functions 0 and 1 first, then bus 5 functions 0 and 1.
    ASSERT_EQ(zota_glob.valid_hba, 2u);
    ASSERT_EQ(zota_glob.nic_valid_hba, 4u);
    const wire::PciLocation want[] = {{3, 0, 0}, {3, 0, 1}, {5, 0, 0}, {5, 0, 1}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(zota_glob.nic_port_pci[i], want[i]) << i;
    EXPECT_STREQ(zota_glob.nic_ifname[3].data(), "vmnic5");

    char name[33] = {};
    ASSERT_EQ(ioctl_get_vmhba_name(2, name), 0u);
    EXPECT_STREQ(name, "vmhba34");

    std::uint8_t attrs[540] = {};
    // Port 2, the second iSCSI port, reports physical port 1 on PCI bus 3.
    ASSERT_EQ(ioctl_fetch_controller_attribs(2, attrs, 0, 0, wire::kProtocolIscsi), 0u);
    EXPECT_EQ(attrs[wire::kAttrPhysicalPort], 1);
    EXPECT_EQ(attrs[wire::kAttrPciBus], 3);
    EXPECT_EQ(attrs[wire::kAttrPciFunction], 3);
    EXPECT_EQ(le::text(attrs, wire::kAttrDriverVersion, 32), "4.6.198.0");
    // Only bit 0x100 of the feature word is checked, so other flags may change without breaking
    // this test.
    EXPECT_EQ(le::u32(attrs, wire::kAttrFeatureFlags) & 0x100u, 0x100u);
    // The same buffer is reused; the NIC query on port 3 overwrites it, and only the device ID is
    // read back.
    ASSERT_EQ(ioctl_fetch_controller_attribs(3, attrs, 0, 0, wire::kProtocolNic), 0u);
    EXPECT_EQ(le::u16(attrs, wire::kAttrDeviceId), 0xe220);

    // The first two bytes are set before the call as part of the request; the answer is checked
    // only at bytes 2 and 7.
    std::uint8_t mac[72] = {0, 1};
    ASSERT_EQ(ioctl_get_mac_query(1, mac, 0, 0, wire::kProtocolIscsi), 0u);
    EXPECT_EQ(mac[2], 0x00);
    EXPECT_EQ(mac[7], 0x02);

    std::uint8_t sign[132] = {};
    set_protocol(0, wire::kProtocolIscsi);
    // The signature is read as 3, written as 0 and read again into a buffer first poisoned with
    // 77, so the final 0 proves the read filled the buffer rather than leaving the written value
    // behind.
    ASSERT_EQ(ioctl_get_config_sign(1, sign, 0, 0, 0), 0u);
    EXPECT_EQ(le::u32(sign, 0), 3u);
    le::put_u32(sign, 0, 0);
    ASSERT_EQ(ioctl_set_config_sign(1, sign, 0, 0, 0), 0u);
    le::put_u32(sign, 0, 77);
    ASSERT_EQ(ioctl_get_config_sign(1, sign, 0, 0, 0), 0u);
    EXPECT_EQ(le::u32(sign, 0), 0u);

    std::uint8_t dom[4] = {0, 1};
    // Domains are changed through one call and read back through another; the read answers with
    // the word 0x5.
    ASSERT_EQ(ioctl_enable_disable_domains(1, dom, 2, 0), 0u);
    ASSERT_EQ(ioctl_get_domain(1, dom, 0, 0), 0u);
    EXPECT_EQ(le::u32(dom, 0), 0x5u);

    // The management service starts with an empty payload on both an iSCSI and a NIC port.
    EXPECT_EQ(ioctl_start_management_service(1, {}, 0, 0, wire::kProtocolIscsi), 0u);
    EXPECT_EQ(ioctl_start_management_service(3, {}, 0, 0, wire::kProtocolNic), 0u);

    std::uint8_t pci[264] = {};
    // The request names a register offset and a length of 4; the answer lands at kPciReadData plus
    // that same offset.
    le::put_u32(pci, wire::kPciReadOffset, wire::kPcieLinkRegister);
    le::put_u32(pci, wire::kPciReadLength, 4);
    ASSERT_EQ(ioctl_read_pci_conf(1, pci, 0, 0, wire::kProtocolNic), 0u);
    std::uint32_t link = le::u32(pci, wire::kPciReadData + wire::kPcieLinkRegister);
    // Two fields of the register word are checked: bits 16 to 18 and bits 20 to 25; a word of
    // 0x00820000, for example, gives 2 and 8.
    EXPECT_EQ((link >> 16) & 0x7, 2u);
    EXPECT_EQ((link >> 20) & 0x3F, 8u);
    std::uint32_t tamrin = 0;
    // This read path takes only a port and hands the word back directly; port 3 has 3 in bits 16
    // to 18.
    ASSERT_EQ(ioctl_tamrin_read_pci_conf(3, &tamrin), 0u);
    EXPECT_EQ((tamrin >> 16) & 0x7, 3u);

    std::uint8_t fw[124] = {};
    ASSERT_EQ(ioctl_get_fw_config(1, fw, 0, 0, 0), 0u);
    EXPECT_EQ(le::u32(fw, wire::kFwConfigAsicRevision), 2u);

    // One answer buffer serves both port queries; get_virt_f_info overwrites it and reports its
    // count through vfs.
    std::array<std::uint8_t, wire::kPortAnswerBytes> ans{};
    ASSERT_EQ(ioctl_get_mtu(2, ans), 0u);
    EXPECT_EQ(le::u16(ans, wire::kMtuAnsMtu), 9000);
    std::uint32_t vfs = 0;
    ASSERT_EQ(ioctl_get_virt_f_info(3, ans, &vfs), 0u);
    EXPECT_EQ(vfs, 4u);

    // An opcode the firmware does not know answers "invalid opcode".
    std::uint8_t any[4] = {};
    EXPECT_EQ(ioctl_get_dcbx_mode(1, any, 0, 0, wire::kProtocolIscsi), 212u);
}

TEST_F(Emulator, ForcedStatusIsMappedAndEioIsTheArmTimeout) {
    start("two_adapters.json");
    enumerate();
    // The forced answer on port 1 stays until unforce is sent with the same first two arguments;
    // until then get_domain returns 194, and the last-status record holds that code and its text.
    ASSERT_EQ(ctl("force 1 44 5 96"), 0);
    std::uint8_t dom[4] = {};
    EXPECT_EQ(ioctl_get_domain(1, dom, 0, 0), 194u);
    std::uint32_t code = 0;
    char text[kLastStatusBytes];
    // The last status must come from the get_domain call just made, so nothing may run between the
    // two.
    zota_get_last_status(&code, text);
    EXPECT_EQ(code, 194u);
    EXPECT_STREQ(text, "IOCTL is not supported with the current privilege level.");
    ASSERT_EQ(ctl("unforce 1 44"), 0);
    EXPECT_EQ(ioctl_get_domain(1, dom, 0, 0), 0u);

    // One injected EIO fails a single command: the first fetch returns 282 and the next one
    // succeeds, so the injection is used up by one call.
    ASSERT_EQ(ctl("eio 1"), 0);
    std::uint8_t attrs[540] = {};
    EXPECT_EQ(ioctl_fetch_controller_attribs(1, attrs, 0, 0, wire::kProtocolIscsi), 282u);
    EXPECT_EQ(ioctl_fetch_controller_attribs(1, attrs, 0, 0, wire::kProtocolIscsi), 0u);

    // After fail-next, one get_domain on port 1 and the first on port 2 each return 1; the second
    // call on port 2 succeeds, so the failure is used up.
    ASSERT_EQ(ctl("fail-next 2 1 17"), 0);
    EXPECT_EQ(ioctl_get_domain(1, dom, 0, 0), 1u);
    EXPECT_EQ(ioctl_get_domain(2, dom, 0, 0), 1u);
    EXPECT_EQ(ioctl_get_domain(2, dom, 0, 0), 0u);
    EXPECT_NE(ctl("force 1 44"), 0); // bad usage is refused
}

// A file-level counter, so the free function handler can reach it; the test that uses it resets it
// first, because it outlives each test.
std::uint32_t rebuilds_asked = 0;
// Both arguments are ignored; only the number of calls is checked.
void ask_rebuild(std::uint32_t, std::uint32_t) {
    ++rebuilds_asked;
}

TEST_F(Emulator, NicPortCountChangingInsideAnActionStopsIt) {
    start("two_adapters.json");
    enumerate();
    rebuilds_asked = 0;
    zota_os_set_port_change_handler(ask_rebuild);
    // The port set changes right after the action's first command.
    ASSERT_EQ(ctl("after 1 nic-ports 3"), 0);
    std::uint8_t p[12] = {};
    std::vector<std::uint32_t> statuses;
    for (std::uint32_t port = 1; port <= 4; ++port) { // an action walking every NIC port
        std::uint32_t s = ioctl_get_NIC_link_params(port, p, 0, 0, wire::kProtocolNic);
        statuses.push_back(s);
        if (s == kZotaStatusPortsChanged) break; // the caller must not touch its nodes any more
    }
    // Port 1 is answered before the change; port 2, the first command after it, stops the walk, so
    // ports 3 and 4 are never tried.
    EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, kZotaStatusPortsChanged}));
    // The owner has been told exactly once at this point.
    EXPECT_EQ(rebuilds_asked, 1u);
    // Until the owner rebuilds, every NIC command keeps failing the same way.
    EXPECT_EQ(ioctl_get_NIC_link_params(1, p, 0, 0, wire::kProtocolNic), kZotaStatusPortsChanged);
    // The rebuild re-reads the ports; commands flow again.
    enumerate();
    // The rebuild sees three NIC functions, and NIC port 3 answers again.
    EXPECT_EQ(zota_glob.nic_valid_hba, 3u);
    std::uint8_t attrs[540] = {};
    EXPECT_EQ(ioctl_fetch_controller_attribs(3, attrs, 0, 0, wire::kProtocolNic), 0u);
    // Cleared so that later tests do not call this test's handler or its counter.
    zota_os_set_port_change_handler(nullptr);
}

// The redboot check of a firmware update: write a component, then ask the
// firmware for its last word, as the update does before deciding to rewrite.
TEST_F(Emulator, FlashedComponentIsWhatTheComponentQueryReads) {
    start("two_adapters.json");
    enumerate();
    // A 256 KiB component; its last word is queried at size - 4, that is 0x3FFFC.
    const std::uint32_t size = 0x40000;
    // The request is the upgrade header followed by the component bytes from kUpgData on.
    std::vector<std::uint8_t> request(wire::kUpgData + size);
    le::put_u32(request, wire::kUpgMarker, 1);
    le::put_u32(request, wire::kUpgFlashType, 1);
    le::put_u32(request, wire::kUpgLength, size);
    // Each byte is i ^ (i >> 9) cut to 8 bits; for i = 0x3FFFC that gives 0x3FE03, byte 0x03, and
    // the first word is 0x03020100, so neither tested word looks like erased flash.
    for (std::uint32_t i = 0; i < size; ++i)
        request[wire::kUpgData + i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    // Reads one 4-byte word of the given flash type at the given offset; the answer word is copied
    // out whatever the status, so callers check the status first.
    auto query = [](std::uint32_t port, std::uint32_t protocol, std::uint32_t type,
                    std::uint32_t offset, std::uint32_t* word) {
        std::array<std::uint8_t, 24> q{};
        le::put_u32(q, wire::kCompOperation, wire::kCompOpRead);
        le::put_u32(q, wire::kCompFlashType, type);
        le::put_u32(q, wire::kCompLength, 4);
        le::put_u32(q, wire::kCompOffset, offset);
        std::uint32_t s = ioctl_get_flash_component_details(port, q, 0, 0, protocol);
        *word = le::u32(q, wire::kCompAnswer);
        return s;
    };
    std::uint32_t word = 0;
    ASSERT_EQ(query(1, wire::kProtocolIscsi, 1, size - 4, &word), 0u);
    EXPECT_EQ(word, 0xFFFFFFFFu); // nothing burnt yet: erased flash

    // Only after the write does the last word match the request's last four data bytes.
    ASSERT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolIscsi), 0u);
    ASSERT_EQ(query(1, wire::kProtocolIscsi, 1, size - 4, &word), 0u);
    EXPECT_EQ(word, le::u32(request, wire::kUpgData + size - 4));
    // The same adapter through its NIC function sees the same flash; the other
    // adapter and another flash type do not.
    ASSERT_EQ(query(1, wire::kProtocolNic, 1, 0, &word), 0u);
    EXPECT_EQ(word, le::u32(request, wire::kUpgData));
    ASSERT_EQ(query(3, wire::kProtocolNic, 1, 0, &word), 0u);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    // Flash type 2 on the same adapter is still erased.
    ASSERT_EQ(query(1, wire::kProtocolIscsi, 2, 0, &word), 0u);
    EXPECT_EQ(word, 0xFFFFFFFFu);

    // A failing chunk comes back as the firmware's raw status byte.
    ASSERT_EQ(ctl("force 1 7 2 0"), 0);
    // The returned status is the third argument given to force: 2 here, and 3 for the query below.
    EXPECT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolIscsi), 2u);
    ASSERT_EQ(ctl("force 1 6 3 0"), 0);
    // Preset so the query's failing status is what gets checked; the word is not compared after
    // the failure.
    word = 0x12345678;
    EXPECT_EQ(query(1, wire::kProtocolIscsi, 1, 0, &word), 3u);
}

TEST_F(Emulator, FixtureChangesReachTheHostFiles) {
    start("two_adapters.json");
    // The set edits the live fixture and the host files are rewritten, so the next enumerate reads
    // the new interface name.
    ASSERT_EQ(ctl("set /adapters/0/nic_functions/0/ifname \"vmnic20\""), 0);
    enumerate();
    EXPECT_STREQ(zota_glob.nic_ifname[0].data(), "vmnic20");
    // A string where a number belongs fails the fixture check, and the control command returns
    // nonzero.
    EXPECT_NE(ctl("set /adapters/0/nic_functions/0/mtu \"big\""), 0);
}

TEST_F(Emulator, HostWithoutAdapters) {
    start("no_adapter.json");
    enumerate();
    EXPECT_EQ(zota_glob.valid_hba, 0u);
    EXPECT_EQ(zota_glob.nic_valid_hba, 0u);
    // The host root's issue.net is written even when no adapter is present.
    EXPECT_NE(slurp(root + "/etc/issue.net").find("ESXi"), std::string::npos);
}

TEST_F(Emulator, MalformedAndOversizedFramesAreAnsweredNotFatal) {
    start("two_adapters.json");
    // A raw connection that bypasses the library, so frames can be malformed by hand.
    zota::UniqueFd fd(connect_to(socket));
    ASSERT_TRUE(fd);
    std::vector<std::uint8_t> reply;
    // The first byte is the frame kind: the frames below use 1 to open a device node and 2 for an
    // ioctl; 99 is neither and is answered with EINVAL in the reply's errno field.
    const std::uint8_t bogus[] = {99, 1, 2};
    ASSERT_TRUE(wire::send_frame(fd.get(), bogus));
    ASSERT_EQ(wire::recv_frame(fd.get(), reply, wire::kMaxFrameBody), wire::FrameRead::Ok);
    EXPECT_EQ(static_cast<std::int32_t>(le::u32(reply, wire::kRepErrno)), EINVAL);
    // An ioctl before any open.
    const std::uint8_t early[] = {2, 5, 0, 0, 0};
    ASSERT_TRUE(wire::send_frame(fd.get(), early));
    ASSERT_EQ(wire::recv_frame(fd.get(), reply, wire::kMaxFrameBody), wire::FrameRead::Ok);
    EXPECT_EQ(static_cast<std::int32_t>(le::u32(reply, wire::kRepErrno)), EBADF);
    // A frame announcing more than a driver buffer may hold.
    std::uint8_t huge[4];
    // Only the length prefix is sent, announcing one byte over the limit; the emulator answers
    // EMSGSIZE without reading a body and then closes this connection.
    le::put_u32(huge, 0, static_cast<std::uint32_t>(wire::kMaxFrameBody + 1));
    ASSERT_TRUE(wire::write_all(fd.get(), huge));
    ASSERT_EQ(wire::recv_frame(fd.get(), reply, wire::kMaxFrameBody), wire::FrameRead::Ok);
    EXPECT_EQ(static_cast<std::int32_t>(le::u32(reply, wire::kRepErrno)), EMSGSIZE);
    EXPECT_EQ(wire::recv_frame(fd.get(), reply, wire::kMaxFrameBody), wire::FrameRead::Closed);
    // A short envelope on the NIC device.
    zota::UniqueFd nic(connect_to(socket));
    std::vector<std::uint8_t> open = {1};
    open.insert(open.end(), wire::kNicNode.begin(), wire::kNicNode.end());
    ASSERT_TRUE(wire::send_frame(nic.get(), open));
    ASSERT_EQ(wire::recv_frame(nic.get(), reply, wire::kMaxFrameBody), wire::FrameRead::Ok);
    // An ioctl frame too short for its envelope still gets a reply, but it carries a result of -1
    // rather than an errno.
    const std::uint8_t shortenv[] = {2, 5, 0, 0, 0, 'P', 'E'};
    ASSERT_TRUE(wire::send_frame(nic.get(), shortenv));
    ASSERT_EQ(wire::recv_frame(nic.get(), reply, wire::kMaxFrameBody), wire::FrameRead::Ok);
    EXPECT_EQ(static_cast<std::int32_t>(le::u32(reply, wire::kRepResult)), -1);
    // Still serving.
    EXPECT_EQ(ctl("stats"), 0);
}

TEST(EmulatorFixture, BadFixtureIsRefusedNamingTheField) {
    // mkdtemp fills in the XXXXXX in place; the new directory is both the host root and the place
    // for the fixtures and error output.
    char tmpl[] = "/tmp/kxemu-bad-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    // mtu 70000 is the only bad value here, and the error must name it by its JSON path.
    std::ofstream(dir + "/bad.json")
        << R"({"adapters":[{"family":"KX3","pci_device_id":"0x0712","bus":3,"device":0,)"
        << R"("nic_functions":[{"function":0,"ifname":"vmnic2","mac":"00:0e:1e:a0:00:00",)"
        << R"("mtu":70000}]}]})";
    // A truncated document is a syntax error, reported with a byte position instead of a field
    // path.
    std::ofstream(dir + "/broken.json") << "{\"adapters\": [";
    std::string sock = dir + "/s.sock";
    // A refused fixture gives a nonzero exit; err.txt collects the messages and is written again
    // by the second run.
    EXPECT_NE(
        run({KXEMU_PATH, "--fixture", dir + "/bad.json", "--socket", sock, "--host-root", dir},
            dir + "/err.txt"),
        0);
    EXPECT_NE(slurp(dir + "/err.txt").find("$.adapters[0].nic_functions[0].mtu"),
              std::string::npos);
    EXPECT_NE(
        run({KXEMU_PATH, "--fixture", dir + "/broken.json", "--socket", sock, "--host-root", dir},
            dir + "/err.txt"),
        0);
    EXPECT_NE(slurp(dir + "/err.txt").find("at byte"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(EmulatorCommandLine, AHostRootGivenAloneKeepsTheSocketInsideIt) {
    char a[] = "/tmp/kxemu-root-XXXXXX";
    char b[] = "/tmp/kxemu-env-XXXXXX";
    // One root is given on the command line and one in the environment, so the test can show which
    // of them wins.
    std::string root = ::mkdtemp(a), env_root = ::mkdtemp(b);
    ::unsetenv("ZOTA_EMULATOR_SOCKET");
    ::setenv("ZOTA_HOST_ROOT", env_root.c_str(), 1);
    // spawn returns at once; the loop below waits for the socket to appear.
    pid_t pid =
        spawn({KXEMU_PATH, "--fixture", kFixtures + "/two_adapters.json", "--host-root", root});
    ASSERT_GT(pid, 0);
    bool up = false;
    // Polls up to 500 times at 10 ms intervals, about five seconds, for a socket under the root
    // given by the flag.
    for (int i = 0; i < 500 && !up; ++i) {
        int fd = connect_to(root + "/var/run/kxemu.sock");
        up = fd >= 0;
        if (up)
            ::close(fd);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::unsetenv("ZOTA_HOST_ROOT");
    // Checked only after the process is stopped and the variable unset, so cleanup happens even
    // when the socket never appeared.
    EXPECT_TRUE(up);
    // Nothing was created under the environment's root: the flag overrides it.
    EXPECT_FALSE(std::filesystem::exists(env_root + "/var/run/kxemu.sock"));
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(env_root);
}

// Without a host root the emulator would write the real host's /etc and
// /var/run: it refuses to start and says how to give one.
TEST(EmulatorCommandLine, NoHostRootIsRefusedWithHowToGiveOne) {
    char tmpl[] = "/tmp/kxemu-noroot-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    // The string from getenv may not survive unsetenv, so it is copied into keep before the
    // variable is removed.
    const char* saved = std::getenv("ZOTA_HOST_ROOT");
    std::string keep = saved ? saved : "";
    ::unsetenv("ZOTA_HOST_ROOT");
    // A missing host root gives exit status 2, and the message must name both the flag and the
    // environment variable.
    EXPECT_EQ(run({KXEMU_PATH, "--fixture", kFixtures + "/two_adapters.json", "--socket",
                   dir + "/s.sock"},
                  dir + "/err.txt"),
              2);
    std::string err = slurp(dir + "/err.txt");
    EXPECT_NE(err.find("--host-root DIR"), std::string::npos) << err;
    EXPECT_NE(err.find("ZOTA_HOST_ROOT"), std::string::npos) << err;
    // A host root of / is refused the same way, with its own message.
    EXPECT_EQ(run({KXEMU_PATH, "--fixture", kFixtures + "/two_adapters.json", "--host-root", "/"},
                  dir + "/err.txt"),
              2);
    EXPECT_NE(slurp(dir + "/err.txt").find("may not be /"), std::string::npos);
    // Neither refused start created the socket.
    EXPECT_FALSE(std::filesystem::exists(dir + "/s.sock"));
    // The environment is restored only if the variable was set on entry.
    if (saved) ::setenv("ZOTA_HOST_ROOT", keep.c_str(), 1);
    std::filesystem::remove_all(dir);
}

} // namespace
