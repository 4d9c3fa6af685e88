// File operations of the file manager's build: create, write, read, sizes.
#include <array>

#include "trdisk/trvol/tr_catalogue.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::trdisk {

std::uint16_t TrVol::FileBytes(std::uint16_t index) {
  if (NotLoaded()) return 0;
  if (index >= kCatalogueEntries) {
    VolError = errBadIndex;
    return 0;
  }
  return static_cast<std::uint16_t>(EntryAt(image_, index).sectorCount * kSectorBytes);
}

std::uint16_t TrVol::CreateFile(const TrName& name, std::uint8_t type) {
  if (NotLoaded()) return kNoIndex;
  const IndexResult r = CreateInImage(image_, name, type, ImageTotalSectors());
  VolError = r.error;
  if (r.error == errOk) changed_ = true;
  return r.index;
}

void TrVol::WriteFileData(std::uint16_t index, std::uint16_t first, std::uint16_t count,
                          std::uint32_t buffer) {
  if (NotLoaded()) return;
  VolError = errOk;
  if (count == 0) return;
  const GrowPlan plan = PlanGrow(image_, index, first, count, ImageTotalSectors());
  if (plan.error != errOk) {
    VolError = plan.error;
    return;
  }
  WriteSectors(currentDrive_, static_cast<std::uint16_t>(plan.base + first), count, buffer);
  if (VolError != errOk) return;
  ApplyGrow(image_, index, plan.grow);
  changed_ = true;
}

void TrVol::ReadFileData(std::uint16_t index, std::uint16_t first, std::uint16_t count,
                         std::uint32_t buffer) {
  if (NotLoaded()) return;
  VolError = errOk;
  if (count == 0) return;
  if (index >= kCatalogueEntries) {
    VolError = errBadIndex;
    return;
  }
  const CatalogueEntry e = EntryAt(image_, index);
  if (first > e.sectorCount) return;
  if (index >= InfoOf(image_).fileCount) {
    VolError = errBadIndex;
    return;
  }
  const unsigned wanted = (count + kSectorBytes - 1u) / kSectorBytes;
  if (first + wanted > e.sectorCount) count = static_cast<std::uint16_t>((e.sectorCount - first) * kSectorBytes);
  ReadSectors(currentDrive_, static_cast<std::uint16_t>(e.FirstLogical() + first), count, buffer);
}

void TrVol::SetFileParams(std::uint16_t index, const EntryHead& head) {
  if (NotLoaded()) return;
  if (index >= kCatalogueEntries) {
    VolError = errBadIndex;
    return;
  }
  CatalogueEntry e = EntryAt(image_, index);
  e.start = head.start;
  e.length = head.length;
  PutEntry(image_, index, e);
}

void TrVol::GiveEmptyFileASector(std::uint16_t index) {
  if (NotLoaded()) return;
  VolError = errOk;
  if (FileBytes(index) != 0 || VolError != errOk) return;
  const std::array<std::uint8_t, kSectorBytes> zeros{};
  WriteMemory(transferBuffer_, zeros);
  WriteFileData(index, 0, kSectorBytes, transferBuffer_);
}

}  // namespace tol::trdisk
