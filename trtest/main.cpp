// trtest: the TR-DOS disk library's test tool on drive A:.
//   trtest [image.trd]   (the image goes into A:, else TOLVAR_A and friends)
#include <memory>
#include <string>
#include <vector>

#include "platform/cli/standard_options.h"
#include "platform/dos/program_frame.h"
#include "trdisk/diskprogram/disk_program.h"
#include "trtest/test_tool.h"

namespace {

constexpr char kHelp[] =
    "usage: trtest [IMAGE]\n"
    "       trtest --help | --version\n"
    "Test tool of the TR-DOS disk library: a numbered menu (delete, rename,\n"
    "squeeze, directory, type a file, dump a sector, format) over the disk in\n"
    "drive A:. IMAGE, a TR-DOS image file, goes into A:; without it TOLVAR_A names\n"
    "the image. See tolvar-config(7) for the environment.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tol;
  if (const auto code = cli::StandardOption(argc, argv, "trtest", kHelp)) return *code;
  dos::ProgramFrame frame(argc, argv);
  // Everything the termination procedures use lives until main returns.
  programs::DiskProgram program;
  std::unique_ptr<trtest::TestTool> tool;
  return dos::RunProgram(frame, [&] {
    // The image is a host file name as the shell passed it, blanks and commas included.
    program.Start(frame, std::vector<std::string>(argv + 1, argv + argc), "trtest", programs::MissingImage::refused);
    tool = std::make_unique<trtest::TestTool>(*program.console, program.pc->machine(), *program.vol);
    tool->SetCommandEnd([&program] { program.EndCommand(); });
    tool->Run();
  });
}
