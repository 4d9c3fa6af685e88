#include "trdisk/diskprogram/disk_program.h"

#include <filesystem>
#include <iostream>

#include "platform/cli/standard_options.h"
#include "platform/console/select_backend.h"
#include "trdisk/errorreport/colour_set.h"

namespace tol::programs {

void DiskProgram::Start(dos::ProgramFrame& frame, const std::vector<std::string>& images,
                        std::string_view program, MissingImage missing) {
  std::vector<std::string> problems;
  config = config::ParseConfig(config::HostEnvironment(), config::HostCurrentDirectory(), problems);
  if (!images.empty()) config::ApplyImageArguments(config, images, problems);
  if (cli::ReportProblems(program, problems)) dos::Exit(dos::kExitFatal);
  const std::string& image = config.floppies[0].image;
  std::error_code ec;
  if (missing == MissingImage::refused && !image.empty() &&
      !std::filesystem::exists(std::filesystem::symlink_status(image, ec))) {
    std::cerr << program << ": no such image file: " << image << "\n";
    dos::Exit(dos::kExitFatal);
  }
  pc = std::make_unique<pc::Pc>(pc::PcConfigFrom(config));
  if (cli::ReportProblems(program, pc->warnings())) dos::Exit(dos::kExitFatal);
  // A command is stored when the program ends it; one cut off by the end of the program is not.
  pc->SetCommandOnFirstUse(true);
  frame.AddTerminationProcedure([this] { pc->Flush(); });

  // The driver first: it copies the BIOS diskette parameters.
  fdc = std::make_unique<trdisk::FdcDriver>(
      pc->machine(), [&frame](std::function<void()> p) { frame.AddTerminationProcedure(std::move(p)); });

  backend = console::SelectBackend(console::ConsoleKind::consoleLines);
  console = std::make_unique<console::Console>(*backend, console::ConsoleOptions{config.mono});
  frame.AddTerminationProcedure([this] { console->Shutdown(); });
  // A script that stops feeding answers ends the program instead of hanging it.
  console->SetEndOfInputHandler([] { dos::Exit(dos::kExitNormal); });
  const trdisk::ColourSet colours = trdisk::ChooseColours(*console);
  report = std::make_unique<trdisk::ErrorReport>(*console, colours);
  dos = std::make_unique<dos::Dos>(config);
  report->InstallCriticalErrorHandler(*dos);

  trdisk::TrVolLinks links;
  links.floppyErrorPrompt = [this](std::uint8_t d, std::uint16_t s, std::uint8_t st) {
    return static_cast<std::uint8_t>(report->FloppyErrorPrompt(d, s, st));
  };
  links.dosVerifyOn = [this] { return dos->DosVerifyOn(); };
  links.addTerminationProcedure = [&frame](std::function<void()> p) {
    frame.AddTerminationProcedure(std::move(p));
  };
  links.fatal = [](const char* message) { dos::Fatal(message); };
  vol = std::make_unique<trdisk::TrVol>(pc->machine(), *fdc, links);
}

bool DiskProgram::EndCommand(bool keep) {
  if (!keep) {
    pc->DiscardCommands();
    return false;
  }
  std::string error;
  if (pc->CommitCommands(error)) return true;
  console->WriteText(error);
  console->NewLine();
  return false;
}

}  // namespace tol::programs
