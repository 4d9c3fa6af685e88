// The formatter: command line, drive check and the format runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tol::console { class Console; }
namespace tol::machine { class Machine; }
namespace tol::trdisk { class FdcDriver; class TrVol; }

namespace tol::tolfmt {

inline constexpr std::uint8_t kOptionMax = 0;
inline constexpr std::uint8_t kOption40S = 1;
inline constexpr std::uint8_t kOption40D = 2;
inline constexpr std::uint8_t kOption80S = 3;
inline constexpr std::uint8_t kOption80D = 4;

// Exit statuses: the last pass that did not complete says why.
inline constexpr int kExitCompleted = 0;       // every pass completed (also: usage, refused drive)
inline constexpr int kExitStopped = 3;         // Esc stopped a pass
inline constexpr int kExitWriteProtected = 4;  // the disk is write-protected
inline constexpr int kExitFormatError = 5;     // a track took no format, or the system track was not written

// What the disk in a drive holds before a pass wipes it (DiskContents: the
// rest of "The disk in A: "), empty when there is nothing to lose.
using DiskContentsProbe = std::function<std::string(std::uint8_t drive)>;

struct CommandLine {
  bool ok = false;
  std::uint8_t drive = 0;
  std::uint8_t option = kOptionMax;
};

// Splits a command tail into words (blanks are characters up to 20h, and
// commas), upper-cases a to z and checks the drive and option rules.
CommandLine ParseCommandLine(std::string_view tail);

class Formatter {
 public:
  Formatter(console::Console& console, machine::Machine& pc, trdisk::FdcDriver& fdc, trdisk::TrVol& vol,
            DiskContentsProbe contents = {});

  // The whole program after start-up; returns when it should end, with the
  // exit status (kExit...).
  int Run(std::string_view commandTail);
  // Called at the end of each format pass: keep (a whole pass) or drop its
  // changes; returns whether they are stored.
  void SetPassEnd(std::function<bool(bool keep)> passEnd) { passEnd_ = std::move(passEnd); }

 private:
  bool FormatAllTracks();   // false: the program ends (incompatible option)
  void InitialiseVolume();
  bool AskAnother();
  bool EscapePressed();
  void Line(const char* text);  // line end, text, line end
  void Terminate(int status);   // the pass ends without completing

  console::Console& con_;
  machine::Machine& pc_;
  trdisk::FdcDriver& fdc_;
  trdisk::TrVol& vol_;
  DiskContentsProbe contents_;
  std::uint8_t drive_ = 0;
  bool highCapacity_ = false;
  std::uint8_t option_ = kOptionMax;
  bool terminated_ = false;
  std::function<bool(bool)> passEnd_;
  std::uint8_t driveKind_ = 0;
  int status_ = kExitCompleted;
};

}  // namespace tol::tolfmt
