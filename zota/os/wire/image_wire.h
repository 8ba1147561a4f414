// Wire format of the firmware image files and of the firmware object
// commands: the KFP images of KX2 and KX3 controllers (header, image headers,
// flash directory, component tables), the Tamrin object file header, and the
// read-object / write-object payloads (subsystem 1, opcodes 171 and 172).
//
// Shared by the library, the adapter emulator and the tests' image
// generator; header-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zota::wire {

// ---- KFP header ----
inline constexpr std::size_t kKfpHeaderKx2 = 96;  // a KX2 file's header
inline constexpr std::size_t kKfpHeaderKx3 = 128; // a KX3 file's header
inline constexpr std::size_t kKfpSignature = 0;   // 18 ASCII bytes
inline constexpr std::string_view kKfpSignatureText = "Pelorastrider Corp";
inline constexpr std::size_t kKfpImageCount = 68;  // u32, KX3: image headers that follow
inline constexpr std::size_t kKfpGeneration = 72;  // '2' or '3'
inline constexpr std::size_t kKfpAsicRevFlag = 96; // KX3: 16 marks an image for ASIC rev > 15
inline constexpr std::uint8_t kKfpGenerationKx2 = '2';
inline constexpr std::uint8_t kKfpGenerationKx3 = '3';
inline constexpr std::uint8_t kKfpAsicRevHigh = 16;
// The subtype the image type query reports for an image built for high ASIC revisions.
inline constexpr std::uint32_t kKfpSubtypeHighAsic = 10;
// Controllers whose ASIC revision is above this need an image marked for them.
inline constexpr std::uint32_t kAsicRevisionLowMax = 15;

// ---- KX3 image headers (after the 128-byte header) ----
inline constexpr std::size_t kKx3ImageHeaderBytes = 48;
inline constexpr std::size_t kKx3ImageId = 0; // u32
inline constexpr std::uint32_t kKx3FlashedImageId = 1;

// ---- Flash directory ----
inline constexpr std::size_t kFlashDirStep = 32; // the directory starts on a 32-byte step
inline constexpr std::size_t kFlashDirKx2Bytes = 2256;
inline constexpr std::size_t kFlashDirKx3Bytes = 2240;
inline constexpr std::size_t kFlashDirCookieBytes = 32;
inline constexpr std::array<std::uint8_t, kFlashDirCookieBytes> kFlashDirCookie = {
    '*', '*', '*', ' ', 'P', 'L', ' ', 'F', 'L', 'A', 'S', 0,   0,   0,   0,   0,
    'H', ' ', 'D', 'I', 'R', 'E', 'C', 'T', 'O', 'R', 'Y', ' ', '*', '*', '*', ' '};
inline constexpr std::size_t kFlashDirEntries = 192; // first entry
inline constexpr std::size_t kFlashDirEntryBytes = 64;
inline constexpr std::size_t kFlashDirEntryCount = 32;
inline constexpr std::size_t kFlashDirEntryType = 0; // u32 directory type of a component

struct ImageComponent {
    std::uint32_t offset;     // in the data region
    std::uint32_t flash_type; // as the flash command names it
    std::uint32_t size;
    std::uint32_t dir_type; // KX3: the directory type that marks it present
};

inline constexpr std::uint32_t kFlashTypeRedboot = 1;
inline constexpr std::uint32_t kFlashTypeNcsi = 13;
inline constexpr std::uint32_t kFlashTypePhyFirmware = 192;
// A PHY component answered with this status does not stop the update.
inline constexpr std::uint32_t kPhyFlashSkipStatus = 2;

// KX3 components, in the order they are written.
inline constexpr ImageComponent kKx3Components[] = {
    {0x200000, 0, 0x200000, 0xA0},
    {0x40000, kFlashTypeRedboot, 0x100000, 0xE0},
    {0xC00000, 2, 0x80000, 0x22},
    {0xC80000, 3, 0x80000, 0x20},
    {0xD00000, 8, 0x80000, 0x21},
    {0x400000, 9, 0x200000, 0xB0},
    {0x600000, 10, 0x200000, 0xA2},
    {0x800000, 11, 0x200000, 0xB2},
    {0xF40000, kFlashTypeNcsi, 0x40000, 0x10},
    {0x140000, kFlashTypePhyFirmware, 0x40000, 0xC0},
};

