// The back end's start-up against the adapter emulator: ports grouped into
// adapters, port and logical HBA nodes, controller attributes, the port
// map, the configuration signature check and the host directories.
#include "kxemu_harness.h"
#include "zota/backend/adapter/adapters.h"
#include "zota/backend/adapter/controller_attributes.h"
#include "zota/backend/adapter/port_facts.h"
#include "zota/backend/backend.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/alloc.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/unread.h"
#include "zota/core/zota.h"
#include "zota/os/commands.h"
#include "zota/os/wire/iscsi_wire.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string kOwnFixtures = "../../tests/unit/zota/backend/fixtures/";

class Startup : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;

    // Starts the emulator, runs the control lines, then opens the library.
    std::uint32_t open(const std::string& fixture, const std::vector<std::string>& ctl = {}) {
        if (!emu.start(fixture)) return 99;
        for (const auto& c : ctl)
            if (emu.ctl(c) != 0) return 98;
        zota_backend_install();
        return ZOTA_init();
    }
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
    }

    static zota_node* at(const std::string& path) {
        if (path.empty()) return get_node(0);
        return internal_get_node_path(("ROOT/" + path).c_str(), NODE_GROUP);
    }
    static std::string value(const std::string& path, const char* property) {
        const char* v = zota::walk::cached(at(path), property);
        return v ? v : "<none>";
    }
    static std::vector<std::string> children(const std::string& path, const char* group) {
        std::vector<std::string> out;
        for (zota_node* n : zota::walk::instances(at(path), group))
            out.push_back(std::string(group) + std::to_string(zota::walk::instance_number(n)));
        return out;
    }
    // A read through the public interface, as a client makes it.
    static std::string read(const std::string& path, const char* property) {
        std::uint32_t tag = 0;
        std::string rest = path;
        for (std::size_t from = 0; from <= rest.size();) {
            std::size_t slash = rest.find('/', from);
            std::string part = rest.substr(from, slash - from);
            if (ZOTA_get_node_tag(tag, part.c_str(), &tag, ZOTA_KIND_GROUP) != 0) return "<none>";
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
        std::uint32_t prop = 0;
        char text[ZOTA_VALUE_BYTES] = {};
        if (ZOTA_get_node_tag(tag, property, &prop, ZOTA_KIND_PROPERTY) != 0 ||
            ZOTA_get_property_val(tag, prop, text, sizeof text) != 0)
            return "<failed>";
        return text;
    }
};

