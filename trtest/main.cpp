// trtest: the TR-DOS disk library's test tool on drive A:.
//   trtest [image.trd]   (the image goes into A:, else TOLVAR_A and friends)
#include <memory>

#include "platform/dos/program_frame.h"
#include "trdisk/diskprogram/disk_program.h"
#include "trtest/test_tool.h"

int main(int argc, char** argv) {
  using namespace tol;
  dos::ProgramFrame frame(argc, argv);
  // Everything the termination procedures use lives until main returns.
  programs::DiskProgram program;
  std::unique_ptr<trtest::TestTool> tool;
  return dos::RunProgram(frame, [&] {
    program.Start(frame, frame.Words(), "trtest", programs::MissingImage::refused);
    tool = std::make_unique<trtest::TestTool>(*program.console, program.pc->machine(), *program.vol);
    tool->Run();
  });
}
