// F6 rename and F8 delete on either side, F7 squeeze of the TR-DOS disk.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "tolvar/commands.h"
#include "tolvar/dos_names.h"
#include "tolvar/file_messages.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::tolvar {
namespace {

constexpr std::uint16_t kDialogY1 = 10;
constexpr std::uint16_t kTrX1 = 29, kTrX2 = 64;
constexpr std::uint16_t kPcX1 = 4, kPcX2 = 75;
constexpr std::uint16_t kRenameTrY2 = 14, kRenamePcY2 = 15, kDeleteY2 = 15;
constexpr std::uint16_t kQuestionX1 = 20, kQuestionY1 = 8, kQuestionX2 = 60, kQuestionY2 = 14;
constexpr std::uint16_t kProgressX1 = 20, kProgressY1 = 10, kProgressX2 = 60, kProgressY2 = 14;
constexpr int kTrD = kTrX2 - kTrX1;  // 35
constexpr int kPcD = kPcX2 - kPcX1;  // 71

int Centre(int d, std::size_t length) { return (d - static_cast<int>(length)) / 2; }

console::WindowSpec QuestionSpec(const Screen& screen) {
  const trdisk::ColourSet& c = screen.colours();
  console::WindowSpec s = DialogSpec(screen, kQuestionX1, kQuestionY1, kQuestionX2, kQuestionY2);
  s.foreground = c.messageFore;
  s.background = c.messageBack;
  s.frameForeground = c.messageFore;
  s.frameBackground = c.messageBack;
  return s;
}

}  // namespace

bool FileCommands::AskYes() {
  c_.screen.DropWaitingKeys();
  const std::uint8_t key = c_.console.ReadKey();
  if (key == console::keyExtended) {
    c_.console.ReadKey();
    return false;
  }
  return key == console::keyEnter || key == 'y' || key == 'Y';
}

void FileCommands::RenameCommand() {
  Panels& p = c_.panels;
  if (p.Active().Count() == 0) return;
  if (p.activePanel == trPanelId) {
    RenameTr();
  } else {
    RenamePc();
  }
}

void FileCommands::DeleteCommand() {
  Panels& p = c_.panels;
  if (p.Active().Count() == 0) return;
  if (p.Active().MarkedCount() > 0) {
    DeleteMarked();
    return;
  }
  if (p.activePanel == trPanelId) {
    DeleteTr();
  } else {
    DeletePc();
  }
}

void FileCommands::RenameTr() {
  Panels& p = c_.panels;
  const auto& colours = c_.screen.colours();
  const trdisk::EntryHead head = p.CurrentTrHead();
  const trdisk::TrName oldName = head.name;
  const std::string shortName = ShortTrName(oldName);

  const console::WindowHandle dialog = c_.console.OpenWindow(DialogSpec(c_.screen, kTrX1, kDialogY1, kTrX2, kRenameTrY2));
  c_.console.MoveCursor(1, 1);
  c_.console.WriteText("Rename TR-DOS \"");
  c_.screen.WriteGlyphs(shortName + "<" + static_cast<char>(head.type) + ">", colours.dialogFore, colours.dialogBack);
  c_.console.WriteText("\" to:");
  std::array<char, kTrNameCapacity> field{};
  std::memcpy(field.data(), shortName.data(), std::min(shortName.size(), field.size()));
  const std::size_t len = c_.screen.EditLine(3, (kTrD - static_cast<int>(kTrNameCapacity)) / 2, field, colours.labelBack);
  if (len == 0) {
    c_.console.CloseWindow(dialog);
    return;
  }
  const trdisk::TrName newName = trdisk::PadName(std::string_view(field.data(), len));
  c_.vol.Open(p.trDrive);
  if (!c_.messages.ShowVolError(c_.vol.VolError)) {
    c_.console.CloseWindow(dialog);
    return;
  }
  if (c_.vol.FindFile(newName, head.type) != trdisk::kNoIndex) {
    if (c_.messages.AskOverwrite(std::string(newName.begin(), newName.end()))) {
      c_.vol.DeleteFile(newName, head.type);
    } else {
      c_.vol.Close(false);
      c_.console.CloseWindow(dialog);
      return;
    }
  }
  c_.vol.RenameFile(oldName, newName, head.type);
  // A rename onto the file's own name finds nothing left to rename: nothing
  // changes, and that is no failure to report.
  EndTrChange(dialog, newName == oldName);
}

