// A host folder as a CP/M 2.2 disk: the directory entries, disk parameter block and
// allocation vector that programs read (BDOS 17/18, 31 and 27), all made up from the
// folder's files and the host's free space, so that they agree with one another.
//
// The disk has 2 KB blocks and 1,024 directory entries (16 blocks, AL0/AL1 = FFh), at
// most 4,096 blocks (8 MB: what STAT's and Turbo Pascal's 16-bit arithmetic can show).
// With more than 256 blocks each directory entry holds eight 16-bit block numbers, so one
// entry is one 16 KB extent (EXM = 0). Block numbers are given out in directory order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/dos/names.h"
#include "vandor/cpu/cpm_memory.h"

namespace tol::vandor {

inline constexpr std::uint32_t cpmBlockBytes = 2048;
inline constexpr std::uint16_t cpmDirectoryEntries = 1024;
inline constexpr std::uint16_t cpmDirectoryBlocks = cpmDirectoryEntries * 32 / cpmBlockBytes;
inline constexpr std::uint16_t cpmMaxBlocks = 4096;
inline constexpr std::size_t cpmEntryLength = 32;
inline constexpr std::size_t cpmEntriesPerRecord = 4;
inline constexpr std::uint8_t cpmEmptyEntry = 0xE5;
inline constexpr std::uint8_t cpmAttributeBit = 0x80;  // bit 7 of a name byte
inline constexpr std::size_t cpmReadOnlyByte = 9;      // T1': the file is read-only
inline constexpr std::size_t cpmSystemByte = 10;       // T2': the file is a system file

using CpmEntry = std::array<std::uint8_t, cpmEntryLength>;

// A plain file of the host folder as the disk shows it.
struct HostFile {
  dos::FcbName name{};
  bool readOnly = false;
  std::uint32_t size = 0;
};

// The disk parameter block, in CP/M's field order.
struct DiskParameters {
  std::uint16_t spt = 64;  // 128-byte sectors per (notional) track
  std::uint8_t bsh = 4;    // 2 KB blocks
  std::uint8_t blm = 15;
  std::uint8_t exm = 0;
  std::uint16_t dsm = 0;   // blocks - 1
  std::uint16_t drm = cpmDirectoryEntries - 1;
  std::uint8_t al0 = 0xFF;
  std::uint8_t al1 = 0xFF;
  std::uint16_t cks = 0;   // a fixed disk: no directory check
  std::uint16_t off = 0;
};
inline constexpr std::size_t dpbLength = 15;

class CpmDisk {
 public:
  // The files in the folder's order; freeBytes: what the host says is still free.
  CpmDisk(const std::vector<HostFile>& files, std::uint64_t freeBytes, std::uint8_t userCode = 0);

  const std::vector<CpmEntry>& Entries() const { return entries_; }

  void WriteParameters(cpu8080::CpmMemory& memory, std::uint16_t at) const;
  // (DSM / 8) + 1 bytes, bit 7 of byte 0 = block 0.
  void WriteAllocation(cpu8080::CpmMemory& memory, std::uint16_t at) const;

 private:
  std::vector<CpmEntry> entries_;
  DiskParameters dpb_;
  std::uint32_t used_ = 0;  // blocks 0 to used_ - 1 are taken
  std::uint32_t free_ = 0;  // the next free_ blocks are free, the rest up to DSM taken
};

// CP/M 2.2's directory match for search first and next: bytes 0 to 14 of the FCB, '?'
// matching anything, S1 not compared, bit 7 (the attributes) ignored, and the drive byte
// (which holds the user number in the search) not compared either: every user area sees
// the same files.
bool SearchMatches(const std::array<std::uint8_t, 15>& fcb, const CpmEntry& entry);

}  // namespace tol::vandor
