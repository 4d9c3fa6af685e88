// tolfmt: formats a floppy as an empty TR-DOS disk.
//   tolfmt d: [/MAX] [/40S] [/40D] [/80S] [/80D]
// The disk images come from the configuration (TOLVAR_A=path, ...).
#include <memory>

#include "platform/dos/program_frame.h"
#include "trdisk/diskprogram/disk_program.h"
#include "tolfmt/formatter.h"

int main(int argc, char** argv) {
  using namespace tol;
  dos::ProgramFrame frame(argc, argv);
  programs::DiskProgram program;
  std::unique_ptr<tolfmt::Formatter> formatter;
  return dos::RunProgram(frame, [&] {
    program.Start(frame, {}, "tolfmt", programs::MissingImage::blankDisk);
    formatter = std::make_unique<tolfmt::Formatter>(*program.console, program.pc->machine(), *program.fdc,
                                                    *program.vol);
    formatter->Run(frame.CommandTail());
  });
}
