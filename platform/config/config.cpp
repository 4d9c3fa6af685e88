#include "platform/config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>


extern char** environ;

namespace tol::config {
namespace {

constexpr std::string_view kTypeSuffix = "_TYPE";
constexpr std::string_view kFaultsSuffix = "_FAULTS";
constexpr char kDefaultRoot[] = "/";
constexpr int kDriveIndexC = 2;

struct TypeName {
  FloppyType type;
  std::string_view name;
};
constexpr TypeName kTypeNames[] = {
    {FloppyType::none, "none"}, {FloppyType::k360, "360K"}, {FloppyType::m12, "1.2M"},
    {FloppyType::k720, "720K"}, {FloppyType::m144, "1.44M"},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A host directory given relative to the start directory is made absolute.
std::string Absolute(const std::string& path, std::string_view startDirectory) {
  if (path.empty() || path.front() == '/') return path;
  std::string base(startDirectory);
  if (base.empty() || base.back() != '/') base += '/';
  return base + path;
}

std::string Letter(int index) { return std::string(1, static_cast<char>('A' + index)); }

}  // namespace

std::optional<std::string> Config::Setting(std::string_view key) const {
  auto it = settings.find(key);
  if (it == settings.end()) return std::nullopt;
  return it->second;
}

bool Config::Flag(std::string_view key, bool fallback) const {
  auto value = Setting(key);
  if (!value) return fallback;
  return ParseSwitch(*value).value_or(false);
}

std::optional<bool> ParseSwitch(std::string_view text) {
  for (std::string_view on : {"1", "yes", "on", "true"})
    if (EqualsNoCase(text, on)) return true;
  for (std::string_view off : {"", "0", "no", "off", "false"})
    if (EqualsNoCase(text, off)) return false;
  return std::nullopt;
}

std::string_view FloppyTypeName(FloppyType type) {
  for (const auto& t : kTypeNames)
    if (t.type == type) return t.name;
  return "none";
}

std::optional<FloppyType> ParseFloppyType(std::string_view text) {
  for (const auto& t : kTypeNames)
    if (EqualsNoCase(text, t.name)) return t.type;
  return std::nullopt;
}

Config ParseConfig(const EnvMap& env, std::string_view startDirectory, std::vector<std::string>& problems) {
  Config c;
  c.startDirectory = std::string(startDirectory);
  for (const auto& [name, value] : env)
    if (name.size() > kPrefix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0)
      c.settings.emplace(name.substr(kPrefix.size()), value);

  c.floppies[0].type = FloppyType::m12;
  c.dosDrives[kDriveIndexC] = kDefaultRoot;

  for (int i = 0; i < kDriveLetters; ++i) {
    const std::string letter = Letter(i);
    auto value = c.Setting(letter);
    if (!value) continue;
    const bool floppy = i < kFloppyUnits;
    if (value->empty()) {
      // An empty value removes the default (no disk in A:, no drive C:).
      if (floppy) c.floppies[i].image.clear();
      c.dosDrives[i].clear();
      continue;
    }
    const std::string path = Absolute(*value, startDirectory);
    const bool directory = value->back() == '/' || IsDirectory(path);
    if (floppy && !directory) {
      c.floppies[i].image = path;
      continue;
    }
    // A drive letter whose directory is missing stays unmapped: a typo must not leave a
    // drive that fails later, or one that reaches somewhere else.
    if (!IsDirectory(path)) {
      problems.push_back(std::string(kPrefix) + letter + ": " + *value +
                         (Exists(path) ? " is not a directory" : ": no such directory"));
      continue;
    }
    std::string root = path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    c.dosDrives[i] = root;
  }

  for (int i = 0; i < kFloppyUnits; ++i) {
    const std::string letter = Letter(i);
    FloppyUnit& unit = c.floppies[i];
    if (auto t = c.Setting(letter + std::string(kTypeSuffix))) {
      if (auto type = ParseFloppyType(*t)) {
        unit.type = *type;
        unit.typeGiven = true;
      } else {
        problems.push_back(std::string(kPrefix) + letter + std::string(kTypeSuffix) + ": unknown drive type " +
                           *t + " (360K, 1.2M, 720K, 1.44M or none)");
      }
    }
    if (auto f = c.Setting(letter + std::string(kFaultsSuffix))) {
      std::vector<floppy::Fault> faults;
      std::string error;
      if (floppy::ParseFaults(*f, faults, error))
        unit.faults = std::move(faults);
      else
        problems.push_back(std::string(kPrefix) + letter + std::string(kFaultsSuffix) + ": " + error);
    }
    // An image in a unit without a drive: the unit becomes a 1.2 MB drive, unless
    // the type none was asked for.
    if (!unit.image.empty() && unit.type == FloppyType::none) {
      if (unit.typeGiven)
        problems.push_back(std::string(kPrefix) + letter + ": unit has no drive (type none), image ignored");
      else
        unit.type = FloppyType::m12;
      if (unit.typeGiven) unit.image.clear();
    }
  }
  for (auto [key, target] : {std::pair<std::string_view, bool*>{"VERIFY", &c.verify}, {"MONO", &c.mono}}) {
    const auto value = c.Setting(key);
    if (!value) continue;
    if (auto on = ParseSwitch(*value))
      *target = *on;
    else
      problems.push_back(std::string(kPrefix) + std::string(key) + ": unknown value " + *value +
                         " (1, yes, on, true or 0, no, off, false)");
  }
  return c;
}

void ApplyImageArguments(Config& config, const std::vector<std::string>& images,
                         std::vector<std::string>& problems) {
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (i >= static_cast<std::size_t>(kFloppyUnits)) {
      problems.push_back("only four floppy units (A: to D:): " + images[i] + " ignored");
      continue;
    }
    FloppyUnit& unit = config.floppies[i];
    if (unit.type == FloppyType::none && unit.typeGiven) {
      problems.push_back("unit " + Letter(static_cast<int>(i)) + ": has no drive (type none), " + images[i] +
                         " ignored");
      continue;
    }
    if (unit.type == FloppyType::none) unit.type = FloppyType::m12;
    unit.image = Absolute(images[i], config.startDirectory);
  }
}

EnvMap HostEnvironment() {
  EnvMap env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view s(*e);
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(s.substr(0, eq)), std::string(s.substr(eq + 1)));
  }
  return env;
}

std::string HostCurrentDirectory() {
  std::vector<char> buf(PATH_MAX);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

}  // namespace tol::config
