// F2 drive menus and the F3 DOS shell.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"
#include "tolvar/commands.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"

namespace tol::tolvar {
namespace {

constexpr std::uint16_t kTrMenuX1 = 50, kTrMenuY1 = 10, kTrMenuX2 = 70, kTrMenuBaseY2 = 13;
constexpr std::uint16_t kPcMenuX1 = 10, kPcMenuY1 = 10, kPcMenuX2 = 30, kPcMenuY2 = 13;


const char* DriveTypeText(std::uint8_t type) {
  switch (type) {
    case 1: return "   5.25in. 360K";
    case 2: return "   5.25in. 1.2M";
    case 3: return "   3.5in. 720K";
    case 4: return "   3.5in. 1.44M";
    default: return "Unknown drive";
  }
}

}  // namespace

void DriveCommands::ChangeDrive() {
  if (c_.panels.activePanel == trPanelId) {
    ChangeTrDrive();
  } else {
    ChangePcDrive();
  }
}

void DriveCommands::ChangeTrDrive() {
  Panels& p = c_.panels;
  const auto& colours = c_.screen.colours();
  if (p.floppyCount == 0) return;
  const console::WindowHandle menu = c_.console.OpenWindow(DialogSpec(
      c_.screen, kTrMenuX1, kTrMenuY1, kTrMenuX2, static_cast<std::uint16_t>(kTrMenuBaseY2 + p.floppyCount)));
  c_.console.MoveCursor(1, 1);
  c_.console.WriteText("Choose TR-DOS drive");
  for (std::uint8_t d = 0; d < p.floppyCount; ++d) {
    c_.console.MoveCursor(2, d + 3);
    c_.console.SetTextColour(colours.highlight);
    c_.console.WriteChar(static_cast<std::uint8_t>('A' + d));
    c_.console.SetTextColour(colours.dialogFore);
    c_.console.WriteText(DriveTypeText(biosDriveType_ ? biosDriveType_(d) : 0));
  }
  c_.screen.DropWaitingKeys();
  for (;;) {
    const std::uint8_t key = cp437::AsciiUpper(c_.console.ReadKey());
    if (key >= 'A' && key < 'A' + p.floppyCount) {
      p.trDrive = static_cast<std::uint8_t>(key - 'A');
      p.RefreshPanel();
      break;
    }
    if (key == console::keyEscape) break;
    if (key == console::keyExtended) c_.console.ReadKey();
    if (c_.console.InputEnded()) break;
  }
  c_.console.CloseWindow(menu);
}

void DriveCommands::ChangePcDrive() {
  Panels& p = c_.panels;
  const console::WindowHandle menu =
      c_.console.OpenWindow(DialogSpec(c_.screen, kPcMenuX1, kPcMenuY1, kPcMenuX2, kPcMenuY2));
  c_.console.MoveCursor(1, 1);
  c_.console.WriteText("Choose PC-DOS drive");
  const std::uint8_t last = c_.dos.LastDriveIndex();
  c_.console.MoveCursor(7, 3);
  c_.console.WriteText(std::string("A - ") + static_cast<char>('A' + last));
  c_.screen.DropWaitingKeys();
  for (;;) {
    const std::uint8_t key = cp437::AsciiUpper(c_.console.ReadKey());
    if (key >= 'A' && key <= 'A' + last) {
      c_.dos.SelectDrive(static_cast<std::uint8_t>(key - 'A'));
      p.RefreshPanel();
      break;
    }
    if (key == console::keyEscape) break;
    if (key == console::keyExtended) c_.console.ReadKey();
    if (c_.console.InputEnded()) break;
  }
  c_.console.CloseWindow(menu);
}

void DriveCommands::DosShell() {
  const auto& colours = c_.screen.colours();
  c_.console.RaiseWindow(console::screenWindow);
  c_.console.SetTextColour(colours.numberFore);
  c_.console.SetBackColour(colours.numberBack);
  c_.console.ClearWindow();
  c_.console.WriteText("Type EXIT to return to Tolvar program");
  c_.console.NewLine();
  const std::optional<std::string> comspec = c_.dos.GetEnvironmentValue("COMSPEC", dos::kComspecCapacity);
  if (comspec) {
    c_.dos.SetStopOnError(true);
    const std::string dir = c_.dos.GetCurrentDirectory();
    c_.console.Present();
    c_.console.Suspend();  // the normal screen and the user's terminal for the shell
    // The line above went to the cell screen; on a terminal the shell's screen is the
    // terminal's own, so the line is written there too.
    if (isatty(STDOUT_FILENO)) {
      std::fputs("Type EXIT to return to Tolvar program\r\n", stdout);
      std::fflush(stdout);
    }
    c_.dos.Exec(*comspec, "");
    c_.console.Resume();
    c_.dos.ChangeDirectory(dir);
    c_.dos.SetStopOnError(false);
    c_.dos.ClearError();
  }
  c_.console.ClearWindow();
  c_.console.HideWindow(console::screenWindow);  // the panels and the key bar show again
}

}  // namespace tol::tolvar