// A TR-DOS rename or delete ends here: the catalogue goes back to the disk only when
// the change succeeded; a failure drops the image so the next Open reads the disk again,
// and its reason is shown.
void FileCommands::EndTrChange(console::WindowHandle dialog, bool quiet) {
  const bool changed = c_.vol.VolError == trdisk::errOk;
  c_.vol.Close(changed);
  if (!quiet) c_.messages.ShowVolError(c_.vol.VolError);
  c_.console.CloseWindow(dialog);
  if (changed) c_.panels.RefreshPanel();
}

// The PC-side dialog: its title on row 1 and the file's path on row 2, both centred.
console::WindowHandle FileCommands::OpenPcDialog(std::string_view title, const std::string& path,
                                                 int y2) {
  const console::WindowHandle dialog =
      c_.console.OpenWindow(DialogSpec(c_.screen, kPcX1, kDialogY1, kPcX2, y2));
  c_.console.MoveCursor(Centre(kPcD, title.size()), 1);
  c_.console.WriteText(title);
  c_.console.MoveCursor(Centre(kPcD, path.size()), 2);
  c_.console.WriteText(path);
  return dialog;
}

void FileCommands::RenamePc() {
  Panels& p = c_.panels;
  const auto& colours = c_.screen.colours();
  const PcPanelEntry e = p.pcPanel.Current();
  if (e.IsDirectory()) return;
  const std::string path = JoinDosPath(c_.dos.GetCurrentDirectory(), e.name);

  const console::WindowHandle dialog = OpenPcDialog("Rename PC-DOS", path, kRenamePcY2);
  c_.console.MoveCursor(Centre(kPcD, 2), 3);
  c_.console.WriteText("to");
  std::array<char, kPcPathCapacity> field{};
  std::memcpy(field.data(), path.data(), std::min(path.size(), field.size()));
  const std::size_t len = c_.screen.EditLine(4, Centre(kPcD, kPcPathCapacity), field, colours.labelBack, true);
  if (len == 0) {
    c_.console.CloseWindow(dialog);
    return;
  }
  const std::string newPath(field.data(), len);

  if (!p.StillListed(e)) {
    c_.console.CloseWindow(dialog);
    return;
  }
  dos::SearchRecord rec;
  c_.dos.ClearError();
  const bool exists = c_.dos.FindFirst(newPath, 0, rec);
  std::uint8_t error = exists ? 0 : c_.dos.LastError();
  if (error == dos::dosErrFileNotFound || error == dos::dosErrNoMoreFiles) error = 0;
  if (!c_.messages.ShowFileError(error)) {
    c_.console.CloseWindow(dialog);
    return;
  }
  if (exists) {
    if (!c_.messages.AskOverwrite(newPath) || !p.StillListedAt(newPath)) {
      c_.console.CloseWindow(dialog);
      return;
    }
    // A confirmed overwrite removes the other file first, so that the rename can
    // take its name. The file under the cursor bar itself (the same name in another
    // case, or the same file by another path) is never removed.
    const auto oldHost = c_.dos.HostPathOf(path);
    const auto newHost = c_.dos.HostPathOf(newPath);
    std::error_code ec;
    const bool same = SameDosPath(path, newPath) ||
                      (oldHost && newHost &&
                       (*oldHost == *newHost || std::filesystem::equivalent(*oldHost, *newHost, ec)));
    // A pattern found some file, but names none: nothing is removed for it.
    const bool pattern = newPath.find_first_of("*?") != std::string::npos;
    if (!same && !pattern) {
      c_.dos.ClearError();
      c_.dos.DeleteFile(newPath);
      if (!c_.messages.ShowFileError(c_.dos.LastError())) {
        c_.console.CloseWindow(dialog);
        return;
      }
    }
  }
  c_.dos.ClearError();
  c_.dos.RenameFile(e.name, newPath);
  if (!c_.messages.ShowFileError(c_.dos.LastError())) {
    c_.console.CloseWindow(dialog);
    return;
  }
  c_.console.CloseWindow(dialog);
  p.RefreshChangedPanel();
}

