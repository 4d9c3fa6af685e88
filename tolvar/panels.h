// The two panels over their listings (PC-DOS directory, TR-DOS catalogue): drawing the
// lines and status lines, the cursor bar, scrolling, marks, the active panel, rereading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/window_description.h"
#include "tolvar/panel_format.h"
#include "tolvar/panel_listing.h"

namespace tol::console {
class Console;
}
namespace tol::dos {
class Dos;
}
namespace tol::trdisk {
class TrVol;
}

namespace tol::tolvar {

class Screen;
class FileMessages;

enum PanelId : std::uint8_t { pcPanelId = 0, trPanelId = 1 };

inline constexpr int kListFirstRow = 2;      // window row of list row 1; the rows below: Layout
inline constexpr std::uint8_t kActiveSeparator = 0xCD;
inline constexpr std::uint8_t kInactiveSeparator = 0xC4;

class Panels {
  // First, so that the lines below can name theirs.
  PcListing pcListing_;
  TrListing trListing_;

 public:
  Panels(console::Console& console, Screen& screen, dos::Dos& dos, trdisk::TrVol& vol,
         FileMessages& messages);

  // Start-up of the panel module: both lists empty, drive kinds from the BIOS drive
  // types (360K -> 250 kbit/s, 1.2M -> 300 kbit/s, others none), TR-DOS drive A:.
  void InitPanels(std::uint8_t floppyCount, const std::function<std::uint8_t(std::uint8_t)>& biosDriveType);

  // Puts a host image file into a floppy unit (Enter on an image file in the
  // PC-DOS panel); false when the unit has no drive. Unset: Enter ignores files.
  std::function<bool(std::uint8_t unit, const std::string& hostPath)> insertImage;
  // The image file in a floppy unit: its host path and format name ("TRD", ...);
  // nothing for an empty unit. Unset: the TR-DOS panel names no image.
  struct LoadedImage {
    std::string hostPath;
    std::string format;
    bool foreign = false;  // track 0 holds sectors, none of them of TR-DOS's kind
  };
  std::function<std::optional<LoadedImage>(std::uint8_t unit)> loadedImage;

  std::uint8_t trDrive = 0;
  PanelLines<PcPanelEntry>& pcPanel = pcListing_.lines;
  PanelLines<TrPanelEntry>& trPanel = trListing_.lines;
  PanelId activePanel = pcPanelId;
  std::uint8_t floppyCount = 0;

  PanelListing& Listing(PanelId panel) {
    if (panel == pcPanelId) return pcListing_;
    return trListing_;
  }
  PanelState& State(PanelId panel) { return Listing(panel).Lines(); }
  PanelState& Active() { return State(activePanel); }
  // Entry head of the TR-DOS file under the cursor bar (the list must not be empty).
  const trdisk::EntryHead& CurrentTrHead() const { return trPanel.Current().head; }
  console::WindowHandle WindowOf(PanelId panel) const;
  int InnerWidth(PanelId panel) const;
  // List rows of a panel and the step of PgUp and PgDn (19 and 18 at 80 x 25).
  std::size_t ListRows() const;
  std::size_t PageStep() const;
  // Both panels drawn again after the screen's layout changed: lists, cursor bar, marks,
  // separators, status lines and the TR-DOS image title; the lists are not read again.
  void Redraw();

  // Enter on the PC-DOS panel: into a directory, or an image file into the TR-DOS drive.
  void EnterEntry();
  // After an image was loaded into the TR-DOS drive (at start, by Enter): when the last
  // reread found no TR-DOS disk on it, says so in a message window instead of leaving
  // the panel empty without a word.
  void AnnounceLoadedImage();
  void InsertImageEntry(const PcPanelEntry& e);

  // The shared machinery.
  void ReadPanel(PanelId panel);
  // After a command changed what a panel lists: reads again what changed (see
  // PanelListing::Update).
  void UpdatePanel(PanelId panel);
  void DrawPanelRows(PanelId panel, int firstRow, std::size_t firstIndex, std::size_t n);
  void ShowCursorBar();
  void HideCursorBar();
  void RefreshPanel();
  // The same after a command changed what the active panel lists.
  void RefreshChangedPanel();
  void ActivatePanel();
  void DeactivatePanel();
  void SwitchPanels();
  void MoveUp(std::size_t n);
  void MoveDown(std::size_t n);
  void CursorHome() { MoveUp(Active().current); }
  void CursorEnd();
  // Ins: marks or unmarks the file under the cursor bar (not a directory) and moves down.
  void ToggleMark();
  // Rewrites the status line of a panel whose window is current (row 22).
  void WriteStatusLine(PanelId panel);

  // Before a command acts on a PC file the user saw: the entry's name still names the
  // host file it was listed for. When not (the directory changed and the 8.3 aliases
  // moved, or the file is gone), "File not found" is shown, the PC-DOS panel is reread
  // under the open dialog, and the answer is false.
  bool StillListed(const PcPanelEntry& e);
  // The same for a typed path, when it names a file of the listed directory; true for
  // any other path.
  bool StillListedAt(std::string_view dosPath);

 private:
  void PaintBar(std::uint8_t attribute);
  void WriteSeparator(std::uint8_t ch);
  void ScrollList(int lines);
  void DrawLine(PanelId panel, std::size_t index);  // at the cursor's row
  void PutRaw(PanelId panel, int column, const std::string& text, bool marked = false);
  // The status line while files are marked: how many, and their size.
  std::string MarkedStatusText(PanelId panel);
  void RereadPcInPlace();
  void ShowPcNameLine(bool barOnPanel = true);

  console::Console& console_;
  Screen& screen_;
  dos::Dos& dos_;
  trdisk::TrVol& vol_;
  FileMessages& messages_;
  // The TR-DOS panel's bottom border: the image in trDrive and its format. True when
  // that image is foreign (see LoadedImage).
  bool ShowTrImageTitle();

  bool pcLineShowsHostName_ = false;  // the PC-DOS status line holds a host name, not the path
};

}  // namespace tol::tolvar
