// The PC-DOS side of the panels: the host-name line, Enter, and whether a listed file is still there.
#include <vector>

#include "platform/console/cell.h"
#include "platform/cp437/cp437.h"

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/floppy/formats/image_format.h"
#include "tolvar/commands.h"
#include "tolvar/dos_names.h"
#include "tolvar/file_messages.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"

namespace tol::tolvar {

// An 8.3 alias hides the name the file has on the host: while the cursor bar of the active
// PC-DOS panel is on such an entry, the status line shows that name in place of the path.
// The path is written again only when the line showed a name, so that moving the bar
// over plain names costs nothing.
void Panels::ShowPcNameLine(bool barOnPanel) {
  const bool onAlias = barOnPanel && pcPanel.current < pcPanel.Count() && IsAliased(pcPanel.Current());
  if (!onAlias && !pcLineShowsHostName_) return;
  const auto width = static_cast<std::size_t>(InnerWidth(pcPanelId));
  std::string text = onAlias ? cp437::FromUtf8(pcPanel.Current().host.hostName)
                             : dos_.GetCurrentDirectory();
  text = ShortenPath(text, width);
  text.resize(width, ' ');
  const auto& c = screen_.colours();
  const std::uint8_t attr = console::MakeAttribute(c.panelFore, c.panelBack);
  std::vector<console::Cell> cells(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) cells[i] = {static_cast<std::uint8_t>(text[i]), attr};
  console_.WriteRowCells(screen_.pcPanelWindow, 1, screen_.layout().statusRow, cells.data(), static_cast<int>(cells.size()));
  pcLineShowsHostName_ = onAlias;
}

void Panels::EnterEntry() {
  if (activePanel != pcPanelId || pcPanel.Count() == 0) return;
  const PcPanelEntry& e = pcPanel.Current();
  if (!e.IsDirectory()) {
    InsertImageEntry(e);
    return;
  }
  const std::string name = e.name;
  dos_.ClearError();
  dos_.ChangeDirectory(name);
  if (!messages_.ShowFileError(dos_.LastError())) return;
  RefreshPanel();
}

// Enter on a disk image file: it goes into the TR-DOS panel's drive, which
// then shows its catalogue.
void Panels::InsertImageEntry(const PcPanelEntry& e) {
  if (!insertImage || floppyCount == 0 || !floppy::formats::IsImageName(e.name) || !StillListed(e)) return;
  const std::optional<std::string> host = dos_.HostPathOf(e.name);
  dos_.ClearError();
  if (!host || !insertImage(trDrive, *host)) return;
  SwitchPanels();
  RefreshPanel();
  AnnounceLoadedImage();
}

bool Panels::StillListed(const PcPanelEntry& e) {
  if (dos_.NamesHostFile(e.name, e.host)) return true;
  dos_.ClearError();
  messages_.ShowFileError(dos::dosErrFileNotFound);
  RereadPcInPlace();
  return false;
}

bool Panels::StillListedAt(std::string_view dosPath) {
  const std::string directory = dos_.GetCurrentDirectory();
  for (const auto& line : pcPanel.lines) {
    const PcPanelEntry& e = line.entry;
    if (e.IsDirectory()) continue;
    if (SameDosPath(dosPath, e.name) || SameDosPath(dosPath, JoinDosPath(directory, e.name))) return StillListed(e);
    // A path may name the file by its host name too.
    const std::string host = cp437::FromUtf8(e.host.hostName);
    if (!host.empty() && (SameDosPath(dosPath, host) || SameDosPath(dosPath, JoinDosPath(directory, host))))
      return StillListed(e);
  }
  return true;
}

// Rereads the PC-DOS panel without raising it, so that a dialog stays on top.
void Panels::RereadPcInPlace() {
  console_.SelectWindow(screen_.pcPanelWindow);
  ReadPanel(pcPanelId);
  DrawPanelRows(pcPanelId, kListFirstRow, 0, ListRows());
  WriteStatusLine(pcPanelId);
  if (activePanel == pcPanelId) ShowCursorBar();
}

}  // namespace tol::tolvar