void FileCommands::DeleteTr() {
  Panels& p = c_.panels;
  const auto& colours = c_.screen.colours();
  const trdisk::EntryHead head = p.CurrentTrHead();
  const std::string shortName = ShortTrName(head.name);

  const console::WindowHandle dialog = c_.console.OpenWindow(DialogSpec(c_.screen, kTrX1, kDialogY1, kTrX2, kDeleteY2));
  c_.console.MoveCursor(10, 1);
  c_.console.WriteText("Delete TR-DOS");
  c_.console.MoveCursor(Centre(kTrD, shortName.size() + 3), 2);
  c_.screen.WriteGlyphs(shortName + "<" + static_cast<char>(head.type) + ">", colours.dialogFore, colours.dialogBack);
  c_.console.MoveCursor(10, 4);
  c_.console.WriteText("Are you sure ?");
  if (!AskYes()) {
    c_.console.CloseWindow(dialog);
    return;
  }
  c_.vol.Open(p.trDrive);
  if (!c_.messages.ShowVolError(c_.vol.VolError)) {
    c_.console.CloseWindow(dialog);
    return;
  }
  c_.vol.DeleteFile(head.name, head.type);
  EndTrChange(dialog, false);
}

void FileCommands::DeletePc() {
  Panels& p = c_.panels;
  const PcPanelEntry e = p.pcPanel.Current();
  if (e.IsDirectory()) return;
  const std::string path = JoinDosPath(c_.dos.GetCurrentDirectory(), e.name);

  const console::WindowHandle dialog = OpenPcDialog("Delete PC-DOS", path, kDeleteY2);
  c_.console.MoveCursor(Centre(kPcD, 14), 4);
  c_.console.WriteText("Are you sure ?");
  if (!AskYes()) {
    c_.console.CloseWindow(dialog);
    return;
  }
  if (!p.StillListed(e)) {
    c_.console.CloseWindow(dialog);
    return;
  }
  c_.dos.ClearError();
  c_.dos.DeleteFile(e.name);
  if (!c_.messages.ShowFileError(c_.dos.LastError())) {
    c_.console.CloseWindow(dialog);
    return;
  }
  c_.console.CloseWindow(dialog);
  p.RefreshChangedPanel();
}

void FileCommands::SqueezeCommand() {
  Panels& p = c_.panels;
  const console::WindowHandle question = c_.console.OpenWindow(QuestionSpec(c_.screen));
  c_.console.MoveCursor(10, 1);
  c_.console.WriteText(" SQUEEZE TR-DOS disk");
  c_.console.NewLine();
  c_.console.MoveCursor(12, 3);
  c_.console.WriteText(" Are you sure ? ");
  c_.screen.DropWaitingKeys();
  const std::uint8_t key = c_.console.ReadKey();
  c_.console.CloseWindow(question);
  if (key == console::keyExtended) {
    c_.console.ReadKey();
    return;
  }
  if (key != console::keyEnter && key != 'y' && key != 'Y') return;

  const console::WindowHandle progress =
      c_.console.OpenWindow(DialogSpec(c_.screen, kProgressX1, kProgressY1, kProgressX2, kProgressY2));
  c_.console.MoveCursor(8, 2);
  c_.console.WriteText(" Will be patient as while");
  c_.vol.Open(p.trDrive);
  if (!c_.messages.ShowVolError(c_.vol.VolError)) {
    c_.console.CloseWindow(progress);
    return;
  }
  c_.vol.Squeeze();
  const trdisk::VolErrorCode squeezed = c_.vol.VolError;
  // Also after a failure: the image already describes every file moved so far.
  c_.vol.Close(true);
  const bool ok = c_.messages.ShowVolError(squeezed) && c_.messages.ShowVolError(c_.vol.VolError);
  c_.console.CloseWindow(progress);
  if (!ok) return;

  c_.console.SelectWindow(c_.screen.trPanelWindow);
  p.ReadPanel(trPanelId);
  p.DrawPanelRows(trPanelId, kListFirstRow, 0, p.ListRows());
  if (p.activePanel == trPanelId) p.ShowCursorBar();
  p.WriteStatusLine(trPanelId);
}

}  // namespace tol::tolvar
