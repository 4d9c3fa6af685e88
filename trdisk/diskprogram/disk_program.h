// Start-up shared by the two console disk programs (formatter, test tool):
// configuration, the emulated PC with its floppy units, the floppy driver
// first of all modules, console, colour set, error reporting and the volume
// module, each wired into the program's termination chain.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/config.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_frame.h"
#include "platform/pc/pc.h"
#include "trdisk/errorreport/error_report.h"
#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::programs {

// What a program does with an image path that names no file.
enum class MissingImage {
  blankDisk,  // an unformatted disk; formatting it creates the file (the formatter)
  refused,    // "no such image file", and the program ends (a typo must not become a file)
};

struct DiskProgram {
  // images: image paths for A:, B:, ... given on the command line (may be empty).
  // program: the name in messages. missing applies to drive A:, the one these
  // programs work on. A setting that cannot be used ends the program (exit code 1)
  // before any disk is touched.
  void Start(dos::ProgramFrame& frame, const std::vector<std::string>& images, std::string_view program,
             MissingImage missing);
  // Ends one command of the program (a menu command, a format pass): its
  // changes of the images are stored at once (`keep`) or dropped. false
  // when they were not stored; a failure to store is said on the console.
  bool EndCommand(bool keep = true);

  config::Config config;
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<trdisk::FdcDriver> fdc;
  std::unique_ptr<console::Backend> backend;
  std::unique_ptr<console::Console> console;
  std::unique_ptr<trdisk::ErrorReport> report;
  std::unique_ptr<dos::Dos> dos;
  std::unique_ptr<trdisk::TrVol> vol;
};

}  // namespace tol::programs
