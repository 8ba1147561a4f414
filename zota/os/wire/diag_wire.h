// Wire format of the diagnostic commands: loopback mode and test, host-to-DDR
// DMA test (subsystem 11), TDR and self test of the 10GBASE-T PHY
// (subsystem 18), beacon, port speed, FAT log and transceiver pages
// (subsystem 1).
//
// Shared by the library and the adapter emulator; header-only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zota::wire {

// ---- Loopback types (payloads and the mode the firmware reports) ----
inline constexpr std::uint8_t kLoopbackMac = 0;
inline constexpr std::uint8_t kLoopbackPhy = 1;
inline constexpr std::uint8_t kLoopbackOnePort = 2;
inline constexpr std::uint8_t kLoopbackTwoPort = 3;
inline constexpr std::uint8_t kLoopbackNone = 255;

// ---- Get / set loopback mode (opcodes 20 / 19, 4 bytes) ----
inline constexpr std::size_t kLbModeBytes = 4;
inline constexpr std::size_t kLbModeSource = 0;  // get: request; answer byte 0 = mode
inline constexpr std::size_t kLbModeCurrent = 0; // get: answer
inline constexpr std::size_t kLbModeDest = 1;    // set
inline constexpr std::size_t kLbModeType = 2;    // set
inline constexpr std::size_t kLbModeState = 3;   // set: 1 enter, 0 exit
inline constexpr std::uint8_t kTamrinPortMask = 0x3F;

// ---- Loopback test (opcode 18, 28 bytes) ----
inline constexpr std::size_t kLbTestBytes = 28;
inline constexpr std::size_t kLbTestType = 0;    // request; answer: test status
inline constexpr std::size_t kLbTestLoops = 4;   // request; answer: packets sent
inline constexpr std::size_t kLbTestPattern = 8; // request u64; answer u32: packets received
inline constexpr std::size_t kLbTestSource = 16; // request; answer: test cycles
inline constexpr std::size_t kLbTestDest = 20;
inline constexpr std::size_t kLbTestByteCount = 24;
inline constexpr std::size_t kLbTestStatus = 0;
inline constexpr std::size_t kLbTestSent = 4;
inline constexpr std::size_t kLbTestReceived = 8;
inline constexpr std::size_t kLbTestCycles = 16;

// ---- Host-to-DDR DMA test (opcode 17, 8208 bytes) ----
inline constexpr std::size_t kDmaBytes = 8208;
inline constexpr std::size_t kDmaPattern = 0;    // u64
inline constexpr std::size_t kDmaByteCount = 8;  // u32
inline constexpr std::size_t kDmaSendError = 12; // answer u32
inline constexpr std::size_t kDmaSent = 16;
inline constexpr std::size_t kDmaReadBack = 4112;
inline constexpr std::size_t kDmaDataMax = 4096;

// ---- TDR test (opcode 11 of subsystem 18, 24 bytes) ----
inline constexpr std::size_t kTdrBytes = 24;
inline constexpr std::size_t kTdrPort = 0;    // request
inline constexpr std::size_t kTdrResults = 0; // answer: 4 bits per pair, A lowest
inline constexpr std::size_t kTdrLengths = 4; // answer: 4 u32, pairs A-D
inline constexpr std::size_t kTdrNvp = 20;

// ---- Self test (opcode 9 of subsystem 18, 555 bytes) ----
inline constexpr std::size_t kSelfTestBytes = 555;
inline constexpr std::size_t kSelfTestPort = 0;
inline constexpr std::size_t kSelfTestType = 4;
inline constexpr std::size_t kSelfTestSource = 8;
inline constexpr std::size_t kSelfTestTarget = 12;
inline constexpr std::size_t kSelfTestResult = 0; // answer
inline constexpr std::uint32_t kSelfTestNoise = 1;
inline constexpr std::uint32_t kSelfTestNonLinear = 2;
inline constexpr std::uint32_t kSelfTestCrossTalk = 5;

// ---- Beacon (set opcode 69, get opcode 70, 4 bytes) ----
// The get sends the port and answers in the same record: byte 1 is 1 while
// the port beacons.
inline constexpr std::size_t kBeaconBytes = 4;
inline constexpr std::size_t kBeaconPort = 0;
inline constexpr std::size_t kBeaconEnable = 1;
inline constexpr std::size_t kBeaconDuration = 2;
inline constexpr std::size_t kBeaconStatusDuration = 3;

// ---- Port speed (opcode 57, version 1, 8 bytes) ----
inline constexpr std::size_t kPortSpeedBytes = 8;
inline constexpr std::size_t kPortSpeedPort = 0; // and again at 1
inline constexpr std::size_t kPortSpeedPort2 = 1;
inline constexpr std::size_t kPortSpeedCode = 2; // u16
inline constexpr std::size_t kPortSpeedDac = 4;  // u16

// ---- FAT command (opcode 68): 20 bytes of fields, then data ----
inline constexpr std::size_t kFatFields = 20;
inline constexpr std::size_t kFatOperation = 0;
inline constexpr std::size_t kFatOffset = 4;
inline constexpr std::size_t kFatLength = 8;
inline constexpr std::size_t kFatLength2 = 12;
inline constexpr std::size_t kFatSize = 0; // size report answer
inline constexpr std::uint32_t kFatOpRead = 0;
inline constexpr std::uint32_t kFatOpSize = 1;
inline constexpr std::uint32_t kFatOpClear = 2;
inline constexpr std::uint32_t kFatPieceMax = 64000;
// The FAT data proper follows a 4-byte word the file leaves out.
inline constexpr std::size_t kFatLeadBytes = 4;

// ---- Transceiver page (opcode 73) ----
inline constexpr std::size_t kXcvrKxBytes = 136;
inline constexpr std::size_t kXcvrTamrinBytes = 264;
inline constexpr std::size_t kXcvrPage = 0;  // u32: 160 "A0", 162 "A2"
inline constexpr std::size_t kXcvrPort = 4;  // KX: u32; Tamrin: byte (low 6 bits)
inline constexpr std::size_t kXcvrWords = 8; // answer words from here
inline constexpr std::size_t kXcvrKxWordCount = 32;
inline constexpr std::size_t kXcvrTamrinWordCount = 64;
inline constexpr std::uint32_t kXcvrPageA0 = 160;
inline constexpr std::uint32_t kXcvrPageA2 = 162;

} // namespace zota::wire
