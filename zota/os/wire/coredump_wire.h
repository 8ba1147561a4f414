// Wire format of the core dump: the four commands of subsystem 11 that read
// the adapter's dump, and the records of the core dump file (segment headers
// and the file header written last).
//
// Shared by the library, the adapter emulator and the tests; header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zota::wire {

// ---- Core dump properties (opcode 21, 20 bytes) ----
inline constexpr std::size_t kCdPropsBytes = 20;
inline constexpr std::size_t kCdPropsByte0 = 0;
inline constexpr std::size_t kCdPropsByte1 = 1;
inline constexpr std::size_t kCdPropsDead = 2;        // non-zero: the firmware is dead
inline constexpr std::size_t kCdPropsAsicId = 4;      // u32
inline constexpr std::size_t kCdPropsComponents = 16; // u32

// ---- Component properties (opcode 22, 8 bytes) ----
inline constexpr std::size_t kCdCompBytes = 8;
inline constexpr std::size_t kCdCompId = 0;       // request u32
inline constexpr std::size_t kCdCompSegments = 0; // answer u32
inline constexpr std::size_t kCdCompStatus = 4;   // answer u32, 0 = available

// ---- Segment properties (opcode 23, 16 bytes) ----
inline constexpr std::size_t kCdSegPropsBytes = 16;
inline constexpr std::size_t kCdSegPropsComp = 0;    // request u32
inline constexpr std::size_t kCdSegPropsSeg = 4;     // request u32
inline constexpr std::size_t kCdSegPropsAttrA = 0;   // answer u8
inline constexpr std::size_t kCdSegPropsAttrB = 1;   // answer u8
inline constexpr std::size_t kCdSegPropsStatus = 4;  // answer u32, 0 = available
inline constexpr std::size_t kCdSegPropsHighest = 8; // answer u32, highest instance
inline constexpr std::size_t kCdSegPropsSize = 12;   // answer u32

// ---- Segment read (opcode 24, request_length 64008) ----
inline constexpr std::size_t kCdReadBytes = 64008;
inline constexpr std::size_t kCdReadComp = 0;
inline constexpr std::size_t kCdReadSeg = 4;
inline constexpr std::size_t kCdReadInstance = 8;
inline constexpr std::size_t kCdReadOffset = 12;
inline constexpr std::size_t kCdReadLength = 16;
inline constexpr std::size_t kCdReadBytecodeWords = 20;
inline constexpr std::size_t kCdReadZero = 24;
inline constexpr std::size_t kCdReadBytecode = 28;
inline constexpr std::size_t kCdAnswerStatus = 0;   // u32 status word
inline constexpr std::size_t kCdAnswerLength = 4;   // u32 response length
inline constexpr std::size_t kCdAnswerData = 8;     // data
inline constexpr std::uint32_t kCdPieceMax = 64000; // bytes asked for per read

// ---- Core dump file: segment header (64 bytes, then the data) ----
inline constexpr std::size_t kSegHdrBytes = 64;
inline constexpr std::string_view kSegHdrMagic = "sEgM";
inline constexpr std::size_t kSegHdrMagicAt = 0;
inline constexpr std::size_t kSegHdrComp = 4;
inline constexpr std::size_t kSegHdrSeg = 8;
inline constexpr std::size_t kSegHdrCompressed = 12;
inline constexpr std::size_t kSegHdrAttrA = 16;
inline constexpr std::size_t kSegHdrAttrB = 17;
inline constexpr std::size_t kSegHdrPciFunction = 18; // u16
inline constexpr std::size_t kSegHdrOffset = 20;
inline constexpr std::size_t kSegHdrLength = 24;
inline constexpr std::size_t kSegHdrStatus = 28;
inline constexpr std::size_t kSegHdrMillis = 32;
inline constexpr std::size_t kSegHdrSize = 36;
inline constexpr std::size_t kSegHdrInstance = 40;

// ---- Core dump file: file header (1024 bytes, written last) ----
inline constexpr std::size_t kCoreHdrBytes = 1024;
inline constexpr std::string_view kCoreHdrMagic = "cOrE";
inline constexpr std::size_t kCoreHdrMagicAt = 0;
inline constexpr std::size_t kCoreHdrOne = 9; // always 1
inline constexpr std::size_t kCoreHdrDead = 10;
inline constexpr std::size_t kCoreHdrHost = 16;
inline constexpr std::size_t kCoreHdrHostBytes = 32;
inline constexpr std::size_t kCoreHdrStart = 48; // 7 u16: year, month, day, hour, min, sec, bias
inline constexpr std::size_t kCoreHdrString = 64;
inline constexpr std::size_t kCoreHdrStringBytes = 256;
inline constexpr std::size_t kCoreHdrSegments = 320;
inline constexpr std::size_t kCoreHdrOsMajor = 324;
inline constexpr std::size_t kCoreHdrOsMinor = 328;
inline constexpr std::size_t kCoreHdrOsName = 336;
inline constexpr std::size_t kCoreHdrOsNameBytes = 32;
inline constexpr std::size_t kCoreHdrWritten = 368; // 7 u16, as the start time
inline constexpr std::size_t kCoreHdrAsicId = 384;
inline constexpr std::size_t kCoreHdrFailed = 392; // 0xFFFFFFFF if a segment read failed
inline constexpr std::size_t kCoreHdrProps0 = 396;
inline constexpr std::size_t kCoreHdrProps1 = 397;
inline constexpr std::uint32_t kCoreHdrFailedWord = 0xFFFFFFFFu;

} // namespace zota::wire
