// The TR-DOS panel: the live files of the disk in trDrive, drawn from the catalogue image.
#include <filesystem>

#include "platform/console/console.h"
#include "platform/cp437/cp437.h"
#include "tolvar/file_messages.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::tolvar {

Panels::Panels(console::Console& console, Screen& screen, dos::Dos& dos, trdisk::TrVol& vol,
               FileMessages& messages)
    : console_(console), screen_(screen), dos_(dos), vol_(vol), messages_(messages) {}

void Panels::InitPanels(std::uint8_t count, const std::function<std::uint8_t(std::uint8_t)>& biosDriveType) {
  constexpr std::uint8_t kBios360 = 1;
  constexpr std::uint8_t kBios12M = 2;
  pcPanel = {};
  trPanel = {};
  floppyCount = count;
  for (std::uint8_t d = 0; d < floppyCount && d < trdisk::kDriveCount; ++d) {
    const std::uint8_t type = biosDriveType ? biosDriveType(d) : 0;
    if (type == kBios360) {
      vol_.SetDriveKind(d, trdisk::kKindDoubleDensity);
    } else if (type == kBios12M) {
      vol_.SetDriveKind(d, trdisk::kKindHighCapacity);
    }
  }
  trDrive = 0;
}

void Panels::ReadTrCatalogue() {
  trPanel.Clear();
  // A disk of another system is no TR-DOS disk with read errors: it is not read, and
  // no sector prompt asks about it.
  if (ShowTrImageTitle()) {
    lastTrOpenError_ = trdisk::errNotTrdos;
    return;
  }
  vol_.Open(trDrive);
  lastTrOpenError_ = vol_.VolError;
  if (vol_.VolError != trdisk::errOk) return;
  for (std::uint16_t i = 0; i < trdisk::kCatalogueEntries; ++i) {
    trdisk::EntryHead head;
    vol_.GetEntry(i, head);
    if (head.IsEnd()) break;
    if (head.IsDeleted()) continue;
    trPanel.lines.push_back({TrPanelEntry{i, head}});
  }
  vol_.Close(true);  // nothing changed, so nothing is written
}

bool Panels::ShowTrImageTitle() {
  const std::optional<LoadedImage> image = loadedImage ? loadedImage(trDrive) : std::nullopt;
  const std::string title =
      image ? TrImageTitle(cp437::FromUtf8(std::filesystem::path(image->hostPath).filename().string()), image->format,
                           static_cast<std::size_t>(InnerWidth(trPanelId)))
            : std::string();
  console_.SetWindowTitle(screen_.trPanelWindow, title, console::titleBottomCentre);  // empty: none
  return image && image->foreign;
}

void Panels::AnnounceLoadedImage() {
  if (!loadedImage || !loadedImage(trDrive)) return;
  // A disk error has had its own prompt already; these two reasons have had none.
  if (lastTrOpenError_ == trdisk::errNotTrdos || lastTrOpenError_ == trdisk::errNoVolume)
    messages_.ShowVolError(lastTrOpenError_);
}

void Panels::DrawTrLine(std::size_t index) {
  console_.MoveCursor(1, console_.CurrentRow());
  console_.ClearToLineEnd();
  if (index >= trPanel.Count()) return;
  PutRaw(trPanelId, 1, TrLineText(trPanel.At(index).head), trPanel.Marked(index));
}

void Panels::ShowTrStatus() {
  trdisk::DiskInfo info;
  if (lastTrOpenError_ == trdisk::errOk) vol_.GetDiskInfo(info);  // else zeros, as for no catalogue
  console_.WriteText(TrStatusText(info.freeSectors, info.deletedCount));
}

}  // namespace tol::tolvar
