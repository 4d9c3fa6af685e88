// An independent reader of .trd images for tests: walks the catalogue by the
// disk layout rules from the raw bytes (it shares no code with the volume
// module) and checks what must hold on a disk at every moment, also in the
// middle of a squeeze: every live entry lies on the disk, no two live files
// share a sector, nothing is free that a live file uses, and the counts in
// the disk-information sector match the entries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tol::trdisk::testing {

struct CheckedFile {
  std::string key;  // 8 name bytes and the type byte
  unsigned first = 0;
  unsigned sectors = 0;
};

struct CatalogueCheck {
  std::vector<CheckedFile> live;
  std::vector<std::string> problems;
};

inline CatalogueCheck CheckCatalogue(const std::vector<std::uint8_t>& disk) {
  CatalogueCheck out;
  auto problem = [&](const std::string& p) { out.problems.push_back(p); };
  if (disk.size() < 9 * 256) {
    problem("image shorter than the system block");
    return out;
  }
  const std::uint8_t* info = disk.data() + 8 * 256;
  const std::map<std::uint8_t, unsigned> totals = {{0x16, 2560}, {0x17, 1280}, {0x18, 1280}, {0x19, 640}};
  if (info[0xE7] != 0x10 || !totals.count(info[0xE3])) {
    problem("not a TR-DOS disk");
    return out;
  }
  const unsigned total = totals.at(info[0xE3]);
  unsigned used = 0;
  unsigned deleted = 0;
  std::vector<int> owner(total, -1);
  for (unsigned i = 0; i < 128; ++i) {
    const std::uint8_t* e = disk.data() + 16 * i;
    if (e[0] == 0x00) break;
    ++used;
    if (e[0] == 0x01) {
      ++deleted;
      continue;
    }
    CheckedFile f;
    f.key.assign(reinterpret_cast<const char*>(e), 9);
    f.sectors = e[13];
    f.first = e[15] * 16u + e[14];
    if (f.first < 16 || f.first + f.sectors > total) {
      problem("entry " + std::to_string(i) + " lies outside the data area");
    } else {
      for (unsigned s = f.first; s < f.first + f.sectors; ++s) {
        if (owner[s] >= 0) problem("entries " + std::to_string(owner[s]) + " and " + std::to_string(i) + " share sector " + std::to_string(s));
        owner[s] = static_cast<int>(i);
      }
    }
    out.live.push_back(f);
  }
  const unsigned firstFree = info[0xE2] * 16u + info[0xE1];
  const unsigned free = info[0xE5] | (info[0xE6] << 8);
  for (const CheckedFile& f : out.live)
    if (f.first + f.sectors > firstFree) problem("a live file reaches past the first free place " + std::to_string(firstFree));
  if (firstFree > total || free > total - std::min(firstFree, total)) problem("free sectors past the disk's end");
  if (info[0xE4] != used) problem("fileCount " + std::to_string(info[0xE4]) + ", entries in use " + std::to_string(used));
  if (info[0xF4] != deleted) problem("deletedCount " + std::to_string(info[0xF4]) + ", deleted entries " + std::to_string(deleted));
  return out;
}

}  // namespace tol::trdisk::testing