TEST_F(Startup, TwoAdapterHostBuildsEveryAdapterPortAndLogicalHba) {
    ASSERT_EQ(open("two_adapters.json"), 0u);
    {
        zota_lock_guard lock(zota_library_mutex());
        EXPECT_EQ(children("", "Korvex"), (std::vector<std::string>{"Korvex0", "Korvex1"}));
        EXPECT_EQ(children("Korvex0", "iSCSIPhysicalHBA"),
                  (std::vector<std::string>{"iSCSIPhysicalHBA0", "iSCSIPhysicalHBA1"}));
        EXPECT_EQ(children("Korvex0", "NICPhysicalHBA"),
                  (std::vector<std::string>{"NICPhysicalHBA0", "NICPhysicalHBA1"}));
        EXPECT_TRUE(children("Korvex1", "iSCSIPhysicalHBA").empty());
        EXPECT_EQ(children("Korvex1", "NICPhysicalHBA").size(), 2u);

        EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA0/LogicalHBA0", "IfName"), "vmhba33");
        EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA1/LogicalHBA0", "IfName"), "vmhba34");
        EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA1", "PortNumber"), "1");
        EXPECT_EQ(value("Korvex0/NICPhysicalHBA1", "PortNumber"), "1");
        EXPECT_EQ(value("Korvex0/NICPhysicalHBA1", "IfName"), "vmnic3");
        EXPECT_EQ(value("Korvex1/NICPhysicalHBA0", "IsVF"), "False");
        EXPECT_EQ(value("Korvex0", "ModelNumber"), "KX3-2P10G");
        EXPECT_EQ(value("Korvex0", "SerialNumber"), "KX3A00012345");
        EXPECT_EQ(value("Korvex0", "Manufacturer"), "Korvex");
        EXPECT_EQ(value("Korvex0", "FirmwareStatus"), "Working");
        EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA1/PCI", "DeviceID"), "0x0712");
        EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA1/PCI", "BusNumber"), "0x3");
        EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA1/PCI", "FunctionNumber"), "0x3");
        EXPECT_EQ(value("Korvex1/NICPhysicalHBA1/PCI", "BusNumber"), "0x5");
        EXPECT_EQ(value("", "ZOTAServiceVersion"), "4.6.198.0");
        EXPECT_EQ(value("", "ZOTAHierarchyVersion"), "4.6");

        // Both functions sit on physical ports 0 and 1 of the KX3; the
        // Tamrin carries NIC ports only.
        struct Bit {
            std::uint32_t adapter, port, want;
        } bits[] = {{0, 0, kPortNic},   {0, 1, kPortNic},
                    {0, 2, kPortOther}, {1, 1, kPortNic},
                    {2, 0, kPortOther}, {16, 0, kPortOther},
                    {0, 4, kPortOther}, {0xFFFFFFFF, 0xFFFFFFFF, kPortOther}};
        for (const Bit& b : bits)
            EXPECT_EQ(get_port_bitmap(b.adapter, b.port), b.want) << b.adapter << "/" << b.port;
        EXPECT_EQ(get_kx_instance(at("Korvex1/NICPhysicalHBA0/PCI")), 1u);
        EXPECT_EQ(get_kx_instance(get_node(0)), 0u);
    }
    // Reads through the library refresh from the firmware.
    EXPECT_EQ(read("Korvex0", "Capabilities"), "TCP offload, iSCSI Initiator");
    EXPECT_EQ(read("Korvex1", "Description"), "Tamrin 10Gb NIC");
    EXPECT_EQ(read("Korvex0/iSCSIPhysicalHBA0", "LDTO"), "30");
    EXPECT_EQ(read("Korvex0/iSCSIPhysicalHBA0/Driver", "DriverVersion"), "4.6.198.0");
    EXPECT_EQ(read("Korvex1/NICPhysicalHBA1/Driver", "DriverVersion"), "10.2.370.19");
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA1", "MTUSize"), "9000");

    ASSERT_EQ(emu.ctl("force 1 32 1 0"), 0);
    EXPECT_EQ(read("Korvex0", "Capabilities"), "<failed>");
    std::uint32_t code = 0;
    char message[ZOTA_MESSAGE_BYTES];
    ZOTA_get_last_status(&code, message);
    EXPECT_EQ(code, 108u);
}

