#include "tolvar/program.h"

#include <unistd.h>

#include <algorithm>

#include "platform/cli/standard_options.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_frame.h"
#include "platform/floppy/disk.h"
#include "platform/trdos/trdos_format.h"
#include "platform/pc/pc.h"
#include "tolvar/commands.h"
#include "tolvar/file_messages.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"
#include "tolvar/view_command.h"
#include "trdisk/errorreport/error_report.h"
#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::tolvar {
namespace {

constexpr std::uint8_t kExitTextColour = 7;
constexpr std::uint8_t kExitBackColour = 0;

// The DOS shell tells the user to type EXIT; bash, the usual shell here, takes the word
// as a function it imports from its environment (a lower-case exit works as ever).
constexpr char kBashExitFunction[] = "BASH_FUNC_EXIT%%=() { exit \"$@\"; }";

dos::EnvironmentBlock WithExitCommand(dos::EnvironmentBlock environment) {
  std::vector<std::string> strings = environment.Strings();
  const std::string_view name = std::string_view(kBashExitFunction).substr(0, std::string_view(kBashExitFunction).find('='));
  if (environment.GetEnvironmentValue(name)) return environment;  // the user's own
  strings.push_back(kBashExitFunction);
  return dos::EnvironmentBlock(std::move(strings));
}

// Track 0 has sectors, and not one of them is a TR-DOS sector (256 bytes, numbered 1 to
// 16): a disk of another system. An unformatted or damaged track 0 is not such a disk;
// reading it shows the disk error.
bool HoldsNoTrdosSector(const floppy::Disk& disk) {
  const floppy::Track* track = disk.track(0, 0);
  if (track == nullptr || track->sectors.empty()) return false;
  return std::none_of(track->sectors.begin(), track->sectors.end(), [](const floppy::Sector& s) {
    return floppy::SectorBytes(s.id.n) == trdos::kSectorBytes && s.id.r >= 1 &&
           s.id.r <= trdos::kSectorsPerTrack;
  });
}

}  // namespace

// Constructor and destructor are defaulted here because the header only forward-declares the
// modules, and a unique_ptr needs the complete type to destroy its object. Members die in reverse
// order of declaration, so the commands go before the panels, and those before TrVol, DOS and the
// console they refer to. Keep that order when adding a member.
TolvarProgram::TolvarProgram() = default;
TolvarProgram::~TolvarProgram() = default;

void TolvarProgram::Start(dos::ProgramFrame& frame, console::Backend& backend, const config::Config& config,
                          dos::EnvironmentBlock environment) {
  frame_ = &frame;
  hostStartDirectory_ = config.startDirectory;

  // Platform services: the PC with its floppy units, DOS, the console.
  pc_ = std::make_unique<pc::Pc>(pc::PcConfigFrom(config));
  // An image or a fault list that cannot be used stops the program before anything is
  // drawn or written.
  if (cli::ReportProblems("tolvar", pc_->warnings())) dos::Exit(dos::kExitFatal);
  // Each key command is one command on the images: stored when it ends (EndCommand).
  pc_->SetCommandOnFirstUse(true);
  frame.AddTerminationProcedure([this] { pc_->Flush(); });
  environment.AddComspecDefault();
  environment = WithExitCommand(std::move(environment));
  dos_ = std::make_unique<dos::Dos>(config, std::move(environment));
  console::ConsoleOptions options;
  options.monochrome = config.mono;
  console_ = std::make_unique<console::Console>(backend, options);
  frame.AddTerminationProcedure([this] { console_->Shutdown(); });
  console_->SetEndOfInputHandler([] { dos::Exit(dos::kExitNormal); });
  // The screen takes the display's size (at least 80 x 24), now and after every change.
  console_->SetScreenSize(ScreenSizeFor(console_->DisplaySize()));
  console_->SetResizeHandler([this](console::ScreenSize display) { FitScreen(display); });

  // Screen module: colour set, empty command table, blank labels.
  screen_ = std::make_unique<Screen>(*console_);

  // Error reporting: the critical-error handler goes in at once.
  errors_ = std::make_unique<trdisk::ErrorReport>(*console_, screen_->colours());
  errors_->InstallCriticalErrorHandler(*dos_);
  messages_ = std::make_unique<FileMessages>(*console_, screen_->colours());

  // Floppy driver, then TrVol (which overwrites five of the driver's parameters).
  fdc_ = std::make_unique<trdisk::FdcDriver>(
      pc_->machine(), [&frame](trdisk::FdcEndProc p) { frame.AddTerminationProcedure(std::move(p)); });
  trdisk::TrVolLinks links;
  links.floppyErrorPrompt = [this](std::uint8_t drive, std::uint16_t sector, std::uint8_t status) {
    return static_cast<std::uint8_t>(errors_->FloppyErrorPrompt(drive, sector, status));
  };
  links.dosVerifyOn = [this] { return dos_->DosVerifyOn(); };
  links.addTerminationProcedure = [&frame](std::function<void()> p) { frame.AddTerminationProcedure(std::move(p)); };
  links.fatal = [](const char* message) { dos::Fatal(message); };
  vol_ = std::make_unique<trdisk::TrVol>(pc_->machine(), *fdc_, links);

  // Panel module: drive kinds from the BIOS, after TrVol cleared its drive table.
  panels_ = std::make_unique<Panels>(*console_, *screen_, *dos_, *vol_, *messages_);
  machine::Machine& machine = pc_->machine();
  auto biosDriveType = [&machine](std::uint8_t d) { return machine.BiosDriveType(d); };
  panels_->InitPanels(machine.FloppyDriveCount(), biosDriveType);
  panels_->insertImage = [this](std::uint8_t unit, const std::string& path) { return pc_->InsertImage(unit, path); };
  panels_->loadedImage = [this](std::uint8_t unit) -> std::optional<Panels::LoadedImage> {
    floppy::ImageFile* image = pc_->image(unit);
    if (!image) return std::nullopt;
    return Panels::LoadedImage{image->path(), image->formatName(), HoldsNoTrdosSector(image->disk())};
  };

  const CommandContext context{*console_, *screen_, *dos_, *vol_, *messages_, *panels_};
  copy_ = std::make_unique<CopyCommands>(context);
  frame.AddTerminationProcedure([this] { copy_->AtProgramEnd(); });
  files_ = std::make_unique<FileCommands>(context);
  drives_ = std::make_unique<DriveCommands>(context, biosDriveType);
  view_ = std::make_unique<ViewCommand>(context);
}

