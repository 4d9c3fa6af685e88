#include "platform/trdos/trdos_view.h"

#include <cstdio>

namespace tol::trdos {

Geometry LayoutOf(std::span<const std::uint8_t> infoSector, Geometry otherwise) {
  if (infoSector.size() != kSectorBytes) return otherwise;
  const DiskType t = DiskTypeOfByte(infoSector[kInfoDiskType]);
  return t.code != 0 ? t.geometry : otherwise;
}

std::string CatalogueFile::name() const {
  std::string text;
  for (const std::uint8_t ch : entry.name) {
    if (ch >= 0x20 && ch < 0x7F) {
      text += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      text += hex;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const std::uint8_t type = entry.type;
  text += '.';
  text += type >= 0x20 && type < 0x7F ? static_cast<char>(type) : '?';
  return text;
}

bool TrdosView::IsTrdos(std::string& why) const {
  for (unsigned l = 0; l <= kInfoSector; ++l)
    if (Bytes(l).size() != kSectorBytes) {
      why = "not a TR-DOS disk (no readable catalogue on track 0)";
      return false;
    }
  return true;
}

std::vector<CatalogueEntry> TrdosView::Entries() const {
  std::vector<CatalogueEntry> out;
  for (unsigned slot = 0; slot < kCatalogueEntries; ++slot) {
    const std::span<const std::uint8_t> s = Bytes(slot * kEntryBytes / kSectorBytes);
    if (s.size() != kSectorBytes) break;
    const CatalogueEntry e = DecodeEntry(s.subspan(slot * kEntryBytes % kSectorBytes).first<kEntryBytes>());
    if (e.IsEnd()) break;
    out.push_back(e);
  }
  return out;
}

bool TrdosView::Files(std::vector<CatalogueFile>& files, std::string& why) const {
  files.clear();
  if (!IsTrdos(why)) return false;
  const std::vector<CatalogueEntry> entries = Entries();
  for (unsigned slot = 0; slot < entries.size(); ++slot) {
    CatalogueFile f;
    f.slot = slot;
    f.entry = entries[slot];
    f.deleted = f.entry.IsDeleted();
    f.firstSector = f.entry.FirstLogical();
    f.sectors = f.entry.sectorCount;
    if (!f.deleted && (f.entry.firstSector >= kSectorsPerTrack || f.firstSector + f.sectors > totalSectors())) {
      why = "file " + f.name() + " lies outside the disk";
      return false;
    }
    files.push_back(f);
  }
  return true;
}

bool TrdosView::FileData(const CatalogueFile& file, std::vector<std::uint8_t>& data, std::string& why) const {
  data.clear();
  data.reserve(std::size_t(file.sectors) * kSectorBytes);
  for (unsigned i = 0; i < file.sectors; ++i) {
    const std::span<const std::uint8_t> s = Bytes(file.firstSector + i);
    if (s.size() != kSectorBytes) {
      why = "sector " + std::to_string(file.firstSector + i) + " of file " + file.name() + " cannot be read";
      return false;
    }
    data.insert(data.end(), s.begin(), s.end());
  }
  return true;
}

}  // namespace tol::trdos
