#include "vandor/cpm_disk.h"

#include <algorithm>

#include "vandor/cpm_fcb.h"

namespace tol::vandor {

namespace {

constexpr std::size_t entryUser = 0;
constexpr std::size_t entryName = 1;
constexpr std::size_t entryEx = 12;
constexpr std::size_t entryS1 = 13;
constexpr std::size_t entryS2 = 14;
constexpr std::size_t entryRc = 15;
constexpr std::size_t entryBlocks = 16;
constexpr std::uint32_t blocksPerEntry = 8;  // 16-bit block numbers
constexpr std::uint32_t recordsPerBlock = cpmBlockBytes / recordBytes;
constexpr std::uint8_t extentByteMask = 0x1F;
constexpr std::uint8_t sevenBits = 0x7F;
constexpr std::uint8_t anyByte = '?';
// Fewer blocks would mean 8-bit block numbers in the directory, another entry layout.
constexpr std::uint32_t minBlocks = 257;

}  // namespace

CpmDisk::CpmDisk(const std::vector<HostFile>& files, std::uint64_t freeBytes, std::uint8_t userCode) {
  std::uint64_t fileBlocks = 0;
  for (const HostFile& f : files) {
    const std::uint32_t records = std::min(RecordsOf(f.size), maxFileRecords);
    fileBlocks += (records + recordsPerBlock - 1) / recordsPerBlock;
  }
  const std::uint64_t used = cpmDirectoryBlocks + fileBlocks;
  const std::uint64_t free = freeBytes / cpmBlockBytes;
  const auto total = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(used + free, minBlocks, cpmMaxBlocks));
  used_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(used, total));
  dpb_.dsm = static_cast<std::uint16_t>(total - 1);
  // A disk made bigger than the host's room (the smallest one) shows the extra as taken.
  free_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(used + free, total)) - used_;

  std::uint32_t next = 0;  // data blocks given out so far
  const std::uint32_t dataBlocks = total - cpmDirectoryBlocks;
  for (const HostFile& f : files) {
    const std::uint32_t records = std::min(RecordsOf(f.size), maxFileRecords);
    const std::uint32_t extents = std::max<std::uint32_t>(1, (records + recordsPerExtent - 1) / recordsPerExtent);
    for (std::uint32_t x = 0; x < extents; ++x) {
      CpmEntry e{};
      e[entryUser] = userCode;
      for (std::size_t i = 0; i < dos::kFcbNameLength; ++i) e[entryName + i] = static_cast<std::uint8_t>(f.name[i]) & sevenBits;
      if (f.readOnly) e[cpmReadOnlyByte] |= cpmAttributeBit;
      e[entryEx] = static_cast<std::uint8_t>(x % extentsPerModule);
      e[entryS1] = 0;
      e[entryS2] = static_cast<std::uint8_t>(x / extentsPerModule);
      const std::uint8_t rc = RecordsInExtent(records, x);
      e[entryRc] = rc;
      const std::uint32_t blocks = (rc + recordsPerBlock - 1) / recordsPerBlock;
      for (std::uint32_t b = 0; b < blocks && b < blocksPerEntry; ++b) {
        const auto block = static_cast<std::uint16_t>(cpmDirectoryBlocks + next++ % dataBlocks);
        e[entryBlocks + 2 * b] = static_cast<std::uint8_t>(block);
        e[entryBlocks + 2 * b + 1] = static_cast<std::uint8_t>(block >> 8);
      }
      entries_.push_back(e);
    }
  }
}

void CpmDisk::WriteParameters(cpu8080::CpmMemory& memory, std::uint16_t at) const {
  const auto put = [&](std::size_t offset, std::uint8_t v) { memory.write(static_cast<std::uint16_t>(at + offset), v); };
  const auto putWord = [&](std::size_t offset, std::uint16_t v) {
    memory.writeWord(static_cast<std::uint16_t>(at + offset), v);
  };
  putWord(0, dpb_.spt);
  put(2, dpb_.bsh);
  put(3, dpb_.blm);
  put(4, dpb_.exm);
  putWord(5, dpb_.dsm);
  putWord(7, dpb_.drm);
  put(9, dpb_.al0);
  put(10, dpb_.al1);
  putWord(11, dpb_.cks);
  putWord(13, dpb_.off);
}

void CpmDisk::WriteAllocation(cpu8080::CpmMemory& memory, std::uint16_t at) const {
  const std::uint32_t total = dpb_.dsm + 1u;
  for (std::uint32_t byte = 0; byte < (total + 7) / 8; ++byte) {
    std::uint8_t bits = 0;
    for (std::uint32_t bit = 0; bit < 8; ++bit) {
      const std::uint32_t block = byte * 8 + bit;
      // Past DSM (the last byte's spare bits) counts as taken too.
      const bool taken = block < used_ || block >= used_ + free_;
      if (taken) bits = static_cast<std::uint8_t>(bits | 0x80u >> bit);
    }
    memory.write(static_cast<std::uint16_t>(at + byte), bits);
  }
}

bool SearchMatches(const std::array<std::uint8_t, 15>& fcb, const CpmEntry& entry) {
  for (std::size_t i = entryName; i < fcb.size(); ++i) {
    if (i == entryS1 || fcb[i] == anyByte) continue;
    if (i == entryEx) {
      if ((fcb[i] & extentByteMask) != (entry[i] & extentByteMask)) return false;
      continue;
    }
    std::uint8_t want = fcb[i] & sevenBits;
    if (i < entryEx && want >= 'a' && want <= 'z') want = static_cast<std::uint8_t>(want - 'a' + 'A');
    if (want != (entry[i] & sevenBits)) return false;
  }
  return true;
}

}  // namespace tol::vandor