void TolvarProgram::FitScreen(console::ScreenSize display) {
  const console::ScreenSize size = ScreenSizeFor(display);
  if (size == console_->Size()) return;
  console_->SetScreenSize(size);
  if (!screen_) return;
  const console::WindowHandle before = console_->CurrentWindow();
  screen_->SetLayout(size);
  if (screen_->keyBarWindow != console::noWindow) panels_->Redraw();
  if (screen_->afterLayout) screen_->afterLayout();
  console_->SelectWindow(before);
}

void TolvarProgram::BindCommands() {
  Screen& s = *screen_;
  Panels& p = *panels_;
  s.BindKey(2, "ChDrv ", [this] { drives_->ChangeDrive(); });
  s.BindKey(3, "DOS   ", [this] { drives_->DosShell(); });
  s.BindKey(4, "Reread", [&p] { p.RefreshPanel(); });
  s.BindKey(5, "Copy  ", [this] { copy_->CopyCommand(); });
  s.BindKey(6, "Rename", [this] { files_->RenameCommand(); });
  s.BindKey(7, "Squeez", [this] { files_->SqueezeCommand(); });
  s.BindKey(8, "Delete", [this] { files_->DeleteCommand(); });
  s.BindKey(9, "View  ", [this] { view_->ViewFile(); });
  s.commandTable[cmdTab] = [&p] { p.SwitchPanels(); };
  s.commandTable[cmdUp] = [&p] { p.MoveUp(1); };
  s.commandTable[cmdDown] = [&p] { p.MoveDown(1); };
  s.commandTable[cmdPgUp] = [&p] { p.MoveUp(p.PageStep()); };
  s.commandTable[cmdPgDn] = [&p] { p.MoveDown(p.PageStep()); };
  s.commandTable[cmdHome] = [&p] { p.CursorHome(); };
  s.commandTable[cmdEnd] = [&p] { p.CursorEnd(); };
  s.commandTable[cmdEnter] = [&p] { p.EnterEntry(); };
  s.commandTable[cmdIns] = [&p] { p.ToggleMark(); };
}

void TolvarProgram::MainBody() {
  startDirectory_ = dos_->GetCurrentDirectory();
  console_->RaiseWindow(console::screenWindow);
  console_->WriteText(kBanner);
  console_->NewLine();
  frame_->AddTerminationProcedure([this] { RestoreOnExit(); });
  console_->Delay(kBannerDelayMs);
  dos_->SetStopOnError(false);

  Screen& s = *screen_;
  s.BindKey(1, "Help  ", [&s] { s.ShowHelp(); });
  s.BindKey(10, "Quit  ", [&s] { s.RequestQuit(); });
  s.commandTable[cmdEscape] = [&s] { s.RequestQuit(); };
  s.OpenFixedWindows();

  BindCommands();
  Panels& p = *panels_;
  p.activePanel = pcPanelId;
  p.ActivatePanel();
  p.RefreshPanel();
  p.SwitchPanels();
  p.RefreshPanel();
  s.DrawKeyBar();
  p.AnnounceLoadedImage();
  EndCommand();

  while (!s.quitRequested) {
    s.DispatchCommand();
    EndCommand();
    if (console_->InputEnded()) break;  // no person left to type a key
  }
}

void TolvarProgram::EndCommand() {
  std::string error;
  if (!pc_->CommitCommands(error)) messages_->ShowMessage(error);
}

void TolvarProgram::RestoreOnExit() {
  // The method is public and also runs as a termination procedure, so it does nothing when Start
  // has not got as far as the console and DOS.
  if (!console_ || !dos_) return;
  console_->RaiseWindow(console::screenWindow);
  console_->SetTextColour(kExitTextColour);
  console_->SetBackColour(kExitBackColour);
  console_->ShowCursor();
  dos_->SetStopOnError(false);
  if (!startDirectory_.empty()) dos_->ChangeDirectory(startDirectory_);
  // Drops whatever error the directory change may have left behind.
  dos_->ClearError();
  // The process's own working directory, whatever the DOS layer did with it.
  if (!hostStartDirectory_.empty() && chdir(hostStartDirectory_.c_str()) != 0) {
    // Nothing more to do: a start directory that vanished cannot be restored.
  }
}

}  // namespace tol::tolvar
