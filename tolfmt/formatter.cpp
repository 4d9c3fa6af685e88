#include "tolfmt/formatter.h"

#include <array>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/cp437/cp437.h"
#include "platform/machine/machine.h"
#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::tolfmt {
namespace {

constexpr std::size_t kMaxWord = 128;
constexpr char kBlankLimit = 0x20;
constexpr std::uint8_t kFortyCylinders = 40;
constexpr std::uint8_t kMaxBiosDrive = 3;
constexpr std::uint8_t kBackspace = 0x08;
constexpr int kProgressColumns = 40;
constexpr std::size_t kVolNameChars = 8;

struct OptionSpec {
  const char* word;
  std::uint8_t cylinders;
  std::uint8_t sides;
  std::uint8_t typeByte;
};
constexpr OptionSpec Option(const char* word, std::uint8_t typeByte) {
  const trdos::DiskType t = trdos::DiskTypeOfByte(typeByte);
  return {word, static_cast<std::uint8_t>(t.geometry.cylinders), static_cast<std::uint8_t>(t.geometry.sides), t.typeByte};
}
// Indexed by the option number; MAX is resolved before use.
constexpr std::array<OptionSpec, 5> kOptions = {{
    {"MAX", 0, 0, 0},
    Option("40S", trdos::kTypeByte40x1),
    Option("40D", trdos::kTypeByte40x2),
    Option("80S", trdos::kTypeByte80x1),
    Option("80D", trdos::kTypeByte80x2),
}};

std::vector<std::string> Words(std::string_view tail) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(word.substr(0, kMaxWord));
    word.clear();
  };
  for (char ch : tail) {
    if (static_cast<unsigned char>(ch) <= static_cast<unsigned char>(kBlankLimit) || ch == ',') {
      flush();
      continue;
    }
    word += cp437::AsciiUpper(ch);
  }
  flush();
  return words;
}

}  // namespace

CommandLine ParseCommandLine(std::string_view tail) {
  CommandLine cl;
  bool haveDrive = false;
  bool haveOption = false;
  for (const std::string& w : Words(tail)) {
    if (w.size() == 2 && w[1] == ':') {
      if (haveDrive || static_cast<unsigned char>(w[0]) < 'A') return {};
      cl.drive = static_cast<std::uint8_t>(static_cast<unsigned char>(w[0]) - 'A');
      haveDrive = true;
    } else if (w[0] == '/') {
      if (haveOption) return {};
      bool known = false;
      for (std::uint8_t o = 0; o < kOptions.size(); ++o) {
        if (w.substr(1) == kOptions[o].word) {
          cl.option = o;
          known = true;
        }
      }
      if (!known) return {};
      haveOption = true;
    } else {
      return {};
    }
  }
  cl.ok = haveDrive;
  return cl;
}

Formatter::Formatter(console::Console& console, machine::Machine& pc, trdisk::FdcDriver& fdc,
                     trdisk::TrVol& vol, DiskContentsProbe contents)
    : con_(console), pc_(pc), fdc_(fdc), vol_(vol), contents_(std::move(contents)) {}

void Formatter::Terminate(int status) {
  terminated_ = true;
  status_ = status;
}

void Formatter::Line(const char* text) {
  con_.NewLine();
  con_.WriteText(std::string_view(text));
  con_.NewLine();
}

int Formatter::Run(std::string_view commandTail) {
  const CommandLine cl = ParseCommandLine(commandTail);
  if (!cl.ok) {
    con_.WriteText("Usage:");
    con_.NewLine();
    con_.WriteText("  tolfmt d: [/MAX] [/40S] [/40D] [/80S] [/80D]");
    con_.NewLine();
    return kExitCompleted;
  }
  drive_ = cl.drive;
  option_ = cl.option;
  const std::uint8_t type = drive_ <= kMaxBiosDrive ? pc_.BiosDriveType(drive_) : 0;
  if (type != machine::kBiosDrive360K && type != machine::kBiosDrive1200K) {
    con_.WriteText("5.25\" floppy drive allowed only");
    con_.NewLine();
    return kExitCompleted;
  }
  highCapacity_ = type == machine::kBiosDrive1200K;
  for (;;) {
    terminated_ = false;
    if (!FormatAllTracks()) return status_;
    if (!terminated_) InitialiseVolume();
    // The pass reaches the image whole when it ends, or not at all.
    if (passEnd_ && !passEnd_(!terminated_) && !terminated_) Terminate(kExitFormatError);
    con_.NewLine();
    con_.WriteText(terminated_ ? "Format terminated" : "Format completed");
    con_.NewLine();
    if (!AskAnother()) return status_;
  }
}