// Ports on one bus and device join one adapter whatever their function; a
// port on another device makes another; a port whose location cannot be
// read keeps its place, says so, and lends its name to no neighbour.
TEST_F(Startup, PortsGroupIntoAdaptersByBusAndDevice) {
    struct Case {
        const char* what;
        std::vector<std::string> ctl;
        std::vector<std::string> functions; // of Korvex0's iSCSI ports, "" for one not read
    } cases[] = {
        {"all readable", {}, {"0x2", "0x3"}},
        {"first unreadable", {"fail-next 1"}, {"", "0x3"}},
        {"second unreadable", {"after 1 fail-next 1"}, {"0x2", ""}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(open(kOwnFixtures + "grouping.json", c.ctl), 0u) << c.what;
        {
            zota_lock_guard lock(zota_library_mutex());
            EXPECT_EQ(children("", "Korvex").size(), 2u) << c.what;
            EXPECT_EQ(children("Korvex0", "iSCSIPhysicalHBA"),
                      (std::vector<std::string>{"iSCSIPhysicalHBA0", "iSCSIPhysicalHBA1"}))
                << c.what;
            EXPECT_EQ(children("Korvex1", "iSCSIPhysicalHBA"),
                      (std::vector<std::string>{"iSCSIPhysicalHBA0"}))
                << c.what;
            for (std::size_t i = 0; i < c.functions.size(); ++i) {
                const std::string port = "Korvex0/iSCSIPhysicalHBA" + std::to_string(i);
                const bool read = !c.functions[i].empty();
                EXPECT_EQ(zota_unread_reason(at(port)) == nullptr, read) << c.what << " " << port;
                if (read) {
                    EXPECT_EQ(value(port + "/PCI", "FunctionNumber"), c.functions[i]) << c.what;
                }
                EXPECT_EQ(children(port, "LogicalHBA").size(), read ? 1u : 0u) << c.what;
            }
            EXPECT_EQ(value("Korvex1/iSCSIPhysicalHBA0/PCI", "DeviceNumber"), "0x1") << c.what;
            // While a port is unidentified, start-up writes no host file
            // (a clean one writes the logical HBAs' default options).
            EXPECT_EQ(std::filesystem::exists(emu.root + "/scratch/Zantrix/intr_logopts.txt"),
                      c.ctl.empty())
                << c.what;
            // An adapter port with no logical HBA gets none.
            EXPECT_TRUE(children("Korvex1/iSCSIPhysicalHBA0", "LogicalHBA").empty()) << c.what;
        }
        if (!c.ctl.empty()) {
            // What a client sees of the port that could not be read.
            const std::string port =
                c.functions[0].empty() ? "Korvex0/iSCSIPhysicalHBA0" : "Korvex0/iSCSIPhysicalHBA1";
            EXPECT_EQ(read(port, "PortNumber"), "<failed>") << c.what;
            std::uint32_t code = 0;
            char message[ZOTA_MESSAGE_BYTES];
            ZOTA_get_last_status(&code, message);
            EXPECT_EQ(code, static_cast<std::uint32_t>(ZOTA_NOT_READ)) << c.what;
            EXPECT_NE(std::string(message).find("its PCI location could not be read"),
                      std::string::npos)
                << message;
            std::uint32_t state = 0;
            char reason[ZOTA_MESSAGE_BYTES];
            ASSERT_EQ(ZOTA_get_host_state(&state, reason), 0u);
            EXPECT_EQ(state, static_cast<std::uint32_t>(ZOTA_HOST_ADAPTER_UNREADABLE)) << c.what;
        }
        ZOTA_exit();
        emu.stop();
    }
}

// A port that could not be read is asked again at each refresh of ROOT:
// while it still fails the tree stays, once it answers the tree is rebuilt
// with the port in its place.
TEST_F(Startup, APortThatCouldNotBeReadIsReadAgainAtTheNextRefresh) {
    ASSERT_EQ(open(kOwnFixtures + "grouping.json", {"fail-next 1"}), 0u);
    std::uint64_t serial = 0;
    {
        zota_lock_guard lock(zota_library_mutex());
        ASSERT_NE(zota_unread_reason(at("Korvex0/iSCSIPhysicalHBA0")), nullptr);
        serial = at("Korvex0")->serial;
    }
    ASSERT_EQ(emu.ctl("force 1 32 1 0"), 0); // controller attributes keep failing
    EXPECT_EQ(ZOTA_refresh_group(0), 0u);
    EXPECT_EQ(read("Korvex0/iSCSIPhysicalHBA1", "PortNumber"), "1");
    {
        zota_lock_guard lock(zota_library_mutex());
        EXPECT_EQ(at("Korvex0")->serial, serial);
    }
    ASSERT_EQ(emu.ctl("unforce 1 32"), 0);
    EXPECT_EQ(ZOTA_refresh_group(0), 0u);
    EXPECT_EQ(read("Korvex0/iSCSIPhysicalHBA0", "PortNumber"), "0");
    zota_lock_guard lock(zota_library_mutex());
    EXPECT_NE(at("Korvex0")->serial, serial);
    EXPECT_EQ(zota_unread_reason(at("Korvex0/iSCSIPhysicalHBA0")), nullptr);
    EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA0/PCI", "FunctionNumber"), "0x2");
    EXPECT_EQ(children("Korvex0/iSCSIPhysicalHBA0", "LogicalHBA").size(), 1u);
}

// What a start-up leaves for the next one: the host files, sorted (their
// readers match whole fields, never positions), and the names of the tree
// down to the targets, each port with the PCI function that bears its name.
struct Outcome {
    std::map<std::string, std::vector<std::string>> files;
    std::vector<std::string> names;
    bool operator==(const Outcome&) const = default;
};

std::vector<std::string> sorted_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

void name_tree(zota_node* group, const std::string& path, std::vector<std::string>& out) {
    for (const char* kind :
         {"Korvex", "iSCSIPhysicalHBA", "NICPhysicalHBA", "LogicalHBA", "Target"})
        for (zota_node* n : zota::walk::instances(group, kind)) {
            std::string name = path + kind + std::to_string(zota::walk::instance_number(n));
            if (const char* f = zota::walk::cached(zota::walk::child(n, "PCI"), "FunctionNumber"))
                name += " fn " + std::string(f);
            if (const char* t = zota::walk::cached(n, "TargetISCSIName"))
                name += std::string(" ") + t;
            out.push_back(name);
            name_tree(n, path + kind + std::to_string(zota::walk::instance_number(n)) + "/", out);
        }
}

Outcome outcome_of(const std::string& root) {
    Outcome o;
    for (const char* f : {"intr_name.txt", "intr_logopts.txt", "savetgt.txt", "savestp.txt"})
        o.files[f] = sorted_lines(root + "/scratch/Zantrix/" + f);
    zota_lock_guard lock(zota_library_mutex());
    name_tree(get_node(0), "", o.names);
    return o;
}

// Host files that make a lent name show: options, a target found only in
// the file, and a SendTargets portal, all of the second iSCSI port.
void seed_host_files(const std::string& root) {
    using namespace zota::files;
    const std::string dir = root + "/scratch/Zantrix/";
    std::filesystem::create_directories(dir);
    const HbaNames second{"Korvex0", "iSCSIPhysicalHBA1", "LogicalHBA0"};
    LoginOptions options = default_login_options();
    options[HeaderDigest] = "CRC32C";
    std::ofstream(dir + "intr_logopts.txt") << format(InitiatorOptionsLine{second, options});
    std::ofstream(dir + "savetgt.txt")
        << format(TargetLine{second, "iqn.2010-01.com.storage:fileonly", "10.10.3.40", "3260", "",
                             "", options, "Static"});
    std::ofstream(dir + "savestp.txt") << format(SendTargetPortalLine{
        second, "10.10.3.50", "3260", "00-0e-1e-a0-00-03", default_login_options()});
}

// Every firmware command of a start-up fails in turn. Whatever the start-up
// served, the next clean start finds the host files and names exactly as a
// start-up that never failed leaves them.
TEST_F(Startup, NoFailedStartUpCommandChangesWhatTheNextStartFinds) {
    ASSERT_TRUE(emu.start("two_adapters.json"));
    seed_host_files(emu.root);
    zota_backend_install();
    ASSERT_EQ(ZOTA_init(), 0u);
    ZOTA_exit();
    ASSERT_EQ(ZOTA_init(), 0u);
    const Outcome clean = outcome_of(emu.root);
    ZOTA_exit();
    emu.stop();
    ASSERT_FALSE(clean.files.at("savetgt.txt").empty());

    std::size_t failed_ports = 0;
    for (unsigned n = 0;; ++n) {
        ASSERT_TRUE(emu.start("two_adapters.json"));
        seed_host_files(emu.root);
        ASSERT_EQ(emu.ctl(n == 0 ? "fail-next 1" : "after " + std::to_string(n) + " fail-next 1"),
                  0);
        const std::uint32_t opened = ZOTA_init();
        EXPECT_LE(opened, 1u) << "command " << n;
        std::istringstream stats(emu.ctl_output("stats"));
        std::string ok, word;
        unsigned served = 0;
        stats >> ok >> word >> served;
        const bool met = served > n;
        if (opened == 0) {
            // A port that could not be read takes nobody's name: every port
            // that was read has the name a clean start gives its function.
            zota_lock_guard lock(zota_library_mutex());
            for (zota_node* kx : zota::walk::instances(get_node(0), "Korvex"))
                for (zota_node* port : zota::walk::instances(kx, "iSCSIPhysicalHBA")) {
                    if (zota_unread_reason(port) != nullptr) {
                        ++failed_ports;
                        continue;
                    }
                    const char* fn =
                        zota::walk::cached(zota::walk::child(port, "PCI"), "FunctionNumber");
                    const std::string name =
                        "Korvex" + std::to_string(zota::walk::instance_number(kx)) +
                        "/iSCSIPhysicalHBA" + std::to_string(zota::walk::instance_number(port)) +
                        " fn " + (fn ? fn : "?");
                    EXPECT_NE(std::find(clean.names.begin(), clean.names.end(), name),
                              clean.names.end())
                        << "command " << n << ": " << name;
                }
        }
        ZOTA_exit();
        ASSERT_EQ(emu.ctl("reset"), 0); // a fault the start-up did not reach
        ASSERT_EQ(ZOTA_init(), 0u) << "command " << n;
        const Outcome after = outcome_of(emu.root);
        EXPECT_EQ(after.files, clean.files) << "command " << n;
        EXPECT_EQ(after.names, clean.names) << "command " << n;
        ZOTA_exit();
        emu.stop();
        if (!met) {
            // The loop went past the start-up's last command.
            EXPECT_GT(n, 20u);
            break;
        }
    }
    EXPECT_GE(failed_ports, 2u); // each port's identity read failed once
}

// A NIC driver device that does not open, or opens and does not list its
// functions, is no host without NIC ports: the adapters found through their
// iSCSI ports stay, an adapter at the end says what could not be read, the
// refreshes while it lasts keep the tree, and the first refresh after it
// brings every NIC port back.
TEST_F(Startup, NicFunctionsThatCannotBeListedComeBackAtTheNextRefresh) {
    auto last = [] {
        std::uint32_t code = 0;
        char message[ZOTA_MESSAGE_BYTES];
        ZOTA_get_last_status(&code, message);
        return std::make_pair(code, std::string(message));
    };
    auto host = [] {
        std::uint32_t state = 99;
        char reason[ZOTA_MESSAGE_BYTES] = {};
        ZOTA_get_host_state(&state, reason);
        return std::make_pair(state, std::string(reason));
    };
    for (const char* device : {"closed", "mute"}) {
        SCOPED_TRACE(device);
        ASSERT_EQ(open("two_adapters.json", {std::string("nic-device ") + device}), 0u);
        std::uint64_t serial = 0;
        {
            zota_lock_guard lock(zota_library_mutex());
            EXPECT_EQ(children("", "Korvex"), (std::vector<std::string>{"Korvex0", "Korvex1"}));
            EXPECT_EQ(children("Korvex0", "iSCSIPhysicalHBA").size(), 2u);
            EXPECT_EQ(children("Korvex0/iSCSIPhysicalHBA1", "LogicalHBA").size(), 1u);
            EXPECT_TRUE(children("Korvex0", "NICPhysicalHBA").empty());
            EXPECT_EQ(zota_unread_reason(at("Korvex0")), nullptr);
            EXPECT_NE(zota_unread_reason(at("Korvex1")), nullptr);
            serial = at("Korvex0")->serial;
        }
        EXPECT_EQ(read("Korvex1", "Description"), "<failed>");
        EXPECT_EQ(last().first, static_cast<std::uint32_t>(ZOTA_NOT_READ));
        EXPECT_NE(last().second.find("the NIC functions could not be listed"), std::string::npos)
            << last().second;
        EXPECT_EQ(host().first, static_cast<std::uint32_t>(ZOTA_HOST_ADAPTER_UNREADABLE));
        EXPECT_NE(host().second.find("could not be listed"), std::string::npos) << host().second;

        // Still failing: nothing to rebuild from.
        EXPECT_EQ(ZOTA_refresh_group(0), 0u);
        EXPECT_EQ(read("Korvex0", "Description"), "Korvex KX3 10Gb CNA");
        {
            zota_lock_guard lock(zota_library_mutex());
            EXPECT_EQ(at("Korvex0")->serial, serial);
        }

        ASSERT_EQ(emu.ctl("nic-device ok"), 0);
        EXPECT_EQ(ZOTA_refresh_group(0), 0u);
        EXPECT_EQ(read("Korvex1", "Description"), "Tamrin 10Gb NIC");
        {
            zota_lock_guard lock(zota_library_mutex());
            EXPECT_EQ(children("Korvex0", "NICPhysicalHBA").size(), 2u);
            EXPECT_EQ(children("Korvex1", "NICPhysicalHBA").size(), 2u);
            EXPECT_EQ(zota_unread_reason(at("Korvex1")), nullptr);
        }
        EXPECT_EQ(host().first, static_cast<std::uint32_t>(ZOTA_HOST_ADAPTERS));

        // A device that stops opening under a running library changes
        // nothing: the refresh and the NIC commands keep the ports they know.
        ASSERT_EQ(emu.ctl(std::string("nic-device ") + device), 0);
        EXPECT_EQ(ZOTA_refresh_group(0), 0u);
        {
            zota_lock_guard lock(zota_library_mutex());
            EXPECT_NE(ZOTA_get_nic_mtusize(at("Korvex0/NICPhysicalHBA1"), 2), 0u);
        }
        EXPECT_EQ(read("Korvex0", "Description"), "Korvex KX3 10Gb CNA");
        {
            zota_lock_guard lock(zota_library_mutex());
            EXPECT_EQ(children("Korvex1", "NICPhysicalHBA").size(), 2u);
        }
        ASSERT_EQ(emu.ctl("nic-device ok"), 0);
        EXPECT_EQ(read("Korvex0/NICPhysicalHBA1", "MTUSize"), "9000");
        ZOTA_exit();
        emu.stop();
    }
}

TEST_F(Startup, ControllerAttributeTexts) {
    ASSERT_EQ(open(kOwnFixtures + "grouping.json"), 0u);
    zota_lock_guard lock(zota_library_mutex());
    EXPECT_EQ(value("Korvex0", "Capabilities"), "Raw Ethernet, iSCSI Initiator"); // 0x12
    EXPECT_EQ(value("Korvex0", "FirmwareStatus"), "Critical");                    // 2
    EXPECT_EQ(value("Korvex1", "Capabilities"), "Invalid");                       // 0x8001
    EXPECT_EQ(value("Korvex1", "FirmwareStatus"), "Unknown");                     // 7
    EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA0", "iSCSIVersionMin"), "0");        // 0x10
    EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA0", "iSCSIVersionMax"), "1");
    EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA0", "DefaultETO"), "45");
    EXPECT_EQ(value("Korvex0/iSCSIPhysicalHBA0", "LDTO"), "25");

    struct Mode {
        std::uint32_t bits;
        const char* text;
    } modes[] = {{0x11, "TCP offload, iSCSI Initiator"},
                 {0x12, "Raw Ethernet, iSCSI Initiator"},
                 {0x8001, "Invalid"},
                 {0, ""},
                 {0x400, ""},
                 {0x3FF, "TCP offload, Raw Ethernet, RDMA Protocol, Virtual Machines, iSCSI "
                         "Initiator, iSCSI target plus initiator, FCoE Initiator, FCoE Target, "
                         "DAL, LRO"}};
    for (const Mode& m : modes)
        EXPECT_EQ(supported_modes_text(m.bits), m.text) << m.bits;
    EXPECT_STREQ(firmware_status_text(3), "Failed");
    EXPECT_STREQ(firmware_status_text(255), "Unknown");
}

// An adapter whose signature is not the library's was configured by other
// means: the saved initiator names go. One that cannot be read says nothing.
TEST_F(Startup, ForeignSignatureDropsTheSavedNames) {
    struct Case {
        const char* fixture;
        std::vector<std::string> ctl;
        bool kept;
    } cases[] = {
        {"kx2_single_port.json", {}, false},
        {"two_adapters.json", {}, true},
        {"kx2_single_port.json", {"force 1 78 1 0"}, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(emu.start(c.fixture));
        for (const auto& line : c.ctl)
            ASSERT_EQ(emu.ctl(line), 0);
        const std::string names = emu.root + "/scratch/Zantrix/intr_name.txt";
        std::filesystem::create_directories(emu.root + "/scratch/Zantrix");
        std::ofstream(names) << "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0,iqn.x:y,\n";
        zota_backend_install();
        ASSERT_EQ(ZOTA_init(), 0u) << c.fixture;
        EXPECT_EQ(std::filesystem::exists(names), c.kept) << c.fixture;
        ZOTA_exit();
        emu.stop();
    }
}

TEST_F(Startup, HostDirectoriesAreCreatedButNeverChanged) {
    ASSERT_EQ(open("kx2_single_port.json"), 0u); // an ESX host, not ESXi
    struct stat st {};
    ASSERT_EQ(::stat((emu.root + "/scratch").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((emu.root + "/scratch/Zantrix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ZOTA_exit();
    emu.stop();

    ASSERT_TRUE(emu.start("kx2_single_port.json"));
    ASSERT_EQ(::mkdir((emu.root + "/scratch").c_str(), 0711), 0);
    ASSERT_EQ(::chmod((emu.root + "/scratch").c_str(), 0711), 0);
    zota_backend_install();
    ASSERT_EQ(ZOTA_init(), 0u);
    ASSERT_EQ(::stat((emu.root + "/scratch").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0711u);
}

TEST_F(Startup, NoAdapterIsAnEmptyHierarchy) {
    ASSERT_EQ(open("no_adapter.json"), 0u);
    zota_lock_guard lock(zota_library_mutex());
    EXPECT_TRUE(children("", "Korvex").empty());
    std::ifstream log(emu.root + "/tmp/zota2d.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("NO KX CARD FOUND"), std::string::npos);
}

TEST_F(Startup, ConfigurationSignatureWrite) {
    ASSERT_EQ(open("kx2_single_port.json"), 0u);
    zota_lock_guard lock(zota_library_mutex());
    std::array<std::uint8_t, zota::wire::kConfigSignBytes> sign{};
    for (std::uint32_t flag : {1u, 0u}) {
        ASSERT_EQ(set_config_sign(1, flag, 0), 0u);
        ASSERT_EQ(ioctl_get_config_sign(1, sign, 0, 0, 0), 0u);
        EXPECT_EQ(zota::le::u32(sign, zota::wire::kConfigSignValue), flag == 1 ? 3u : 0u);
    }
}

// A client attaching to a running library gets a hierarchy that matches the
// adapters as they are now.
TEST_F(Startup, AttachingClientRebuildsOnlyWhenTheAdaptersChanged) {
    ASSERT_EQ(open("two_adapters.json"), 0u);
    auto nic_ports = [&] {
        zota_lock_guard lock(zota_library_mutex());
        return children("Korvex0", "NICPhysicalHBA").size() +
               children("Korvex1", "NICPhysicalHBA").size();
    };
    std::uint32_t before = 0;
    {
        zota_lock_guard lock(zota_library_mutex());
        before = at("Korvex0/iSCSIPhysicalHBA0")->tag;
    }
    EXPECT_EQ(backend_client_init(0), 0u);
    EXPECT_EQ(nic_ports(), 4u);
    {
        zota_lock_guard lock(zota_library_mutex());
        EXPECT_EQ(at("Korvex0/iSCSIPhysicalHBA0")->tag, before);
    }
    ASSERT_EQ(emu.ctl("nic-ports 3"), 0);
    EXPECT_EQ(backend_client_init(2), 0u); // not this client's business
    EXPECT_EQ(nic_ports(), 4u);
    EXPECT_EQ(backend_client_init(1), 0u);
    EXPECT_EQ(nic_ports(), 3u);
    backend_client_exit(1);
    EXPECT_EQ(zota_glob.port_instances[0], zota::wire::kNoHandle);
}

TEST_F(Startup, AttachingToAHostWithoutAdaptersFails) {
    ASSERT_EQ(open("no_adapter.json"), 0u);
    EXPECT_EQ(backend_client_init(0), 1u);
    std::uint32_t code = 0;
    char message[ZOTA_MESSAGE_BYTES];
    ZOTA_get_last_status(&code, message);
    EXPECT_EQ(code, 17u);
}

// A KX3 NIC function whose PCI configuration the firmware refuses as a
// virtual function's: the library runs in a guest, every NIC port is a VF
// of the one adapter it sees.
TEST_F(Startup, AGuestOnVirtualFunctionsSeesOneAdapter) {
    ASSERT_EQ(open("two_adapters.json", {"force 1 72 5 96"}), 0u);
    zota_lock_guard lock(zota_library_mutex());
    EXPECT_EQ(vm_flag, 1);
    EXPECT_EQ(children("", "Korvex"), (std::vector<std::string>{"Korvex0"}));
    EXPECT_EQ(children("Korvex0", "NICPhysicalHBA").size(), 4u);
    EXPECT_EQ(value("Korvex0/NICPhysicalHBA0", "IsVF"), "True");
}

TEST_F(Startup, HostFilesComeBackOntoTheirLogicalHbas) {
    using namespace zota::files;
    ASSERT_TRUE(emu.start("two_adapters.json"));
    const std::string dir = emu.root + "/scratch/Zantrix/";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "savestp.txt")
        << format(SendTargetPortalLine{{"Korvex0", "iSCSIPhysicalHBA1", "LogicalHBA0"},
                                       "10.0.0.9",
                                       "3260",
                                       "00-0e-1e-a0-00-03",
                                       default_login_options()});
    LoginOptions options = default_login_options();
    options[HeaderDigest] = "CRC32C";
    std::ofstream(dir + "intr_logopts.txt")
        << format(InitiatorOptionsLine{{"korvex0", "iscsiphysicalhba0", "logicalhba0"}, options});
    zota_backend_install();
    ASSERT_EQ(ZOTA_init(), 0u);
    {
        zota_lock_guard lock(zota_library_mutex());
        const std::string lhba1 = "Korvex0/iSCSIPhysicalHBA1/LogicalHBA0";
        EXPECT_EQ(children(lhba1 + "/Discovery", "SendTargetPortal"),
                  (std::vector<std::string>{"SendTargetPortal0"}));
        EXPECT_EQ(value(lhba1 + "/Discovery/SendTargetPortal0", "IPAddress"), "10.0.0.9");
        EXPECT_TRUE(children("Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Discovery", "SendTargetPortal")
                        .empty());
        EXPECT_EQ(
            value("Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/InitiatorLoginOptions", "HeaderDigest"),
            "CRC32C");
        EXPECT_EQ(value(lhba1 + "/InitiatorLoginOptions", "HeaderDigest"), "None");
    }
    // The logical HBA the file did not know got its default line.
    std::ifstream in(dir + "intr_logopts.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Korvex0,iSCSIPhysicalHBA1,LogicalHBA0,", 0), 0u);
}

// A first open (no host files yet) writes each file it adds lines to once,
// whole, when every port is loaded: not once per port. The lines are those
// a port-by-port start-up wrote (one target line per portal shown, one
// options line per logical HBA). A start-up whose writes fail (a full disk)
// leaves no file behind, and the next start writes what the first did.
int renames_of_targets = 0, renames_of_options = 0, other_renames = 0, file_writes = 0;

TEST_F(Startup, AFirstOpenWritesEachHostFileOnce) {
    using namespace zota::files;
    renames_of_targets = renames_of_options = other_renames = file_writes = 0;
    before_rename_hook = [](File f) {
        ++(f == File::SavedTargets            ? renames_of_targets
           : f == File::InitiatorLoginOptions ? renames_of_options
                                              : other_renames);
    };
    write_call = [](int fd, const void* data, std::size_t size) -> ssize_t {
        ++file_writes;
        return ::write(fd, data, size);
    };
    const std::uint32_t opened = open("two_adapters.json");
    before_rename_hook = nullptr;
    write_call = ::write;
    ASSERT_EQ(opened, 0u);
    EXPECT_EQ(renames_of_targets, 1);
    EXPECT_EQ(renames_of_options, 1);
    EXPECT_EQ(other_renames, 0);
    EXPECT_EQ(file_writes, 2);
    const Outcome first = outcome_of(emu.root);
    std::size_t portals = 0, lhbas = 0;
    {
        zota_lock_guard lock(zota_library_mutex());
        for (zota_node* kx : zota::walk::instances(get_node(0), "Korvex"))
            for (zota_node* port : zota::walk::instances(kx, "iSCSIPhysicalHBA"))
                for (zota_node* lhba : zota::walk::instances(port, "LogicalHBA")) {
                    ++lhbas;
                    for (zota_node* t : zota::walk::instances(lhba, "Target"))
                        portals += zota::walk::instances(t, "TargetPortal").size();
                }
    }
    EXPECT_GT(portals, 1u);
    EXPECT_EQ(first.files.at("savetgt.txt").size(), portals);
    EXPECT_EQ(first.files.at("intr_logopts.txt").size(), lhbas);
    ZOTA_exit();

    const std::string dir = emu.root + "/scratch/Zantrix/";
    for (const char* f : {"savetgt.txt", "intr_logopts.txt"})
        std::filesystem::remove(dir + f);
    write_call = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const std::uint32_t full = ZOTA_init();
    write_call = ::write;
    EXPECT_EQ(full, 0u);
    for (const char* f : {"savetgt.txt", "intr_logopts.txt", "temp_tgt.txt"})
        EXPECT_FALSE(std::filesystem::exists(dir + f)) << f;
    ZOTA_exit();
    ASSERT_EQ(ZOTA_init(), 0u);
    const Outcome again = outcome_of(emu.root);
    EXPECT_EQ(again.files, first.files);
    EXPECT_EQ(again.names, first.names);
}

// A start-up that fails gives back every handle it took and leaves nothing
// registered: twenty of them in a row leave the process as they found it,
// and the next start-up works.
std::uint32_t planted_then_startup() {
    // A port node that no driver port stands behind.
    zota_node* adapter = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
    if (adapter == nullptr ||
        initialize_iSCSIPhysicalHBA(adapter, nullptr, nullptr, nullptr) == nullptr)
        return 1;
    return backend_init();
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST_F(Startup, FailedStartUpsReleaseEverythingTheyTook) {
    ASSERT_TRUE(emu.start("two_adapters.json"));
    zota_backend_install();
    zota_schema_set_backend(planted_then_startup, backend_exit);
    ASSERT_NE(ZOTA_init(), 0u);
    const std::size_t descriptors = open_descriptors();
    const long allocations = zota_counter.load();
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(ZOTA_init(), 0u) << i;
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(zota_counter.load(), allocations);
    for (std::uint32_t handle : zota_glob.port_instances)
        EXPECT_EQ(handle, zota::wire::kNoHandle);

    zota_schema_set_backend(backend_init, backend_exit);
    ASSERT_EQ(ZOTA_init(), 0u);
    zota_lock_guard lock(zota_library_mutex());
    EXPECT_EQ(children("", "Korvex").size(), 2u);
}

} // namespace
