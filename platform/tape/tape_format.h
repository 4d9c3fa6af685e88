// The ZX Spectrum tape image formats: TAP (the ROM's blocks one after another) and TZX
// (the same blocks with their timing, and blocks that describe the tape). Facts only;
// the reader, the writer and the disk tools take their numbers from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tol::tape {

// ---- The ROM's block ---------------------------------------------------------------
// A block as the ROM saves it: a flag byte, the data, and a checksum byte that makes
// the XOR of all the block's bytes 0.
inline constexpr std::uint8_t kHeaderFlag = 0x00;   // a header block
inline constexpr std::uint8_t kDataFlag = 0xFF;     // the data block after a header

// The standard header: 17 bytes between the flag and the checksum.
inline constexpr std::size_t kHeaderBytes = 17;
inline constexpr std::size_t kHeaderBlockBytes = kHeaderBytes + 2;  // with flag and checksum
inline constexpr std::size_t kHeaderType = 0;       // offsets inside the 17 bytes
inline constexpr std::size_t kHeaderName = 1;       // 10 bytes, padded with spaces
inline constexpr std::size_t kHeaderNameBytes = 10;
inline constexpr std::size_t kHeaderLength = 11;    // 16 bits: the data block's bytes
inline constexpr std::size_t kHeaderParam1 = 13;    // 16 bits
inline constexpr std::size_t kHeaderParam2 = 15;    // 16 bits

// Header types. Program: param1 the auto-start line (32768 or more: none), param2 the
// program without its variables. Arrays: the high byte of param1 is the array's name.
// Bytes: param1 the start address.
inline constexpr std::uint8_t kTypeProgram = 0;
inline constexpr std::uint8_t kTypeNumberArray = 1;
inline constexpr std::uint8_t kTypeCharArray = 2;
inline constexpr std::uint8_t kTypeBytes = 3;
inline constexpr std::uint16_t kNoAutoStart = 0x8000;  // param1 of a Program without one
inline constexpr std::uint16_t kBytesParam2 = 0x8000;  // what SAVE ... CODE puts in param2

// ---- TAP -----------------------------------------------------------------------------
// Blocks one after another, each a 16-bit length (little-endian) and that many bytes.
inline constexpr std::size_t kTapLengthBytes = 2;

// ---- TZX -----------------------------------------------------------------------------
inline constexpr char kTzxSignature[] = "ZXTape!\x1A";  // 8 bytes, then major and minor version
inline constexpr std::size_t kTzxSignatureBytes = 8;
inline constexpr std::size_t kTzxHeaderBytes = 10;
inline constexpr std::uint8_t kTzxMajorVersion = 1;
inline constexpr std::uint8_t kTzxWrittenMinor = 20;     // the version this system writes

// Block ids (the block's first byte). "Body" below is every byte after the id.
inline constexpr std::uint8_t kIdStandard = 0x10;       // pause 2, length 2, data
inline constexpr std::uint8_t kIdTurbo = 0x11;          // timings 15, length 3, data
inline constexpr std::uint8_t kIdPureTone = 0x12;       // 4
inline constexpr std::uint8_t kIdPulseSequence = 0x13;  // count 1, 2 a pulse
inline constexpr std::uint8_t kIdPureData = 0x14;       // timings 7, length 3, data
inline constexpr std::uint8_t kIdDirectRecording = 0x15;  // 5, length 3, samples
inline constexpr std::uint8_t kIdC64Rom = 0x16;         // length 4 first (withdrawn in 1.20)
inline constexpr std::uint8_t kIdC64Turbo = 0x17;       // length 4 first (withdrawn in 1.20)
inline constexpr std::uint8_t kIdCswRecording = 0x18;   // length 4 first
inline constexpr std::uint8_t kIdGeneralizedData = 0x19;  // length 4 first
inline constexpr std::uint8_t kIdPause = 0x20;          // 2
inline constexpr std::uint8_t kIdGroupStart = 0x21;     // name: length 1, text
inline constexpr std::uint8_t kIdGroupEnd = 0x22;       // nothing
inline constexpr std::uint8_t kIdJump = 0x23;           // 2
inline constexpr std::uint8_t kIdLoopStart = 0x24;      // 2
inline constexpr std::uint8_t kIdLoopEnd = 0x25;        // nothing
inline constexpr std::uint8_t kIdCallSequence = 0x26;   // count 2, 2 a call
inline constexpr std::uint8_t kIdReturn = 0x27;         // nothing
inline constexpr std::uint8_t kIdSelect = 0x28;         // length 2 first
inline constexpr std::uint8_t kIdStopIf48K = 0x2A;      // length 4 first
inline constexpr std::uint8_t kIdSignalLevel = 0x2B;    // length 4 first
inline constexpr std::uint8_t kIdText = 0x30;           // length 1, text
inline constexpr std::uint8_t kIdMessage = 0x31;        // seconds 1, length 1, text
inline constexpr std::uint8_t kIdArchiveInfo = 0x32;    // length 2 first; count 1, fields
inline constexpr std::uint8_t kIdHardware = 0x33;       // count 1, 3 an entry
inline constexpr std::uint8_t kIdEmulationInfo = 0x34;  // 8 (withdrawn in 1.20)
inline constexpr std::uint8_t kIdCustomInfo = 0x35;     // name 16, length 4, data
inline constexpr std::uint8_t kIdSnapshot = 0x40;       // type 1, length 3, data (withdrawn in 1.20)
inline constexpr std::uint8_t kIdGlue = 0x5A;           // the rest of a second file's header: 9

// Offsets inside the bodies of the three data blocks.
inline constexpr std::size_t kStandardLength = 2;       // 16 bits, data after it at 4
inline constexpr std::size_t kStandardData = 4;
inline constexpr std::uint16_t kStandardPauseMs = 1000;
inline constexpr std::size_t kTurboLength = 15;         // 24 bits, data at 18
inline constexpr std::size_t kTurboData = 18;
inline constexpr std::size_t kPureDataLength = 7;       // 24 bits, data at 10
inline constexpr std::size_t kPureDataData = 10;

}  // namespace tol::tape
