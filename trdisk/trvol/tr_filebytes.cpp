// The test tool's file read: limited by the file's length field in bytes.
#include "trdisk/trvol/tr_catalogue.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::trdisk {

void TrVol::ReadFileBytes(std::uint16_t index, std::uint16_t first, std::uint16_t count,
                          std::uint32_t buffer) {
  if (NotLoaded()) return;
  VolError = errOk;
  if (count == 0) return;
  if (index >= kCatalogueEntries || index >= InfoOf(image_).fileCount) {
    VolError = errBadIndex;
    return;
  }
  const CatalogueEntry e = EntryAt(image_, index);
  const unsigned from = first * kSectorBytes;
  if (from + count > e.length) count = static_cast<std::uint16_t>(e.length > from ? e.length - from : 0);
  ReadSectors(currentDrive_, static_cast<std::uint16_t>(e.FirstLogical() + first), count, buffer);
}

}  // namespace tol::trdisk
