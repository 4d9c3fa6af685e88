// The TR-DOS panel's listing: the live files of the disk in its drive, from the catalogue image.
#include "tolvar/panel_listing.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::tolvar {

void TrListing::Read() {
  lines.Clear();
  if (foreign_ && foreign_()) {
    lastOpenError_ = trdisk::errNotTrdos;
    return;
  }
  vol_.Open(drive_);
  lastOpenError_ = vol_.VolError;
  if (vol_.VolError != trdisk::errOk) return;
  for (std::uint16_t i = 0; i < trdisk::kCatalogueEntries; ++i) {
    trdisk::EntryHead head;
    vol_.GetEntry(i, head);
    if (head.IsEnd()) break;
    if (head.IsDeleted()) continue;
    lines.lines.push_back({TrPanelEntry{i, head}});
  }
  vol_.Close(true);  // nothing changed, so nothing is written
}

std::string TrListing::LineText(std::size_t index, std::size_t /*width*/) const {
  return TrLineText(lines.At(index).head);  // the line's width is fixed
}

std::string TrListing::StatusText(std::size_t /*width*/) const {
  trdisk::DiskInfo info;
  if (lastOpenError_ == trdisk::errOk) vol_.GetDiskInfo(info);  // else zeros, as for no catalogue
  return TrStatusText(info.freeSectors, info.deletedCount);
}

}  // namespace tol::tolvar
