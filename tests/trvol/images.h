// Disk images on the host for tests: a temporary directory and .trd bytes
// built by the layout rules (pure code, no emulated hardware).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "trdisk/trvol/tr_catalogue.h"
#include "trdisk/trvol/tr_layout.h"

namespace tol::trdisk::testing {

using TempDir = test_support::TempDir;
using test_support::Slurp;
using test_support::WriteBytes;

// Host bytes of a whole image: an empty TR-DOS disk of `code`, every data
// sector filled with a pattern that names its logical sector.
inline std::vector<std::uint8_t> FreshImage(std::uint8_t code, const std::string& label = "TEST") {
  const DiskType g = DiskTypeOfCode(code);
  std::vector<std::uint8_t> bytes(g.totalSectors() * kSectorBytes);
  for (std::size_t s = kSectorsPerTrack; s < g.totalSectors(); ++s)
    for (std::size_t i = 0; i < kSectorBytes; ++i)
      bytes[s * kSectorBytes + i] = static_cast<std::uint8_t>(s * 7 + i + (s >> 8));
  std::array<std::uint8_t, kTrackBytes> track{};
  BuildFreshSystemTrack(code, label, track);
  std::copy(track.begin(), track.end(), bytes.begin());
  return bytes;
}

inline SystemImage SystemOf(const std::vector<std::uint8_t>& bytes) {
  SystemImage img{};
  std::copy_n(bytes.begin(), img.size(), img.begin());
  return img;
}
inline void PutSystem(std::vector<std::uint8_t>& bytes, const SystemImage& img) {
  std::copy(img.begin(), img.end(), bytes.begin());
}

// Adds files of the given sector counts back to back (names F0, F1, ...).
inline void AddFiles(std::vector<std::uint8_t>& bytes, const std::vector<unsigned>& sizes,
                     std::uint8_t type = 'C') {
  SystemImage img = SystemOf(bytes);
  const auto total = static_cast<std::uint16_t>(bytes.size() / kSectorBytes);
  for (unsigned size : sizes) {
    const std::uint16_t n = InfoOf(img).fileCount;
    const IndexResult r = CreateInImage(img, PadName("F" + std::to_string(n)), type, total);
    ApplyGrow(img, r.index, static_cast<std::uint16_t>(size));
    CatalogueEntry e = EntryAt(img, r.index);
    e.length = static_cast<std::uint16_t>(size * kSectorBytes);
    PutEntry(img, r.index, e);
  }
  PutSystem(bytes, img);
}

}  // namespace tol::trdisk::testing
