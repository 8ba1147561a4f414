// Extended FAT logging of the ARM firmware through the emulator: the limits,
// modules and per-mode settings loaded at start-up, a mode setting written
// over the firmware's current record, the all-module actions, the factory
// settings, and the ARM log retrieved into a new host file.
#include "nic_harness.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace {

using nic_test::NicSide;

class ExtFat : public NicSide {
  protected:
    // What the firmware keeps for one module's mode: "port/function/trace".
    std::string kept(std::size_t adapter, std::size_t module, const char* mode) const {
        const std::string dump = emu.ctl_output("dump");
        if (dump.size() < 3) return "<no dump>";
        const nlohmann::json doc = nlohmann::json::parse(dump.substr(3));
        const nlohmann::json::json_pointer at("/adapters/" + std::to_string(adapter) +
                                              "/nic_side/extfat/modules/" + std::to_string(module) +
                                              "/" + mode);
        if (!doc.contains(at)) return "-";
        const nlohmann::json& s = doc[at];
        return std::to_string(s.value("port_mask", 0)) + "/" +
               std::to_string(s.value("function_mask", std::uint64_t{0})) + "/" +
               std::to_string(s.value("trace_level", 0));
    }
    // What the tree shows for one mode: "PortMask/PCIFunctionMask/TraceLevel".
    static std::string shown(const std::string& mode) {
        return read(mode, "PortMask") + "/" + read(mode, "PCIFunctionMask") + "/" +
               read(mode, "TraceLevel");
    }
    std::string file(const std::string& name) const {
        std::ifstream in(emu.root + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(emu.root + "/" + name);
    }
    std::vector<std::string> sets() const { return log_of(1, 126); }
    void reopen(const std::vector<std::string>& control) {
        TearDown();
        emu.stop();
        OpenLibrary::open(nic_test::kNicFixture, control);
    }
};

const std::string kData = "Korvex0/ExtFATData";
const std::string kInit = kData + "/ExtFATModule0";
const std::string kSeven = kData + "/ExtFATModule1";
const std::string kInitUart = kInit + "/ExtFATMode0";
const std::string kInitRam = kInit + "/ExtFATMode1";
const std::string kSevenUart = kSeven + "/ExtFATMode0";
const std::string kKx2Data = "Korvex1/ExtFATData";

TEST_F(ExtFat, StartUpLoadsTheLimitsModulesAndModes) {
    const std::pair<const char*, const char*> limits[] = {
        {"MaxLogEntries", "128"},     {"LogEntrySize", "16"},   {"LoggingType", "asynchronous"},
        {"MaxLoggingFunctions", "4"}, {"MaxLoggingPorts", "2"}, {"SupportedModes", "UART,RAM"},
        {"NumberOfModules", "2"},
    };
    for (const auto& [name, value] : limits)
        EXPECT_EQ(read(kData, name), value) << name;
    EXPECT_EQ(instances(kData, "ExtFATModule"), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(read(kInit, "ModuleId"), "1");
    EXPECT_EQ(read(kInit, "ModuleString"), "Init");
    EXPECT_EQ(read(kSeven, "ModuleId"), "7");
    // The name fills its 32-byte field with no end mark: the field bounds it.
    EXPECT_EQ(read(kSeven, "ModuleString"), "A module name longer than its fi");

    EXPECT_EQ(read(kInitUart, "Mode"), "UART");
    EXPECT_EQ(shown(kInitUart), "0x3/0xC/4");
    EXPECT_EQ(read(kInitRam, "Mode"), "RAM");
    EXPECT_EQ(shown(kInitRam), "0x1/0xFFFFFFFFFFFFFFFF/16");
    EXPECT_EQ(shown(kSeven + "/ExtFATMode1"), "0xFF/0xFFFFFFFFFFFFFFFF/0"); // factory settings

    // The KX2 logs to the UART only: one mode per module, its firmware's
    // own four modules.
    EXPECT_EQ(read(kKx2Data, "SupportedModes"), "UART");
    ASSERT_EQ(instances(kKx2Data, "ExtFATModule").size(), 4u);
    EXPECT_EQ(instances(kKx2Data + "/ExtFATModule1", "ExtFATMode").size(), 1u);
    EXPECT_EQ(read(kKx2Data + "/ExtFATModule1", "ModuleString"), "iSCSI");

    // The Tamrin has no ARM firmware: the defaults stay, nothing is built.
    EXPECT_EQ(read("Korvex2/ExtFATData", "NumberOfModules"), "0");
    EXPECT_TRUE(instances("Korvex2/ExtFATData", "ExtFATModule").empty());
}

TEST_F(ExtFat, WhatTheFirmwareClaimsIsBoundedAndAFailedReadKeepsTheDefaults) {
    // 2 modules listed, 300 more claimed (the count byte says 255), and the
    // names cannot be read.
    reopen({"set /adapters/0/nic_side/extfat/module_count_extra 300",
            "set /adapters/0/nic_side/extfat/string_table false"});
    // The record's 62 slots past the two modules hold no module.
    EXPECT_EQ(instances(kData, "ExtFATModule").size(), 2u);
    EXPECT_EQ(read(kData, "NumberOfModules"), "2");
    EXPECT_EQ(read(kInit, "ModuleId"), "1");
    EXPECT_EQ(read(kInit, "ModuleString"), "N/A");
    EXPECT_EQ(shown(kInitUart), "0x3/0xC/4");

    reopen({"force 1 125 1 0"});
    EXPECT_EQ(read(kData, "NumberOfModules"), "0");
    EXPECT_EQ(read(kData, "SupportedModes"), "UART");
    EXPECT_TRUE(instances(kData, "ExtFATModule").empty());
    // The rest of the adapter loaded all the same.
    EXPECT_EQ(instances("Korvex0/EventLog", "EventLogEntry").size(), 4u);
}

TEST_F(ExtFat, AModeSettingIsWrittenOverTheFirmwaresCurrentRecord) {
    // Another tool changed module 7 since start-up; that change survives.
    ctl("set /adapters/0/nic_side/extfat/modules/1/uart/trace_level 32");
    struct Case {
        const char* property;
        const char* value;
        std::uint32_t code; // 0, or the status a refusal records
        const char* after;  // PortMask/PCIFunctionMask/TraceLevel of Init's RAM mode
    } cases[] = {
        {"PortMask", "0x0f", 0, "0xF/0xFFFFFFFFFFFFFFFF/16"},
        {"PortMask", "128", 0, "0x80/0xFFFFFFFFFFFFFFFF/16"},
        {"PortMask", "0x1G", 16, "0x80/0xFFFFFFFFFFFFFFFF/16"},
        {"PortMask", "256", 16, "0x80/0xFFFFFFFFFFFFFFFF/16"},
        {"PortMask", "-12", 16, "0x80/0xFFFFFFFFFFFFFFFF/16"},
        {"PCIFunctionMask", "0x8000000000000001", 0, "0x80/0x8000000000000001/16"},
        {"PCIFunctionMask", "12a", 16, "0x80/0x8000000000000001/16"},
        {"PCIFunctionMask", "0x 12", 16, "0x80/0x8000000000000001/16"},
        {"TraceLevel", "48", 0, "0x80/0x8000000000000001/48"},
        {"TraceLevel", "255", 0, "0x80/0x8000000000000001/255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write(kInitRam, c.property, c.value), c.code ? 1u : 0u)
            << c.property << " " << c.value;
        if (c.code != 0) {
            EXPECT_EQ(last_code(), c.code) << c.property << " " << c.value;
        }
        EXPECT_EQ(shown(kInitRam), c.after) << c.property << " " << c.value;
    }
    EXPECT_EQ(kept(0, 0, "ram"), "128/9223372036854775809/255");
    EXPECT_EQ(kept(0, 0, "uart"), "3/12/4");
    EXPECT_EQ(kept(0, 1, "uart"), "2/2/32");

    // A refused write leaves the tree as the firmware has it.
    ctl("force 1 126 1 0");
    EXPECT_EQ(write(kInitRam, "TraceLevel", "8"), 1u);
    EXPECT_EQ(last_code(), 201u);
    EXPECT_EQ(read(kInitRam, "TraceLevel"), "255");
    ctl("unforce 1 126");
    ctl("force 1 125 1 0");
    clear_log();
    EXPECT_EQ(write(kInitRam, "TraceLevel", "8"), 1u);
    EXPECT_EQ(last_code(), 199u);
    EXPECT_TRUE(sets().empty());
    ctl("unforce 1 125");

    // A module the firmware no longer lists is not written.
    ctl("drop /adapters/0/nic_side/extfat/modules/1");
    clear_log();
    EXPECT_EQ(write(kSevenUart, "TraceLevel", "8"), 1u);
    EXPECT_EQ(last_code(), 201u);
    EXPECT_TRUE(sets().empty());
}

TEST_F(ExtFat, EnableAndDisableOnEveryModuleInTheChosenModes) {
    ASSERT_EQ(act(kData, "EnableLoggingOnAllModules", {"32"}), 0u);
    EXPECT_EQ(read(kInitUart, "TraceLevel"), "32");
    EXPECT_EQ(read(kInitRam, "TraceLevel"), "32");
    EXPECT_EQ(read(kSevenUart, "TraceLevel"), "32");
    EXPECT_EQ(kept(0, 1, "ram"), "255/18446744073709551615/32");

    ASSERT_EQ(act(kData, "DisableLoggingOnAllModules", {"No"}), 0u);
    EXPECT_EQ(read(kInitUart, "TraceLevel"), "32");
    EXPECT_EQ(read(kInitRam, "TraceLevel"), "0");
    EXPECT_EQ(kept(0, 0, "ram"), "1/18446744073709551615/0");
    EXPECT_EQ(kept(0, 0, "uart"), "3/12/32"); // masks kept

    ASSERT_EQ(act(kData, "EnableLoggingOnAllModules", {"5", "No", "Yes"}), 0u);
    EXPECT_EQ(read(kInitUart, "TraceLevel"), "32");
    EXPECT_EQ(read(kInitRam, "TraceLevel"), "5");

    // Refusals send nothing: a mode the KX2 lacks, no mode at all.
    clear_log();
    EXPECT_EQ(act(kKx2Data, "EnableLoggingOnAllModules", {"4", "No", "Yes"}), 1u);
    EXPECT_EQ(last_code(), 210u);
    EXPECT_EQ(act(kData, "DisableLoggingOnAllModules", {"No", "No"}), 1u);
    EXPECT_EQ(last_code(), 211u);
    EXPECT_TRUE(sets().empty());
    // Without a RAM mode the KX2 enables its UART mode alone.
    ASSERT_EQ(act(kKx2Data, "EnableLoggingOnAllModules", {"4"}), 0u);
    EXPECT_EQ(read(kKx2Data + "/ExtFATModule3/ExtFATMode0", "TraceLevel"), "4");

    ctl("force 1 126 1 0");
    EXPECT_EQ(act(kData, "EnableLoggingOnAllModules", {"64"}), 1u);
    EXPECT_EQ(last_code(), 210u);
    EXPECT_EQ(read(kInitRam, "TraceLevel"), "5");
}

TEST_F(ExtFat, DefaultConfigurationRestoresTheFactorySettings) {
    ASSERT_EQ(act(kData, "SetDefaultLoggingConfiguration"), 0u);
    EXPECT_EQ(shown(kInitUart), "0xFF/0xFFFFFFFFFFFFFFFF/0");
    EXPECT_EQ(shown(kSevenUart), "0xFF/0xFFFFFFFFFFFFFFFF/0");
    EXPECT_EQ(kept(0, 0, "uart"), "255/18446744073709551615/0");

    ctl("force 1 126 1 0");
    EXPECT_EQ(act(kData, "SetDefaultLoggingConfiguration"), 1u);
    EXPECT_EQ(last_code(), 202u);
}

TEST_F(ExtFat, RetrieveARMLogWritesTheSnapshotIntoANewFile) {
    ASSERT_EQ(act(kData, "RetrieveARMLog", {"arm.log", "DDR"}), 0u);
    const std::string log = file("arm.log");
    ASSERT_EQ(log.size(), 48u); // 3 entries of 16 bytes
    for (std::size_t i = 0; i < log.size(); ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(log[i]), static_cast<std::uint8_t>(i + 64)) << i;

    // An existing file is never overwritten.
    EXPECT_EQ(act(kData, "RetrieveARMLog", {"arm.log", "RAM"}), 1u);
    EXPECT_EQ(last_code(), 205u);
    EXPECT_EQ(file("arm.log"), log);

    // Failures and an empty log leave no file behind.
    struct Case {
        const char* control;
        std::uint32_t result, status;
    } cases[] = {
        {"force 1 127 1 0", 1, 203},
        {"force 1 128 1 0", 1, 205},
        {"set /adapters/0/nic_side/extfat/log_entry_size 0", 1, 205},
        {"set /adapters/0/nic_side/extfat/log_entries 0", 0, 204},
    };
    for (const Case& c : cases) {
        ctl("reset");
        ctl(c.control);
        EXPECT_EQ(act(kData, "RetrieveARMLog", {"other.log", "FLASH"}), c.result) << c.control;
        EXPECT_EQ(last_code(), c.status) << c.control;
        EXPECT_FALSE(exists("other.log")) << c.control;
    }
    // The Tamrin lacks the command.
    EXPECT_EQ(act("Korvex2/ExtFATData", "RetrieveARMLog", {"t.log", "RAM"}), 1u);
    EXPECT_EQ(last_code(), 212u);
}

} // namespace
