// tolvar [IMAGE ...]: the two-panel file manager for TR-DOS disks. Each image goes into
// floppy unit A:, B:, ... in order; the TOLVAR_* environment variables configure the rest.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cli/standard_options.h"
#include "platform/config/config.h"
#include "platform/console/backend.h"
#include "platform/console/select_backend.h"
#include "platform/dos/environment.h"
#include "platform/dos/program_frame.h"
#include "tolvar/program.h"

namespace {

constexpr char kUsage[] =
    "usage: tolvar [--] [IMAGE ...]\n"
    "       tolvar --help | --version\n"
    "Two-panel file manager: a PC-DOS directory on the left, a TR-DOS disk on the\n"
    "right. Each IMAGE (.trd, .scl, .fdi, .udi or .td0) goes into floppy unit A:,\n"
    "B:, C:, D: in order; \"--\" ends the options, for images whose names start\n"
    "with \"-\". Needs a full-screen terminal of at least 80 x 24 cells; a larger\n"
    "one gets larger panels.\n"
    "\n"
    "Keys: F1 help, F2 drive, F3 DOS shell, F4 reread, F5 copy, F6 rename,\n"
    "F7 squeeze, F8 delete, F9 view, Ins mark, F10 or Esc quit, Tab other panel,\n"
    "Enter directory, or disk image (into the TR-DOS panel's drive).\n"
    "Environment: TOLVAR_A..TOLVAR_D image files, TOLVAR_A_TYPE.. drive types,\n"
    "TOLVAR_C..TOLVAR_Z DOS drive roots, TOLVAR_MONO, TOLVAR_VERIFY;\n"
    "see tolvar-config(7).\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> images;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && tol::cli::AnswerStandardOption(arg == "-h" ? "--help" : arg, "tolvar", kUsage)) return 0;
    images.push_back(arg);
  }
  for (const auto& image : images) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(image, ec);
    if (!std::filesystem::exists(st)) {
      std::fprintf(stderr, "tolvar: no such image file: %s\n", image.c_str());
      return 1;
    }
    if (!std::filesystem::is_regular_file(st)) {  // a directory, FIFO or device
      std::fprintf(stderr, "tolvar: not a disk image file: %s\n", image.c_str());
      return 1;
    }
  }

  // A terminal that cannot move the cursor would get a garbled listing and echoed keys:
  // refuse it before anything of the terminal is touched.
  if (const std::string why = tol::console::FullScreenRefusal(); !why.empty()) {
    std::fprintf(stderr, "tolvar: needs a full-screen terminal, and %s\n", why.c_str());
    return 1;
  }

  tol::dos::ProgramFrame frame;
  frame.SetPrintFatalAfterTermination(true);
  // The back end outlives the program's modules (the console draws through it).
  std::unique_ptr<tol::console::Backend> backend;
  tol::tolvar::TolvarProgram program;
  return tol::dos::RunProgram(frame, [&] {
    std::vector<std::string> problems;
    tol::config::Config config =
        tol::config::ParseConfig(tol::config::HostEnvironment(), tol::config::HostCurrentDirectory(), problems);
    tol::config::ApplyImageArguments(config, images, problems);
    if (tol::cli::ReportProblems("tolvar", problems)) tol::dos::Exit(tol::dos::kExitFatal);
    backend = tol::console::SelectBackend(tol::console::ConsoleKind::fullScreen);
    program.Start(frame, *backend, config, tol::dos::EnvironmentBlock::FromHost());
    program.MainBody();
  });
}
