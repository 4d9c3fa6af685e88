// The TR-DOS side of the panels: the image title, the drive kinds, the start-up.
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
    : pcListing_(dos),
      trListing_(vol, trDrive, [this] { return ShowTrImageTitle(); }),
      console_(console),
      screen_(screen),
      dos_(dos),
      vol_(vol),
      messages_(messages) {}

void Panels::InitPanels(std::uint8_t count, const std::function<std::uint8_t(std::uint8_t)>& biosDriveType) {
  constexpr std::uint8_t kBios360 = 1;
  constexpr std::uint8_t kBios12M = 2;
  pcPanel.Clear();
  trPanel.Clear();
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
  const std::uint8_t error = trListing_.LastOpenError();
  if (error == trdisk::errNotTrdos || error == trdisk::errNoVolume) messages_.ShowVolError(error);
}

}  // namespace tol::tolvar
