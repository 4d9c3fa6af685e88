// F5 and F8 on the files marked with Ins: one question for the whole set, then each
// file as the single command would do it, without its name dialog.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "tolvar/commands.h"
#include "tolvar/dos_names.h"
#include "tolvar/file_messages.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"
#include "tolvar/tape_commands.h"
#include "tolvar/tr_session.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::tolvar {

bool AskAboutSet(CommandContext& c, const std::string& question) {
  constexpr std::uint16_t kX1 = 20, kX2 = 59, kY1 = 10, kY2 = 14;
  constexpr int kWidth = kX2 - kX1 - 1;
  const console::WindowHandle w = c.console.OpenWindow(DialogSpec(c.screen, kX1, kY1, kX2, kY2));
  c.console.MoveCursor(std::max(1, (kWidth - static_cast<int>(question.size())) / 2 + 1), 2);
  c.console.WriteText(question);
  c.screen.DropWaitingKeys();
  const std::uint8_t key = c.console.ReadKey();
  if (key == console::keyExtended) c.console.ReadKey();
  c.console.CloseWindow(w);
  return key == console::keyEnter || key == 'y' || key == 'Y';
}

namespace {

std::string FilesWord(std::size_t n) { return std::to_string(n) + (n == 1 ? " marked file" : " marked files"); }

}  // namespace

bool CopyCommands::ShowFileError(std::uint8_t code) {
  if (code == 0) return true;
  ShowMessage(FileErrorText(code));
  return false;
}

bool CopyCommands::ShowVolError(std::uint8_t code) {
  if (code == trdisk::errOk) return true;
  ShowMessage(VolErrorText(code));
  return false;
}

void CopyCommands::ShowMessage(std::string_view text) {
  c_.messages.ShowMessage(setFile_.empty() ? std::string(text) : std::string(text) + ": " + setFile_);
}

bool CopyCommands::MayReplace(std::string_view name, Replace& replace) {
  if (replace == Replace::all) return true;
  switch (c_.messages.AskOverwriteInSet(name)) {
    case FileMessages::Overwrite::all: replace = Replace::all; return true;
    case FileMessages::Overwrite::yes: return true;
    case FileMessages::Overwrite::no: return false;
  }
  return false;
}

void CopyCommands::CopyMarked() {
  Panels& p = c_.panels;
  const PanelId from = p.activePanel;
  const std::vector<std::size_t> lines = p.Active().MarkedLines();
  if (!AskAboutSet(c_, "Copy " + FilesWord(lines.size()) + (from == trPanelId ? " to PC-DOS ?" : " to TR-DOS ?")))
    return;
  Replace replace = Replace::ask;
  for (std::size_t line : lines) {
    setFile_ = from == trPanelId ? ShortTrName(p.trPanel.At(line).head.name) + "." +
                                       static_cast<char>(p.trPanel.At(line).head.type)
                                 : p.pcPanel.At(line).name;
    const bool goOn = from == trPanelId ? CopyMarkedToPc(line, replace) : CopyMarkedToTr(line, replace);
    setFile_.clear();
    if (!goOn) break;
  }
  // Both panels are read again: the copies on the other side, the marks cleared here.
  const PanelId to = from == trPanelId ? pcPanelId : trPanelId;
  c_.console.SelectWindow(to == pcPanelId ? c_.screen.pcPanelWindow : c_.screen.trPanelWindow);
  p.UpdatePanel(to);
  p.DrawPanelRows(to, kListFirstRow, 0, p.ListRows());
  p.WriteStatusLine(to);
  p.RefreshChangedPanel();
}

bool CopyCommands::CopyMarkedToPc(std::size_t line, Replace& replace) {
  Panels& p = c_.panels;
  const std::uint16_t i = p.trPanel.At(line).index;
  const trdisk::EntryHead head = p.trPanel.At(line).head;
  const std::string path = JoinDosPath(c_.dos.GetCurrentDirectory(), OfferedArchiveName(head.name, head.type));
  std::uint8_t error = 0;
  const bool exists = PcFileExists(path, error);
  if (!ShowFileError(error)) return false;
  if (exists && !MayReplace(path, replace)) return true;  // this one is left as it is
  if (exists && !p.StillListedAt(path)) return false;
  c_.dos.ClearError();
  const int file = c_.dos.CreateFile(path);
  if (!ShowFileError(c_.dos.LastError())) return false;
  writing_ = Archive{file, path};
  TrSession disk(c_.vol, p.trDrive);
  if (!disk.Opened()) {
    ShowVolError(c_.vol.VolError);
    EraseArchive();
    return false;
  }
  return WriteArchive(disk, i, head);
}

bool CopyCommands::CopyMarkedToTr(std::size_t line, Replace& replace) {
  Panels& p = c_.panels;
  const PcPanelEntry e = p.pcPanel.At(line);
  if (e.IsDirectory()) return true;
  if (!p.StillListed(e)) return false;
  if (IsTapeName(e.name)) return CopyTapeToTr(e.name, false);  // the set's question was the tape's
  c_.dos.ClearError();
  const int file = c_.dos.OpenFile(e.name, dos::AccessMode::read);
  if (!ShowFileError(c_.dos.LastError())) return false;
  auto closeFile = [&] {
    c_.dos.CloseFile(file);
    c_.dos.ClearError();
  };
  const std::optional<trdisk::ArchiveHeader> header = ReadHeaderOf(file, e.name);
  if (!header) {  // said so in a window; the other files still go
    closeFile();
    return true;
  }
  const trdisk::TrName name = trdisk::PadName(OfferedTrName(header->name));
  const auto mayReplace = [&](std::string_view trName) { return MayReplace(trName, replace); };
  return WriteTrFile(file, *header, name, mayReplace) != Outcome::failed;  // one left as it was: the set goes on
}

void FileCommands::DeleteMarked() {
  Panels& p = c_.panels;
  const std::vector<std::size_t> lines = p.Active().MarkedLines();
  const bool tr = p.activePanel == trPanelId;
  if (!AskAboutSet(c_, "Delete " + FilesWord(lines.size()) + (tr ? " on TR-DOS ?" : " on PC-DOS ?"))) return;
  if (tr) {
    TrSession disk(c_.vol, p.trDrive);
    if (!c_.messages.ShowVolError(c_.vol.VolError)) return;
    for (std::size_t line : lines) {
      const trdisk::EntryHead& head = p.trPanel.At(line).head;
      c_.vol.DeleteFile(head.name, head.type);
      if (!c_.messages.ShowVolError(c_.vol.VolError)) return;  // the catalogue stays as it was
    }
    if (!disk.WriteBack()) c_.messages.ShowVolError(c_.vol.VolError);
  } else {
    for (std::size_t line : lines) {
      const PcPanelEntry e = p.pcPanel.At(line);
      if (e.IsDirectory() || !p.StillListed(e)) break;
      c_.dos.ClearError();
      c_.dos.DeleteFile(e.name);
      if (!c_.messages.ShowFileError(c_.dos.LastError())) break;
    }
  }
  p.RefreshChangedPanel();
}

}  // namespace tol::tolvar
