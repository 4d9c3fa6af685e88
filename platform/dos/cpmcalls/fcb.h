// The 37-byte DOS file control block and a view of one inside any byte memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tol::dos {

// Field offsets of the standard FCB.
inline constexpr std::size_t fcbDrive = 0x00;         // 0 = default drive, 1 = A:, ...
inline constexpr std::size_t fcbName = 0x01;          // 8 bytes, blank padded
inline constexpr std::size_t fcbExt = 0x09;           // 3 bytes, blank padded
inline constexpr std::size_t fcbCurrentBlock = 0x0C;  // 16 bit, 128 records per block
inline constexpr std::size_t fcbRecordSize = 0x0E;    // 16 bit, bytes per record
inline constexpr std::size_t fcbFileSize = 0x10;      // 32 bit
inline constexpr std::size_t fcbDate = 0x14;          // packed date of the last write
inline constexpr std::size_t fcbTime = 0x16;          // packed time of the last write
inline constexpr std::size_t fcbReserved = 0x18;      // 8 bytes of host state
inline constexpr std::size_t fcbReservedLength = 8;
inline constexpr std::size_t fcbCurrentRecord = 0x20;  // record within the block
inline constexpr std::size_t fcbRandomRecord = 0x21;   // 32 bit
inline constexpr std::size_t fcbRenameNewName = 0x11;  // rename: new name, 11 bytes
inline constexpr std::size_t fcbLength = 37;

inline constexpr std::uint16_t fcbDefaultRecordSize = 0x80;
inline constexpr std::uint32_t fcbRecordsPerBlock = 128;
// With a record size above this, only the low three bytes of the random record count.
inline constexpr std::uint16_t fcbSmallRecordLimit = 64;

// Size of a search result in the transfer area: drive byte and a 32-byte entry.
inline constexpr std::size_t searchResultLength = 33;
inline constexpr std::size_t dirEntryLength = 32;

// A position in some byte memory (the emulated 8080's 64 KB, a host work area). Every
// access wraps around the end of the memory, as an offset wraps inside its segment, so a
// reference can never reach outside it. An empty memory reads as zeros and ignores writes.
struct MemRef {
  std::span<std::uint8_t> memory;
  std::size_t offset = 0;

  std::uint8_t Byte(std::size_t i) const {
    return memory.empty() ? 0 : memory[(offset + i) % memory.size()];
  }
  void SetByte(std::size_t i, std::uint8_t v) const {
    if (!memory.empty()) memory[(offset + i) % memory.size()] = v;
  }
  std::uint16_t Word(std::size_t i) const {
    return static_cast<std::uint16_t>(Byte(i) | Byte(i + 1) << 8);
  }
  void SetWord(std::size_t i, std::uint16_t v) const {
    SetByte(i, static_cast<std::uint8_t>(v));
    SetByte(i + 1, static_cast<std::uint8_t>(v >> 8));
  }
  std::uint32_t Dword(std::size_t i) const {
    return static_cast<std::uint32_t>(Word(i)) | static_cast<std::uint32_t>(Word(i + 2)) << 16;
  }
  void SetDword(std::size_t i, std::uint32_t v) const {
    SetWord(i, static_cast<std::uint16_t>(v));
    SetWord(i + 2, static_cast<std::uint16_t>(v >> 16));
  }
  // Bytes [offset, offset + count) exist without wrapping past the end of the memory.
  bool Fits(std::size_t count) const {
    return offset <= memory.size() && count <= memory.size() - offset;
  }
};

}  // namespace tol::dos
