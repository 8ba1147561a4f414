// Diagnostics of the adapter as a whole against the adapter emulator: the
// DMA test's counts, the FAT log into a new file, and the PCI dumps.
#include "emulator/maint_model.h"
#include "maint_harness.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/os/glob.h"

namespace {

namespace st = zota::status;
using Bytes = std::vector<std::uint8_t>;

// The first and second adapters of two_adapters.json.
const char* const kKx3 = "Korvex0";
const char* const kTamrin = "Korvex1";

class Diagnostics : public maint_test::Library {
  protected:
    static std::string result(const std::string& group, const char* name) {
        const char* v = zota::walk::cached(at(group), name);
        return v ? v : "<none>";
    }
    // Returns the PCI child of the first instance of port_group under the adapter. It expects at
    // least one instance, because front() on an empty list is undefined.
    static zota_node* pci(const char* adapter, const char* port_group) {
        zota_node* port = zota::walk::instances(at(adapter), port_group).front();
        return zota::walk::child(port, "PCI");
    }
};

TEST_F(Diagnostics, DmaTestCountsWhatTheAdapterGotWrong) {
    open("two_adapters.json");
    const std::string diag = std::string(kKx3) + "/Diagnostics";
    // The pattern is 32 bits of hexadecimal. The last argument, 5, is the number of passes, which
    // shows up as TotalCompleteCount.
    auto r = run(diag, "HostToDDRDMATest", {"a5a5a5a5", "100", "5"});
    ASSERT_EQ(r.status, 0u) << r.message;
    EXPECT_EQ(result(diag, "ReceiveErrorCount"), "0");
    EXPECT_EQ(result(diag, "SendErrorCount"), "0");
    EXPECT_EQ(result(diag, "TotalCompleteCount"), "5");

    // With both faults set, each of the 4 passes counts once as a receive error, once as a
    // miscompare and once as a send error, and none completes.
    ASSERT_EQ(emu.ctl("set /adapters/0/maintenance {\"dma_corrupt\":true,\"dma_send_error\":true}"),
              0);
    ASSERT_EQ(run(diag, "HostToDDRDMATest", {"1234", "64", "4"}).status, 0u);
    EXPECT_EQ(result(diag, "ReceiveErrorCount"), "4");
    EXPECT_EQ(result(diag, "DataMiscompareCount"), "4");
    EXPECT_EQ(result(diag, "SendErrorCount"), "4");
    EXPECT_EQ(result(diag, "TotalCompleteCount"), "0");

    // A pattern holding characters that are not hexadecimal is refused before any pass.
    EXPECT_EQ(run(diag, "HostToDDRDMATest", {"12xz", "64", "1"}).code, st::kBadPattern);
    // A forced failure of subsystem 11 opcode 17 is the one case here whose status is kFailed
    // rather than 0. The counts read afterwards are reset to "0", not left at the earlier 4.
    ASSERT_EQ(emu.ctl("force 11 17 1 0"), 0);
    auto failed = run(diag, "HostToDDRDMATest", {"0ff", "64", "1"});
    EXPECT_EQ(failed.status, st::kFailed);
    EXPECT_EQ(failed.code, st::kDmaTestFailed);
    EXPECT_EQ(result(diag, "ReceiveErrorCount"), "0");
}

TEST_F(Diagnostics, FatLogGoesIntoANewFileWithoutItsLeadingWord) {
    // Each adapter gets its own FAT size and seed, so the two files hold different bytes.
    open("two_adapters.json", {"set /adapters/0/maintenance {\"fat_size\":150000,\"fat_seed\":4}",
                               "set /adapters/1/maintenance {\"fat_size\":70000,\"fat_seed\":6}"});
    const std::string fat = std::string(kKx3) + "/FATData";
    // The directory has to exist already: the action creates only the file.
    std::filesystem::create_directories(host("/fat"));
    auto r = run(fat, "RetrieveFATData", {"/fat/kx3.bin"});
    ASSERT_EQ(r.status, 0u) << r.message;
    EXPECT_EQ(r.code, 0u) << r.message;
    // The file drops the leading 4 bytes. Of 150000 it keeps 149996, and byte i is the dump's byte
    // i + 4.
    Bytes want(150000 - 4);
    for (std::size_t i = 0; i < want.size(); ++i)
        want[i] = kxemu::dump_byte(4, 0, 0, 0, i + 4);
    EXPECT_EQ(read_host("/fat/kx3.bin"), want);
    // The progress record still counts all 150000 bytes read, including the dropped word.
    ZOTA_PROGRESS p{};
    ASSERT_EQ(ZOTA_get_progress(&p), 0u);
    EXPECT_STREQ(p.action, "RetrieveFATData");
    EXPECT_EQ(p.totals_final, 1u);
    EXPECT_EQ(p.bytes, 150000u);
    EXPECT_EQ(p.bytes_done, 150000u);

    // A read that fails half way leaves no file and no temporary; the next
    // attempt goes through.
    ASSERT_EQ(emu.ctl("after 2 force 1 68 1 0"), 0);
    EXPECT_EQ(run(fat, "RetrieveFATData", {"/fat/retry.bin"}).code, st::kFatRetrieveFailed);
    // The directory still holds only kx3.bin: one entry, with no partial retry.bin and no
    // temporary.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("/fat")), {}), 1);
    // Lifting the forced failure lets the same file name be used for the retry.
    ASSERT_EQ(emu.ctl("unforce 1 68"), 0);
    ASSERT_EQ(run(fat, "RetrieveFATData", {"/fat/retry.bin"}).status, 0u);
    EXPECT_EQ(read_host("/fat/retry.bin"), want);

    // Tamrin keeps it as a firmware object, read whole.
    ASSERT_EQ(run(std::string(kTamrin) + "/FATData", "RetrieveFATData", {"/fat/tamrin.bin"}).status,
              0u);
    // The second adapter's file is the whole object, starting at dump offset 0 with nothing
    // dropped.
    Bytes object(70000);
    for (std::size_t i = 0; i < object.size(); ++i)
        object[i] = kxemu::dump_byte(6, 0, 0, 0, i);
    EXPECT_EQ(read_host("/fat/tamrin.bin"), object);

    // An existing file or a link stays as it is.
    write_host("/fat/old.bin", {1, 2});
    std::filesystem::create_symlink(host("/fat/old.bin"), host("/fat/link.bin"));
    // kx3.bin is refused too, because the first retrieve already made it.
    for (const char* name : {"/fat/old.bin", "/fat/link.bin", "/fat/kx3.bin"})
        EXPECT_EQ(run(fat, "RetrieveFATData", {name}).code, st::kBadFatFileName) << name;
    EXPECT_EQ(read_host("/fat/old.bin"), (Bytes{1, 2}));

    // After a clear, a retrieve succeeds with status 0 but reports kNoFatData and creates no file.
    ASSERT_EQ(run(fat, "ClearFATData", {}).status, 0u);
    auto empty = run(fat, "RetrieveFATData", {"/fat/again.bin"});
    EXPECT_EQ(empty.status, 0u);
    EXPECT_EQ(empty.code, st::kNoFatData);
    EXPECT_FALSE(std::filesystem::exists(host("/fat/again.bin")));

    // Clear fails through the same forced command as retrieve, and it reports the retrieve code.
    ASSERT_EQ(emu.ctl("force 1 68 1 0"), 0);
    EXPECT_EQ(run(fat, "ClearFATData", {}).code, st::kFatRetrieveFailed);
}

TEST_F(Diagnostics, PciDumpStopsAtTheEndOfTheHeader) {
    open("two_adapters.json");
    // Offset 250 with length 10 is cut at the end of the 256-byte header, leaving bytes 250 to
    // 255: 6 bytes of three characters each.
    auto r = run(pci(kKx3, "iSCSIPhysicalHBA"), "DumpiSCSIPCIConfigRegion", {"250", "10"});
    ASSERT_EQ(r.status, 0u) << r.message;
    EXPECT_EQ(r.code, st::kPciDump);
    EXPECT_EQ(r.message.size(), 6u * 3); // "xx " for bytes 250..255

    auto whole = run(pci(kKx3, "NICPhysicalHBA"), "DumpNICPCIConfigRegion", {"0", "64"});
    ASSERT_EQ(whole.status, 0u) << whole.message;
    // 64 bytes come out as four lines of 16, so there are three newlines.
    EXPECT_EQ(std::count(whole.message.begin(), whole.message.end(), '\n'), 3);
    // The device ID of the adapter at bytes 2-3.
    EXPECT_EQ(whole.message.substr(0, 12), "a2 19 12 07 ");
    // The device ID alone: the bytes at the offset asked for, not the first.
    auto device = run(pci(kKx3, "NICPhysicalHBA"), "DumpNICPCIConfigRegion", {"2", "2"});
    ASSERT_EQ(device.status, 0u) << device.message;
    EXPECT_EQ(device.message, "12 07 ");

    // The second adapter's offset is given in hexadecimal as "0x2" and is read as 2.
    auto tamrin = run(pci(kTamrin, "NICPhysicalHBA"), "DumpNICPCIConfigRegion", {"0x2", "2"});
    ASSERT_EQ(tamrin.status, 0u) << tamrin.message;
    EXPECT_EQ(tamrin.message, "20 e2 ");

    // Forcing subsystem 1 opcode 72 to fail turns the dump into kPciDumpFailed.
    ASSERT_EQ(emu.ctl("force 1 72 1 0"), 0);
    EXPECT_EQ(run(pci(kKx3, "iSCSIPhysicalHBA"), "DumpiSCSIPCIConfigRegion", {"0", "4"}).code,
              st::kPciDumpFailed);
}

TEST_F(Diagnostics, AGuestOnAVirtualFunctionCannotDisturbTheAdapter) {
    open("two_adapters.json");
    // The four results are kept and vm_flag is cleared before any check, so the flag covers
    // exactly these calls.
    vm_flag = 1;
    const auto dma =
        run(std::string(kKx3) + "/Diagnostics", "HostToDDRDMATest", {"abc", "64", "1"});
    const auto clear = run(std::string(kKx3) + "/FATData", "ClearFATData", {});
    const auto flash = run(kKx3, "UpgradeFlashROM", {"/images/fw.kfp"});
    const auto loop =
        run(std::string(kKx3) + "/Diagnostics", "EnterLoopBackMode", {"1", "1", "MacLoopBack"});
    vm_flag = 0;
    EXPECT_EQ(dma.code, st::kDiagOnVf);
    EXPECT_EQ(clear.code, st::kDiagOnVf);
    EXPECT_EQ(loop.code, st::kDiagOnVf);
    // The flash upgrade has its own refusal code, distinct from the diagnostics' one.
    EXPECT_EQ(flash.code, st::kFlashOnVf);
}

} // namespace
