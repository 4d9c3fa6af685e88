// The facade of the DOS services: the drive map and current drive, the guard against
// re-entering DOS, the critical-error loop, stop-on-error, the last error, the
// environment and program execution. The drives, the file table and running host
// programs have modules of their own.
#include "platform/dos/dos.h"

#include <climits>
#include <cstdlib>

#include "platform/cp437/cp437.h"
#include "platform/dos/host_program.h"
#include "platform/dos/program_frame.h"

namespace tol::dos {

Dos::Dos(const config::Config& config, EnvironmentBlock environment)
    : verify_(config.verify), environment_(std::move(environment)) {
  for (std::uint8_t i = 0; i < kDriveCount; ++i) {
    drives_[i] = HostDrive(i);
    drives_[i].SetRoot(config.dosDrives[i]);
  }
  for (int i = 0; i < config::kFloppyUnits; ++i) drives_[i].SetFloppyImage(!config.floppies[i].image.empty());
  environment_.AddComspecDefault();

  // Current drive and directory: where the program started.
  std::string start = config.startDirectory.empty() ? config::HostCurrentDirectory() : config.startDirectory;
  start = RealPath(start).value_or(start);
  std::array<std::string, kDriveCount> resolved;
  for (std::uint8_t i = 0; i < kDriveCount; ++i)
    if (!drives_[i].Root().empty()) resolved[i] = RealPath(drives_[i].Root()).value_or(drives_[i].Root());
  const StartPlace place = PlaceStart(resolved, start, [this](std::uint8_t drive, const std::vector<std::string>& below) {
    return drives_[drive].DosDirectoryText(below).size();
  });
  if (!place.newRoot.empty()) drives_[place.drive].SetRoot(place.newRoot);
  drives_[place.drive].SetCurrent(place.current);
  currentDrive_ = place.drive;
}

Dos::~Dos() = default;

// ------------------------------------------------------------------------------------------
Dos::Outcome Dos::Perform(std::string_view op, std::string_view path, const std::function<Step()>& attempt,
                          bool mayStop) {
  if (inDos_) {
    lastError_ = dosErrInvalidFunction;
    return Outcome::failed;
  }
  struct Busy {
    bool& flag;
    explicit Busy(bool& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy(inDos_);
  DosError error = dosOk;
  Outcome outcome = Outcome::done;
  for (;;) {
    Step s = attempt();
    if (!s.critical) {
      error = s.error;
      break;
    }
    const CriticalAction answer = AskCritical(s.info);
    if (answer == CriticalAction::retry) continue;
    if (answer == CriticalAction::ignore) {
      outcome = Outcome::ignored;
      break;
    }
    if (answer == CriticalAction::abort) Abort();
    error = dosErrFailOnInt24;
    break;
  }
  lastError_ = error;
  if (error != dosOk) {
    outcome = Outcome::failed;
    if (mayStop && stopOnError_) {
      std::string message(op);
      message += " : ";
      message += DosErrorText(error);
      if (!Asciiz(path).empty()) {
        message += " : ";
        message += cp437::ToUtf8(Asciiz(path));
      }
      Fatal(message, kExitFatal);
    }
  }
  return outcome;
}

CriticalAction Dos::AskCritical(const CriticalError& info) {
  // A critical error while the handler runs, or without a handler, fails the call.
  if (inHandler_ || !criticalHandler_) return CriticalAction::fail;
  struct InHandler {
    bool& flag;
    explicit InHandler(bool& f) : flag(f) { flag = true; }
    ~InHandler() { flag = false; }
  } inHandler(inHandler_);
  const CriticalAction a = criticalHandler_(info);
  switch (a) {
    case CriticalAction::ignore:
    case CriticalAction::retry:
    case CriticalAction::abort:
    case CriticalAction::fail:
      return a;
  }
  return CriticalAction::fail;
}

Step Dos::Parse(std::string_view path, DosPath& out) const {
  return ParseDosPath(path, currentDrive_, [this](std::uint8_t d) { return DriveExists(d); }, out);
}

Step Dos::Resolve(std::string_view path, bool write, HostTarget& t, DosError invalidName, std::uint8_t& drive,
                  bool allowWildcards) const {
  DosPath p;
  Step s = Parse(path, p);
  if (s.error) return s;
  drive = p.drive;
  return drives_[p.drive].Resolve(p, write, t, invalidName, allowWildcards);
}

// ------------------------------------------------------------------------------------------
void Dos::SelectDrive(std::uint8_t drive) {
  if (DriveExists(drive)) currentDrive_ = drive;
}

std::uint8_t Dos::LastDriveIndex() const {
  std::uint8_t last = kMinLastDrive;
  for (std::uint8_t i = 0; i < kDriveCount; ++i)
    if (!drives_[i].Root().empty()) last = std::max(last, i);
  return last;
}

bool Dos::DriveExists(std::uint8_t drive) const {
  if (drive >= kDriveCount) return false;
  return drive < kDriveC || !drives_[drive].Root().empty();
}

const std::string& Dos::DriveRoot(std::uint8_t drive) const {
  static const std::string none;
  return drive < kDriveCount ? drives_[drive].Root() : none;
}

std::string Dos::GetCurrentDirectory() const { return GetCurrentDirectory(currentDrive_); }

std::string Dos::GetCurrentDirectory(std::uint8_t drive) const {
  if (drive >= kDriveCount) return {};
  std::string text(1, static_cast<char>('A' + drive));
  text += kDriveColon;
  text += kDosSeparator;
  const HostDrive& d = drives_[drive];
  if (!d.Root().empty()) text += d.DosDirectoryText(d.Current());
  if (text.size() > kMaxCurrentDirectory) text.resize(kMaxCurrentDirectory);
  return text;
}

std::string Dos::CurrentHostDirectory(std::uint8_t drive) const {
  if (drive >= kDriveCount) return {};
  return drives_[drive].CurrentHostDirectory();
}

bool Dos::ChangeDirectory(std::string_view path) {
  std::uint8_t drive = currentDrive_;
  std::vector<std::string> dir;
  const auto outcome = Perform("ChDir", path, [&]() -> Step {
    DosPath p;
    Step s = Parse(path, p);
    if (s.error) return s;
    drive = p.drive;
    return drives_[drive].FindDirectory(p, dir);
  });
  if (outcome == Outcome::done) {
    drives_[drive].SetCurrent(dir);
    currentDrive_ = drive;
  }
  return outcome != Outcome::failed;
}

bool Dos::MakeDirectory(std::string_view path) {
  return Perform("MkDir", path, [&]() -> Step {
           DosPath p;
           Step s = Parse(path, p);
           if (s.error) return s;
           return drives_[p.drive].MakeDirectory(p);
         }) != Outcome::failed;
}

bool Dos::RemoveDirectory(std::string_view path) {
  return Perform("RmDir", path, [&]() -> Step {
           DosPath p;
           Step s = Parse(path, p);
           if (s.error) return s;
           return drives_[p.drive].RemoveDirectory(p);
         }) != Outcome::failed;
}

// ------------------------------------------------------------------------------------------
void Dos::HandleCtrlC() {
  if (ctrlCHandler_ && ctrlCHandler_()) return;
  Abort();
}

int Dos::Exec(std::string_view program, std::string_view tail) {
  std::string path;
  if (!program.empty() && program.front() == '/') {
    path = std::string(program);
  } else if (auto host = HostPathOf(program)) {
    path = *host;
  } else {
    lastError_ = dosErrFileNotFound;
    return -1;
  }
  std::vector<std::string> args{path};
  std::string word;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) args.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) args.push_back(std::move(word));
  std::vector<std::string> environment;
  for (const auto& s : environment_.Strings())
    if (!s.empty()) environment.push_back(s);
  DosError error = dosOk;
  const int result = RunHostProgram(path, args, environment, CurrentHostDirectory(currentDrive_), error);
  lastError_ = error;
  return result;
}

}  // namespace tol::dos