// KX2 components, in the order they are written (data region at offset 96;
// no directory type: every step is written).
inline constexpr ImageComponent kKx2Components[] = {
    {0x100000, 0, 0x140000, 0},  {0x240000, 9, 0x140000, 0},         {0x380000, 10, 0x140000, 0},
    {0x4C0000, 11, 0x140000, 0}, {0, kFlashTypeRedboot, 0x40000, 0}, {0x700000, 2, 0x40000, 0},
    {0x80000, 8, 0x40000, 0},    {0x780000, 3, 0x40000, 0},
};
// The redboot component's last word, which tells whether it must be written.
inline constexpr std::uint32_t kRedbootCheckOffset = 0x3FFFC; // in the component and data region
inline constexpr std::uint32_t kRedbootCheckBytes = 4;

// ---- Tamrin object file header ----
inline constexpr std::size_t kObjHeaderBytes = 184;
inline constexpr std::size_t kObjFileSize = 0;   // u32
inline constexpr std::size_t kObjMagicLow = 4;   // u16
inline constexpr std::size_t kObjMagicHigh = 6;  // u16
inline constexpr std::size_t kObjFileType = 11;  // u8
inline constexpr std::size_t kObjRevName = 12;   // 128 bytes of text
inline constexpr std::size_t kObjDate = 140;     // 12 bytes of text
inline constexpr std::size_t kObjRevision = 152; // 32 bytes of text
inline constexpr std::size_t kObjRevNameBytes = 128;
inline constexpr std::size_t kObjDateBytes = 12;
inline constexpr std::size_t kObjRevisionBytes = 32;
inline constexpr std::uint16_t kObjMagicLowValue = 0x0001;
inline constexpr std::uint16_t kObjMagicHighValue = 0xFEAA;
inline constexpr std::uint8_t kObjFileTypeFirmware = 0xF7;
// Words of the header that a file of the other byte order stores reversed.
inline constexpr std::size_t kObjSwappedWords = 3;

// ---- Write-object payload (opcode 172, version 1) ----
inline constexpr std::size_t kWriteObjBytes = 32880;
inline constexpr std::size_t kWriteObjLength = 0;       // u32: bits 0-23 length, bit 31 end of file
inline constexpr std::size_t kWriteObjOffset = 4;       // u32 write offset
inline constexpr std::size_t kWriteObjName = 8;         // 104 bytes
inline constexpr std::size_t kWriteObjData = 112;       // up to 32768 bytes
inline constexpr std::size_t kWriteObjChangeStatus = 4; // answer: non-zero when a reboot is due
// ---- Read-object payload (opcode 171, version 1) ----
inline constexpr std::size_t kReadObjBytes = 32876;
inline constexpr std::size_t kReadObjLength = 0;  // u32: bits 0-23 length; answer: actual length
inline constexpr std::size_t kReadObjOffset = 4;  // u32 read offset
inline constexpr std::size_t kReadObjEofByte = 7; // answer: bit 7 end of file
inline constexpr std::size_t kReadObjName = 8;
inline constexpr std::size_t kReadObjData = 8;

inline constexpr std::size_t kObjNameBytes = 104;
inline constexpr std::uint32_t kObjChunkMax = 32768;
inline constexpr std::uint32_t kObjLengthMask = 0x00FFFFFFu;
inline constexpr std::uint32_t kObjEofBit = 0x80000000u;
inline constexpr std::uint8_t kReadObjEofFlag = 0x80;
inline constexpr std::string_view kObjFirmware = "/prg";
inline constexpr std::string_view kObjFatDump = "/dbg/dump.bin";
inline constexpr std::string_view kObjPfVpd = "/vpd/ntr_pf.vpd";

} // namespace zota::wire
