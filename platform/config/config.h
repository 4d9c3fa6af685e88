// One configuration scheme for every program of the suite: environment variables
// named TOLVAR_..., plus a short command-line form for the floppy images.
//
//   TOLVAR_A .. TOLVAR_D      floppy unit image file (a value naming an existing directory,
//                             or ending in '/', maps a DOS drive letter instead)
//   TOLVAR_A_TYPE ..          drive type of a floppy unit: 360K, 1.2M, 720K, 1.44M or none
//   TOLVAR_A_FAULTS ..        fault-injection list for a floppy unit (parsed here, applied
//                             by the machine)
//   TOLVAR_E .. TOLVAR_Z      DOS drive letter -> host directory
//   TOLVAR_VERIFY=1           DOS verify switch on
//   TOLVAR_MONO=1             monochrome display
//   TOLVAR_<ANYTHING>         readable through Config::Setting("ANYTHING")
//
// Defaults: floppy A: is a 1.2 MB drive without a disk, B: to D: have no drive, DOS drive
// C: is the host root "/", current drive and directory are where the program started.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/floppy/fault_list.h"

namespace tol::config {

// The environment as a map from name to value (the host's, or a test's own).
using EnvMap = std::map<std::string, std::string, std::less<>>;

// Prefix of every variable of the scheme.
inline constexpr std::string_view kPrefix = "TOLVAR_";

inline constexpr int kFloppyUnits = 4;   // A: to D:
inline constexpr int kDriveLetters = 26; // A: to Z:

// Floppy drive types; the values are the BIOS drive-parameter type numbers.
enum class FloppyType : std::uint8_t {
  none = 0,
  k360 = 1,   // 5.25-inch 360 KB
  m12 = 2,    // 5.25-inch 1.2 MB
  k720 = 3,   // 3.5-inch 720 KB
  m144 = 4,   // 3.5-inch 1.44 MB
};

struct FloppyUnit {
  FloppyType type = FloppyType::none;
  bool typeGiven = false;  // TOLVAR_x_TYPE was set
  std::string image;       // host path of the image file; empty = no disk in the drive
  std::vector<floppy::Fault> faults;  // TOLVAR_x_FAULTS, parsed (applied by the machine)
};

struct Config {
  std::array<FloppyUnit, kFloppyUnits> floppies{};
  // Host directory that is the root of each DOS drive letter; empty = no mapping.
  std::array<std::string, kDriveLetters> dosDrives{};
  bool verify = false;           // TOLVAR_VERIFY
  bool mono = false;             // TOLVAR_MONO
  std::string startDirectory;    // host directory the program started in (absolute)
  EnvMap settings;               // every TOLVAR_* variable, keyed without the prefix

  // Value of TOLVAR_<key>, e.g. Setting("A_FAULTS").
  std::optional<std::string> Setting(std::string_view key) const;
  // TOLVAR_<key> read as a switch (ParseSwitch); unset gives fallback, an unknown value off.
  bool Flag(std::string_view key, bool fallback = false) const;
};

// A switch value: 1, yes, on, true are on; 0, no, off, false and the empty value are off
// (any case); nothing for anything else.
std::optional<bool> ParseSwitch(std::string_view text);

// Name of a floppy type as the scheme writes it ("360K", "1.2M", "720K", "1.44M", "none").
std::string_view FloppyTypeName(FloppyType type);
// Parses a type name (case-insensitive); nothing for an unknown name.
std::optional<FloppyType> ParseFloppyType(std::string_view text);

// Builds the configuration from an environment map. startDirectory is the host directory
// the program started in. Every value that could not be used is described in problems
// (one line each, naming the variable) and left at its default; the programs refuse to
// start with any problem.
Config ParseConfig(const EnvMap& env, std::string_view startDirectory,
                   std::vector<std::string>& problems);

// Short command-line form: the images are put into A:, B:, ... in order. A unit without a
// drive (type none, not given explicitly) becomes a 1.2 MB drive. More than four images, or
// an image for a unit explicitly typed none, is a problem.
void ApplyImageArguments(Config& config, const std::vector<std::string>& images,
                         std::vector<std::string>& problems);

// The process environment as a map, and the host's current directory.
EnvMap HostEnvironment();
std::string HostCurrentDirectory();

}  // namespace tol::config
