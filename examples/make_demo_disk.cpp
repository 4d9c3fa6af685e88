// Writes the demo TR-DOS disk: an 80-cylinder, two-sided image with a few files of
// different types and sizes and one deleted file, laid out by the disk layout rules.
//   make_demo_disk OUTPUT.trd
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "trdisk/trvol/tr_layout.h"

namespace td = tol::trdisk;

namespace {

constexpr std::uint8_t kDiskCode = 1;  // 80 cylinders, two sides
constexpr std::uint16_t kScreenStart = 16384;
constexpr std::uint16_t kScreenBytes = 6912;
constexpr std::uint16_t kCodeStart = 32768;

struct DemoFile {
  const char* name;
  std::uint8_t type;
  std::uint16_t start;
  std::uint16_t length;
  bool deleted;
};

// Contents: a byte pattern that differs per file, so a copy that mixes files up shows.
std::vector<std::uint8_t> Contents(std::size_t fileNo, std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>((i * (2 * fileNo + 1) + fileNo) & 0xFF);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_disk OUTPUT.trd\n");
    return 2;
  }
  const DemoFile files[] = {
      {"boot", 'B', 10, 300, false},                // a BASIC loader (start = auto-run line)
      {"screen", 'C', kScreenStart, kScreenBytes, false},
      {"oldgame", 'C', kCodeStart, 700, true},      // deleted: its sectors stay in place
      {"game", 'C', kCodeStart, 12000, false},
      {"hiscore", 'D', 0, 1000, false},
      {"empty", 'B', 0, 0, false},                  // a file of no sectors
  };
  const td::DiskType g = td::DiskTypeOfCode(kDiskCode);
  std::vector<std::uint8_t> disk(static_cast<std::size_t>(g.totalSectors()) * td::kSectorBytes, 0);
  td::BuildFreshSystemTrack(kDiskCode, "DEMO", std::span<std::uint8_t, td::kTrackBytes>(disk.data(), td::kTrackBytes));

  std::uint16_t pos = td::kFirstDataSector;
  std::uint8_t deleted = 0;
  std::size_t index = 0;
  for (const DemoFile& f : files) {
    td::CatalogueEntry e;
    e.name = td::PadName(f.name);
    if (f.deleted) {
      e.name[0] = td::kDeletedMarker;
      ++deleted;
    }
    e.type = f.type;
    e.start = f.start;
    e.length = f.length;
    e.sectorCount = static_cast<std::uint8_t>((f.length + td::kSectorBytes - 1) / td::kSectorBytes);
    e.firstSector = td::SectorOf(pos);
    e.firstTrack = td::TrackOf(pos);
    td::EncodeEntry(e, std::span<std::uint8_t, td::kEntryBytes>(disk.data() + index * td::kEntryBytes, td::kEntryBytes));
    const auto data = Contents(index, f.length);
    std::copy(data.begin(), data.end(), disk.begin() + static_cast<std::ptrdiff_t>(pos) * td::kSectorBytes);
    pos = static_cast<std::uint16_t>(pos + e.sectorCount);
    ++index;
  }
  auto info = td::DecodeDiskInfo(
      std::span<const std::uint8_t, td::kDiskInfoBytes>(disk.data() + td::kInfoOffset + td::kInfoFirstFreeSector, td::kDiskInfoBytes));
  info.firstFreeSector = td::SectorOf(pos);
  info.firstFreeTrack = td::TrackOf(pos);
  info.fileCount = static_cast<std::uint8_t>(index);
  info.freeSectors = static_cast<std::uint16_t>(g.totalSectors() - pos);
  info.deletedCount = deleted;
  td::EncodeDiskInfo(info, std::span<std::uint8_t, td::kDiskInfoBytes>(disk.data() + td::kInfoOffset + td::kInfoFirstFreeSector, td::kDiskInfoBytes));

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));
  if (!out) {
    std::fprintf(stderr, "make_demo_disk: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
