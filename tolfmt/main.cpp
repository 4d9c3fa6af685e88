// tolfmt: formats a floppy as an empty TR-DOS disk.
//   tolfmt d: [/MAX] [/40S] [/40D] [/80S] [/80D]
// The disk images come from the configuration (TOLVAR_A=path, ...).
#include <memory>

#include "platform/cli/standard_options.h"
#include "platform/dos/program_frame.h"
#include "trdisk/diskprogram/disk_program.h"
#include "platform/floppy/image_file.h"
#include "tolfmt/disk_contents.h"
#include "tolfmt/formatter.h"

namespace {

constexpr char kHelp[] =
    "usage: tolfmt d: [/MAX] [/40S] [/40D] [/80S] [/80D]\n"
    "       tolfmt --help | --version\n"
    "Formats the floppy in drive d: as an empty TR-DOS disk: 40 or 80 cylinders,\n"
    "one (S) or two (D) sides; /MAX (the default) is the most the drive takes.\n"
    "Every track is verified, then it asks for a volume name and offers to format\n"
    "another disk. Exit status: 0 every pass completed, 3 stopped with Esc,\n"
    "4 write-protected, 5 a track or the system track could not be written.\n"
    "\n"
    "The disk is an image file: TOLVAR_A=new.trd tolfmt A: /80D (a missing file is\n"
    "created). TOLVAR_A_TYPE sets the drive type (360K or 1.2M); see\n"
    "tolvar-config(7).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tol;
  if (const auto code = cli::StandardOption(argc, argv, "tolfmt", kHelp)) return *code;
  dos::ProgramFrame frame(argc, argv);
  programs::DiskProgram program;
  std::unique_ptr<tolfmt::Formatter> formatter;
  return dos::RunProgram(frame, [&] {
    program.Start(frame, {}, "tolfmt", programs::MissingImage::blankDisk);
    auto contents = [&program](std::uint8_t drive) {
      floppy::ImageFile* image = program.pc->image(drive);
      return image != nullptr && image->fileExists() ? tolfmt::DiskContents(image->disk()) : std::string();
    };
    formatter = std::make_unique<tolfmt::Formatter>(*program.console, program.pc->machine(), *program.fdc,
                                                    *program.vol, contents);
    formatter->SetPassEnd([&program](bool keep) { return program.EndCommand(keep); });
    if (const int status = formatter->Run(frame.CommandTail()); status != tolfmt::kExitCompleted) dos::Exit(status);
  });
}
