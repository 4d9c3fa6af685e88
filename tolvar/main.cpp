// tolvar [IMAGE ...]: the two-panel file manager for TR-DOS disks. Each image goes into
// floppy unit A:, B:, ... in order; the TOLVAR_* environment variables configure the rest.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/console/backend.h"
#include "platform/console/select_backend.h"
#include "platform/dos/environment.h"
#include "platform/dos/program_frame.h"
#include "tolvar/program.h"

namespace {

constexpr char kUsage[] =
    "usage: tolvar [IMAGE ...]\n"
    "  Puts each .trd image into floppy unit A:, B:, C:, D: in order and starts the\n"
    "  file manager. TOLVAR_A=image.trd (and TOLVAR_A_TYPE, TOLVAR_C=/dir, ...) set the\n"
    "  same from the environment.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> images;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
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
    if (!problems.empty()) {
      std::string text;
      for (const auto& p : problems) text += "tolvar: " + p + "\n";
      tol::dos::Fatal(text);
    }
    backend = tol::console::SelectBackend(tol::console::ConsoleKind::fullScreen);
    program.Start(frame, *backend, config, tol::dos::EnvironmentBlock::FromHost());
    program.MainBody();
  });
}
