// The file manager as a whole: its modules built in start-up order (platform services,
// screen, error reporting, floppy driver, TrVol, panel module), the main body with
// its banner, key bindings and main loop, and the exit procedure.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/console/cell.h"
#include "platform/dos/environment.h"

namespace tol::console {
class Backend;
class Console;
}
namespace tol::dos {
class Dos;
class ProgramFrame;
}
namespace tol::pc {
class Pc;
}
namespace tol::trdisk {
class ErrorReport;
class FdcDriver;
class TrVol;
}

namespace tol::tolvar {

class Screen;
class FileMessages;
class Panels;
class CopyCommands;
class FileCommands;
class DriveCommands;
class ViewCommand;

inline constexpr char kBanner[] = " Tolvar V2.0,   ";
inline constexpr unsigned kBannerDelayMs = 700;

// Every module of one program run. Each lives on its own, so a module built before a
// failing start-up step stays alive for the termination procedures that it registered.
// Keep the object alive until dos::RunProgram has returned.
class TolvarProgram {
 public:
  TolvarProgram();
  ~TolvarProgram();
  TolvarProgram(const TolvarProgram&) = delete;
  TolvarProgram& operator=(const TolvarProgram&) = delete;

  // Builds the modules in start-up order. backend: the display and keyboard.
  void Start(dos::ProgramFrame& frame, console::Backend& backend, const config::Config& config,
             dos::EnvironmentBlock environment);
  // The main body: banner, exit procedure, screen set-up, main loop.
  void MainBody();
  // The exit procedure: screenWindow on top in light grey on black, cursor shown,
  // start directory current again.
  void RestoreOnExit();
  // Stores the changes of the key command that ended (the images' locks go
  // while the next key is awaited); says so when they could not be stored.
  void EndCommand();

  // The modules (valid after Start).
  pc::Pc& pc() { return *pc_; }
  dos::Dos& dos() { return *dos_; }
  console::Console& console() { return *console_; }
  Screen& screen() { return *screen_; }
  Panels& panels() { return *panels_; }
  trdisk::TrVol& vol() { return *vol_; }
  const std::string& startDirectory() const { return startDirectory_; }

 private:
  void BindCommands();
  // A display of a new size: the screen, the fixed windows and the panels follow it.
  void FitScreen(console::ScreenSize display);

  dos::ProgramFrame* frame_ = nullptr;
  std::string hostStartDirectory_;
  std::unique_ptr<pc::Pc> pc_;
  std::unique_ptr<dos::Dos> dos_;
  std::unique_ptr<console::Console> console_;
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<trdisk::ErrorReport> errors_;
  std::unique_ptr<FileMessages> messages_;
  std::unique_ptr<trdisk::FdcDriver> fdc_;
  std::unique_ptr<trdisk::TrVol> vol_;
  std::unique_ptr<Panels> panels_;
  std::unique_ptr<CopyCommands> copy_;
  std::unique_ptr<FileCommands> files_;
  std::unique_ptr<DriveCommands> drives_;
  std::unique_ptr<ViewCommand> view_;
  std::string startDirectory_;
};


}  // namespace tol::tolvar