bool Formatter::EscapePressed() {
  while (con_.KeyWaiting()) {
    const std::uint8_t key = con_.ReadKey();
    if (key == 0) {
      con_.ReadKey();  // second half of an extended key
      continue;
    }
    if (key == console::keyEscape) return true;
  }
  return false;
}

bool Formatter::FormatAllTracks() {
  if (option_ == kOptionMax) option_ = highCapacity_ ? kOption80D : kOption40D;
  const OptionSpec& spec = kOptions[option_];
  fdc_.FdcDoubleStep = 0;
  if (highCapacity_) {
    driveKind_ = trdisk::kKindHighCapacity;
    if (spec.cylinders == kFortyCylinders) fdc_.FdcDoubleStep = 1;  // 40-track disk, 80-track drive
  } else {
    driveKind_ = trdisk::kKindDoubleDensity;
    if (spec.cylinders != kFortyCylinders) {
      con_.WriteText("Incompatible drive type and command parameters");
      con_.NewLine();
      return false;
    }
  }
  // Nothing asks before the format, so at least say what it wipes.
  if (const std::string held = contents_ ? contents_(drive_) : std::string(); !held.empty()) {
    con_.WriteText("The disk in " + std::string(1, static_cast<char>('A' + drive_)) + ": " + held);
    con_.NewLine();
  }
  unsigned badTracks = 0;
  int column = 0;
  for (std::uint8_t cyl = 0; cyl < spec.cylinders; ++cyl) {
    for (std::uint8_t head = 0; head < spec.sides; ++head) {
      if (EscapePressed()) {
        Line("Stop");
        Terminate(kExitStopped);
        return true;
      }
      vol_.FormatTrack(drive_, driveKind_, cyl, head);
      if (vol_.VolError != trdisk::errOk) {
        const bool protectedDisk = vol_.VolError == trdisk::errWriteProtect;
        Line(protectedDisk ? "Floppy write protected" : "Error");
        Terminate(protectedDisk ? kExitWriteProtected : kExitFormatError);
        return true;
      }
      con_.WriteChar('F');
      vol_.VerifyTrack(drive_, driveKind_, cyl, head);
      con_.WriteChar(kBackspace);
      if (vol_.VolError != trdisk::errOk) {
        ++badTracks;
        con_.WriteChar('B');
      } else {
        con_.WriteChar('V');
      }
      if (++column == kProgressColumns) {
        con_.NewLine();
        column = 0;
      }
    }
  }
  if (column != 0) con_.NewLine();
  con_.WriteNumber(badTracks, 1);
  con_.WriteText(" bad tracks encountered");
  con_.NewLine();
  return true;
}

void Formatter::InitialiseVolume() {
  con_.WriteText("Enter volume name: ");
  std::array<char, kVolNameChars + 1> name{};
  const std::size_t n = con_.ReadLine(name.data(), kVolNameChars);
  vol_.BuildNewVolume(kOptions[option_].typeByte, std::string_view(name.data(), n));
  vol_.WriteTrack(drive_, driveKind_, 0, 0);
  if (vol_.VolError != trdisk::errOk) Terminate(vol_.VolError == trdisk::errWriteProtect ? kExitWriteProtected : kExitFormatError);
}

bool Formatter::AskAnother() {
  while (con_.KeyWaiting()) con_.ReadKey();
  for (;;) {
    con_.WriteText("Format another (Y/N): ");
    std::array<char, 2> answer{};
    const std::size_t n = con_.ReadLine(answer.data(), 1);
    if (con_.InputEnded() && n == 0) return false;  // nobody left to answer
    const char c = n ? answer[0] : '\0';
    if (c == 'Y' || c == 'y') return true;
    if (c == 'N' || c == 'n') return false;
  }
}

}  // namespace tol::tolfmt
