#include "platform/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/cp437/cp437.h"
#include "platform/dos/program_frame.h"

namespace tol::dos {

namespace {

constexpr char kDosSeparator = '\\';
constexpr char kAltSeparator = '/';
constexpr char kDriveColon = ':';
constexpr std::size_t kMaxDosPath = 127;  // longest path text a DOS call accepts
constexpr std::size_t kMaxDirectoryAfterRoot = kMaxCurrentDirectory - 3;  // after "C:\"
constexpr std::uint8_t kSearchableBits = attrHidden | attrSystem | attrDirectory;
// Mask bits a directory search does not look at: read-only and archive files always match.
constexpr std::uint8_t kIgnoredMaskBits = attrReadOnly | attrArchive;
constexpr int kExecFailed = 127;
constexpr int kSignalExitBase = 128;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewDirectoryMode = 0777;

bool IsSeparator(char c) { return c == kDosSeparator || c == kAltSeparator; }

// A DOS path is an ASCIZ string: it ends at its first NUL byte.
std::string_view Asciiz(std::string_view path) { return path.substr(0, path.find('\0')); }

std::string JoinHost(const std::string& root, const std::vector<std::string>& parts) {
  std::string path = root;
  for (const auto& p : parts) {
    if (path.empty() || path.back() != '/') path += '/';
    path += p;
  }
  return path.empty() ? std::string("/") : path;
}

std::string ChildPath(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The user may write to the file by its permission bits (the owner's, the group's or the
// others', whichever class the user falls in; the super-user is judged the same way).
bool Writable(const struct stat& st) {
  const uid_t uid = geteuid();
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  gid_t groups[NGROUPS_MAX + 1];
  int n = getgroups(NGROUPS_MAX, groups);
  if (n < 0) n = 0;
  groups[n++] = getegid();
  for (int i = 0; i < n; ++i)
    if (groups[i] == st.st_gid) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

struct HostStat {
  bool exists = false;
  struct stat st {};
  std::uint8_t attribute = 0;
};

// Attribute byte of a host entry: directories 10h; regular files carry archive 20h;
// anything else (devices, sockets, pipes) is a system file; dot-files are
// hidden; a file the user may not write is read-only.
HostStat StatEntry(const std::string& path, const std::string& hostName) {
  HostStat h;
  if (stat(path.c_str(), &h.st) == 0) {
    h.exists = true;
    if (S_ISDIR(h.st.st_mode)) {
      h.attribute = attrDirectory;
    } else if (S_ISREG(h.st.st_mode)) {
      h.attribute = attrArchive;
      if (!Writable(h.st)) h.attribute |= attrReadOnly;
    } else {
      h.attribute = attrSystem;
    }
  } else if (lstat(path.c_str(), &h.st) == 0) {
    h.exists = true;
    h.attribute = attrSystem;
  }
  if (!hostName.empty() && hostName.front() == '.') h.attribute |= attrHidden;
  return h;
}

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// A resolved host path lies in or below a resolved root.
bool Beneath(const std::string& real, const std::string& rootReal) {
  if (rootReal == "/") return true;
  return real.compare(0, rootReal.size(), rootReal) == 0 &&
         (real.size() == rootReal.size() || real[rootReal.size()] == '/');
}

// An entry of a directory that lies beneath the root stays beneath it unless it is a
// symbolic link that leads out. A link whose target cannot be resolved (dangling, a loop)
// cannot be shown to stay inside and counts as leading out.
bool StaysBeneath(const std::string& path, const std::string& rootReal) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  const auto real = RealPath(path);
  return real && Beneath(*real, rootReal);
}

// The host object behind an open descriptor is the one that was checked.
bool SameObject(int fd, const struct stat& checked) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_dev == checked.st_dev && st.st_ino == checked.st_ino;
}

std::uint32_t ReportedSize(const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size) > kMaxReportedSize ? kMaxReportedSize
                                                                   : static_cast<std::uint32_t>(st.st_size);
}

// Names of a host directory; errno on failure.
int ReadHostDirectory(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  errno = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  const int err = errno;
  closedir(d);
  return err;
}

// One attempt of an operation: success, a DOS error, or a critical error for the handler.
struct Step {
  DosError error = dosOk;
  bool critical = false;
  CriticalError info;
};

Step Ok() { return {}; }
Step Error(DosError e) { return Step{e, false, {}}; }
Step Critical(bool write, std::uint8_t drive, CriticalCode code, std::string device) {
  return Step{dosOk, true, CriticalError{write, drive, code, std::move(device)}};
}

// Copies a regular file to a new name (which must not exist) with its mode and time, then
// removes the original; errno of the first failure, the new file removed again then.
int MoveAcrossFileSystems(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  if (fstat(in, &st) != 0) {
    const int err = errno;
    close(in);
    return err;
  }
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int err = errno;
    close(in);
    return err;
  }
  int err = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err != 0) break;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0) futimens(out, times);
  if (close(out) != 0 && err == 0) err = errno;
  close(in);
  if (err == 0 && unlink(from.c_str()) != 0) err = errno;
  if (err != 0) unlink(to.c_str());
  return err;
}

// rename that never replaces what is at the new name (a link there is not followed, nor
// swapped for the file); file systems without the flag get a check just before.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

struct SearchState {
  std::vector<SearchRecord> results;
};

}  // namespace

struct Dos::Impl {
  struct OpenFile {
    int fd = -1;
    std::string hostPath;
    std::string dosPath;  // as the program named it, for the stop-on-error message
    std::uint8_t drive = 0;
    AccessMode mode = AccessMode::readWrite;
  };

  std::array<std::string, kDriveCount> roots;
  std::array<std::vector<std::string>, kDriveCount> cwd;  // host names below the root
  std::array<bool, kDriveCount> floppyImage{};
  std::array<std::optional<OpenFile>, kHandleLimit> handles;
  bool inHandler = false;
  std::string empty;

  // A parsed DOS path.
  struct Parsed {
    std::uint8_t drive = 0;
    std::vector<std::string> parts;  // components, CP437
    bool trailingSeparator = false;
  };

  // Where a path leads: the containing directory and the final component.
  struct Target {
    std::uint8_t drive = 0;
    std::vector<std::string> dir;  // host names of the containing directory below the root
    std::string dirHost;           // its host path
    std::string finalName;         // normalised final component; "." / ".." kept; empty for none
    bool trailingSeparator = false;  // the path ended in "\": it names a directory, no file
    std::optional<NamedEntry> entry;  // the existing entry of that name
    HostStat stat;                 // of the existing entry
    std::string hostPath;          // the entry's host path, or the one a new entry gets
  };

  enum class Outcome { done, ignored, failed };

  // ---------------------------------------------------------------------------------------
  static Outcome Perform(Dos& d, std::string_view op, std::string_view path, const std::function<Step()>& attempt,
                         bool mayStop = true) {
    if (d.inDos_) {
      d.lastError_ = dosErrInvalidFunction;
      return Outcome::failed;
    }
    struct Busy {
      bool& flag;
      explicit Busy(bool& f) : flag(f) { flag = true; }
      ~Busy() { flag = false; }
    } busy(d.inDos_);
    DosError error = dosOk;
    Outcome outcome = Outcome::done;
    for (;;) {
      Step s = attempt();
      if (!s.critical) {
        error = s.error;
        break;
      }
      const CriticalAction answer = AskCritical(d, s.info);
      if (answer == CriticalAction::retry) continue;
      if (answer == CriticalAction::ignore) {
        outcome = Outcome::ignored;
        break;
      }
      if (answer == CriticalAction::abort) Abort();
      error = dosErrFailOnInt24;
      break;
    }
    d.lastError_ = error;
    if (error != dosOk) {
      outcome = Outcome::failed;
      if (mayStop && d.stopOnError_) {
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

  static CriticalAction AskCritical(Dos& d, const CriticalError& info) {
    Impl& m = *d.impl_;
    // A critical error while the handler runs, or without a handler, fails the call.
    if (m.inHandler || !d.criticalHandler_) return CriticalAction::fail;
    struct InHandler {
      bool& flag;
      explicit InHandler(bool& f) : flag(f) { flag = true; }
      ~InHandler() { flag = false; }
    } inHandler(m.inHandler);
    const CriticalAction a = d.criticalHandler_(info);
    switch (a) {
      case CriticalAction::ignore:
      case CriticalAction::retry:
      case CriticalAction::abort:
      case CriticalAction::fail:
        return a;
    }
    return CriticalAction::fail;
  }

  // ---------------------------------------------------------------------------------------
  static bool DriveExists(const Dos& d, std::uint8_t drive) {
    if (drive >= kDriveCount) return false;
    return drive < kDriveC || !d.impl_->roots[drive].empty();
  }

  // The drive answers: its root directory is there.
  static Step CheckDrive(const Dos& d, std::uint8_t drive, bool write) {
    const Impl& m = *d.impl_;
    const std::string& root = m.roots[drive];
    if (root.empty()) {
      // Floppy drive without a DOS disk: empty, or holding a disk DOS cannot read.
      return Critical(write, drive, m.floppyImage[drive] ? critUnknownMedia : critDriveNotReady,
                      std::string(1, static_cast<char>('A' + drive)) + ":");
    }
    struct stat st {};
    if (stat(root.c_str(), &st) != 0) {
      if (errno == EIO) return Critical(write, drive, write ? critWriteFault : critReadFault, root);
      return Critical(write, drive, critDriveNotReady, root);
    }
    if (!S_ISDIR(st.st_mode)) return Critical(write, drive, critDriveNotReady, root);
    return Ok();
  }

  static Step HostFailure(int err, bool write, std::uint8_t drive, const std::string& path, bool forDirectory) {
    if (err == EIO) return Critical(write, drive, write ? critWriteFault : critReadFault, path);
    if (err == EROFS && write) return Critical(write, drive, critWriteProtected, path);
    DosError e = DosErrorFromErrno(err, forDirectory);
    if (e == dosErrShortWrite) e = dosErrAccessDenied;  // no room for a new entry
    if (e == dosErrWriteProtected || e == dosErrGeneralFailure) e = dosErrAccessDenied;
    return Error(e);
  }

  static Step Parse(const Dos& d, std::string_view path, Parsed& out) {
    path = Asciiz(path);
    if (path.empty() || path.size() > kMaxDosPath) return Error(dosErrPathNotFound);
    out.drive = d.currentDrive_;
    if (path.size() >= 2 && path[1] == kDriveColon) {
      const char letter = DosUpper(path[0]);
      if (letter < 'A' || letter > 'Z') return Error(dosErrInvalidDrive);
      out.drive = static_cast<std::uint8_t>(letter - 'A');
      if (!DriveExists(d, out.drive)) return Error(dosErrInvalidDrive);
      path.remove_prefix(2);
    }
    bool absolute = !path.empty() && IsSeparator(path.front());
    if (absolute) path.remove_prefix(1);
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = start;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      std::string_view part = path.substr(start, end - start);
      if (part.empty()) {
        if (end >= path.size() && !out.parts.empty()) {
          out.trailingSeparator = true;
          break;
        }
        if (end >= path.size()) break;
        return Error(dosErrPathNotFound);  // "A\\B"
      }
      out.parts.emplace_back(part);
      start = end + 1;
    }
    // A relative path starts at the drive's current directory: marked by a leading "".
    if (!absolute) out.parts.insert(out.parts.begin(), std::string());
    return Ok();
  }

  // Resolved host path of a drive's root; the root as configured when it cannot be resolved
  // (a vanished root fails the drive check before anything is looked up in it).
  static std::string RootReal(const Dos& d, std::uint8_t drive) {
    const std::string& root = d.impl_->roots[drive];
    return RealPath(root).value_or(root);
  }

  // Listing of a host directory with DOS names, or the step that failed. Links that lead
  // out of the drive's root are not there: they get no DOS name and take no alias.
  static Step List(const Dos& d, std::uint8_t drive, const std::string& dirHost, std::vector<NamedEntry>& entries) {
    std::vector<std::string> names;
    const int err = ReadHostDirectory(dirHost, names);
    if (err != 0) return HostFailure(err, false, drive, dirHost, true);
    const std::string rootReal = RootReal(d, drive);
    std::erase_if(names, [&](const std::string& n) { return !StaysBeneath(ChildPath(dirHost, n), rootReal); });
    entries = AssignDosNames(std::move(names));
    return Ok();
  }

  static const NamedEntry* Find(const std::vector<NamedEntry>& entries, const std::string& dosName) {
    for (const auto& e : entries)
      if (e.dosName == dosName) return &e;
    return nullptr;
  }

  // Walks the directories of a parsed path (all parts but the last, or all of them when
  // wholePathIsDirectory) from the root or the current directory.
  static Step Walk(const Dos& d, const Parsed& p, std::size_t count, std::vector<std::string>& dir) {
    const Impl& m = *d.impl_;
    std::size_t i = 0;
    dir.clear();
    if (!p.parts.empty() && p.parts.front().empty()) {
      dir = m.cwd[p.drive];
      i = 1;
    }
    for (; i < count; ++i) {
      const std::string& part = p.parts[i];
      if (part == ".") continue;
      if (part == "..") {
        if (dir.empty()) return Error(dosErrPathNotFound);  // the root has no parent
        dir.pop_back();
        continue;
      }
      auto name = NormaliseDosName(part);
      if (!name) return Error(dosErrPathNotFound);
      std::vector<NamedEntry> entries;
      const std::string here = JoinHost(m.roots[p.drive], dir);
      Step s = List(d, p.drive, here, entries);
      if (s.critical || s.error) return s;
      const NamedEntry* e = Find(entries, *name);
      if (e == nullptr) return Error(dosErrPathNotFound);
      const HostStat hs = StatEntry(ChildPath(here, e->hostName), e->hostName);
      if (!(hs.attribute & attrDirectory)) return Error(dosErrPathNotFound);
      dir.push_back(e->hostName);
    }
    // The directory reached (the current one may have been replaced since it was entered)
    // must still lie beneath the root.
    const auto real = RealPath(JoinHost(m.roots[p.drive], dir));
    if (!real || !Beneath(*real, RootReal(d, p.drive))) return Error(dosErrPathNotFound);
    return Ok();
  }

  // Resolves a path to its containing directory and final component.
  // invalidName: the error for a final component that is no valid name.
  static Step Resolve(const Dos& d, std::string_view path, bool write, Target& t, DosError invalidName,
                      bool allowWildcards = false) {
    Parsed p;
    Step s = Parse(d, path, p);
    if (s.error) return s;
    t.drive = p.drive;
    t.trailingSeparator = p.trailingSeparator;
    s = CheckDrive(d, p.drive, write);
    if (s.critical) return s;
    // "\" alone names the root: no parts at all.
    const std::size_t dirCount = p.parts.empty() ? 0 : p.parts.size() - 1;
    s = Walk(d, p, dirCount, t.dir);
    if (s.critical || s.error) return s;
    t.dirHost = JoinHost(d.impl_->roots[p.drive], t.dir);
    const std::string last = p.parts.empty() ? std::string() : p.parts.back();
    if (last.empty()) {  // the path named only the drive
      t.finalName.clear();
      return Ok();
    }
    if (last == "." || last == "..") {
      t.finalName = last;
      return Ok();
    }
    auto name = NormaliseDosName(last, allowWildcards);
    if (!name) return Error(invalidName);
    t.finalName = *name;
    if (allowWildcards && name->find_first_of("?*") != std::string::npos) return Ok();
    std::vector<NamedEntry> entries;
    s = List(d, p.drive, t.dirHost, entries);
    if (s.critical || s.error) return s;
    if (const NamedEntry* e = Find(entries, *name)) {
      t.entry = *e;
      t.hostPath = ChildPath(t.dirHost, e->hostName);
      t.stat = StatEntry(t.hostPath, e->hostName);
    } else {
      // A new entry is named on the host as DOS writes it: upper case.
      t.hostPath = ChildPath(t.dirHost, cp437::ToUtf8(*name));
    }
    return Ok();
  }

  static std::string DosNameOf(const Dos& d, std::uint8_t drive, const std::string& parentHost,
                               const std::string& hostName) {
    std::vector<NamedEntry> entries;
    if (!List(d, drive, parentHost, entries).critical)
      for (const auto& e : entries)
        if (e.hostName == hostName) return e.dosName;
    return AssignDosNames({hostName}).front().dosName;
  }

  static std::string DosDirectoryText(const Dos& d, std::uint8_t drive, const std::vector<std::string>& dir) {
    const Impl& m = *d.impl_;
    std::string text;
    std::vector<std::string> walked;
    for (const auto& name : dir) {
      const std::string parent = JoinHost(m.roots[drive], walked);
      if (!text.empty()) text += kDosSeparator;
      text += DosNameOf(d, drive, parent, name);
      walked.push_back(name);
    }
    return text;
  }

  static int FreeHandle(const Dos& d) {
    for (int h = kFirstFileHandle; h < kHandleLimit; ++h)
      if (!d.impl_->handles[h]) return h;
    return kNoHandle;
  }

  static std::string PathOf(const OpenFile* f) { return f != nullptr ? f->dosPath : std::string(); }

  static OpenFile* Lookup(Dos& d, int handle) {
    if (handle < kFirstFileHandle || handle >= kHandleLimit) return nullptr;
    auto& slot = d.impl_->handles[handle];
    return slot ? &*slot : nullptr;
  }

  // readOnlyFallback: the caller opens read-only when this fails with access denied, so a
  // write-protected disk is no critical error here (opening writes nothing to the disk).
  static Step OpenAttempt(Dos& d, std::string_view path, AccessMode mode, int& handle,
                          bool readOnlyFallback = false) {
    Target t;
    Step s = Resolve(d, path, false, t, dosErrFileNotFound);
    if (s.critical || s.error) return s;
    if (t.trailingSeparator) return Error(dosErrPathNotFound);
    if (t.finalName.empty() || t.finalName == "." || t.finalName == "..") return Error(dosErrAccessDenied);
    if (!t.entry) return Error(dosErrFileNotFound);
    // Directories, and devices or pipes, which could block or never end, are no files here.
    if (t.stat.attribute & (attrDirectory | attrSystem)) return Error(dosErrAccessDenied);
    if (mode != AccessMode::read && (t.stat.attribute & attrReadOnly)) return Error(dosErrAccessDenied);
    const int h = FreeHandle(d);
    if (h == kNoHandle) return Error(dosErrTooManyOpenFiles);
    const int flags = (mode == AccessMode::read ? O_RDONLY : mode == AccessMode::write ? O_WRONLY : O_RDWR) | O_CLOEXEC;
    const int fd = open(t.hostPath.c_str(), flags);
    if (fd < 0 && errno == EROFS && readOnlyFallback) return Error(dosErrAccessDenied);
    if (fd < 0) return HostFailure(errno, mode != AccessMode::read, t.drive, t.hostPath, false);
    if (!SameObject(fd, t.stat.st)) {  // replaced since it was looked up (by a link leading out?)
      close(fd);
      return Error(dosErrFileNotFound);
    }
    d.impl_->handles[h] = OpenFile{fd, t.hostPath, std::string(path), t.drive, mode};
    handle = h;
    return Ok();
  }

  static void FillRecord(SearchRecord& r, const SearchRecord& from) {
    r.attribute = from.attribute;
    r.time = from.time;
    r.date = from.date;
    r.size = from.size;
    r.name = from.name;
    r.host = from.host;
  }

  static SearchRecord MakeResult(const std::string& dosName, const std::string& hostName, const HostStat& hs) {
    SearchRecord r;
    r.host = HostFileId{hostName, static_cast<std::uint64_t>(hs.st.st_dev), static_cast<std::uint64_t>(hs.st.st_ino)};
    r.attribute = hs.attribute;
    const PackedDateTime p = PackHostTime(hs.st.st_mtime);
    r.time = p.time;
    r.date = p.date;
    r.size = ReportedSize(hs.st);
    const std::size_t n = std::min(dosName.size(), kMaxDosNameLength);
    std::copy(dosName.begin(), dosName.begin() + static_cast<std::ptrdiff_t>(n), r.name.begin());
    r.name[n] = '\0';
    return r;
  }
};

// ------------------------------------------------------------------------------------------
Dos::Dos(const config::Config& config, EnvironmentBlock environment)
    : impl_(std::make_unique<Impl>()), verify_(config.verify), environment_(std::move(environment)) {
  Impl& m = *impl_;
  for (std::uint8_t i = 0; i < kDriveCount; ++i) m.roots[i] = config.dosDrives[i];
  for (int i = 0; i < config::kFloppyUnits; ++i) m.floppyImage[i] = !config.floppies[i].image.empty();
  environment_.AddComspecDefault();

  // Current drive and directory: where the program started.
  std::string start = config.startDirectory.empty() ? config::HostCurrentDirectory() : config.startDirectory;
  char resolved[PATH_MAX];
  if (realpath(start.c_str(), resolved) != nullptr) start = resolved;
  auto components = [](const std::string& path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
      while (i < path.size() && path[i] == '/') ++i;
      std::size_t j = i;
      while (j < path.size() && path[j] != '/') ++j;
      if (j > i) parts.push_back(path.substr(i, j - i));
      i = j;
    }
    return parts;
  };
  const std::vector<std::string> startParts = components(start);
  int best = -1;
  std::size_t bestLength = 0;
  for (std::uint8_t i = 0; i < kDriveCount; ++i) {
    if (m.roots[i].empty()) continue;
    std::string root = m.roots[i];
    if (realpath(root.c_str(), resolved) != nullptr) root = resolved;
    const std::vector<std::string> rootParts = components(root);
    if (rootParts.size() > startParts.size()) continue;
    if (!std::equal(rootParts.begin(), rootParts.end(), startParts.begin())) continue;
    if (best < 0 || rootParts.size() > bestLength) {
      best = i;
      bestLength = rootParts.size();
    }
  }
  bool placed = false;
  if (best >= 0) {
    const auto drive = static_cast<std::uint8_t>(best);
    std::vector<std::string> below(startParts.begin() + static_cast<std::ptrdiff_t>(bestLength), startParts.end());
    m.cwd[drive] = below;
    if (Impl::DosDirectoryText(*this, drive, below).size() <= kMaxDirectoryAfterRoot) {
      currentDrive_ = drive;
      placed = true;
    } else {
      m.cwd[drive].clear();
    }
  }
  if (!placed) {
    // The start directory gets a drive letter of its own.
    for (std::uint8_t i = kDriveC; i < kDriveCount; ++i) {
      if (m.roots[i].empty()) {
        m.roots[i] = start;
        currentDrive_ = i;
        placed = true;
        break;
      }
    }
  }
  if (!placed) {
    for (std::uint8_t i = kDriveC; i < kDriveCount; ++i)
      if (!m.roots[i].empty()) {
        currentDrive_ = i;
        break;
      }
  }
}

Dos::~Dos() {
  for (auto& h : impl_->handles)
    if (h) close(h->fd);
}

void Dos::SelectDrive(std::uint8_t drive) {
  if (Impl::DriveExists(*this, drive)) currentDrive_ = drive;
}

std::uint8_t Dos::LastDriveIndex() const {
  std::uint8_t last = kMinLastDrive;
  for (std::uint8_t i = 0; i < kDriveCount; ++i)
    if (!impl_->roots[i].empty()) last = std::max(last, i);
  return last;
}

bool Dos::DriveExists(std::uint8_t drive) const { return Impl::DriveExists(*this, drive); }

const std::string& Dos::DriveRoot(std::uint8_t drive) const {
  return drive < kDriveCount ? impl_->roots[drive] : impl_->empty;
}

std::string Dos::GetCurrentDirectory() const { return GetCurrentDirectory(currentDrive_); }

std::string Dos::GetCurrentDirectory(std::uint8_t drive) const {
  if (drive >= kDriveCount) return {};
  std::string text(1, static_cast<char>('A' + drive));
  text += kDriveColon;
  text += kDosSeparator;
  if (!impl_->roots[drive].empty()) text += Impl::DosDirectoryText(*this, drive, impl_->cwd[drive]);
  if (text.size() > kMaxCurrentDirectory) text.resize(kMaxCurrentDirectory);
  return text;
}

std::string Dos::CurrentHostDirectory(std::uint8_t drive) const {
  if (drive >= kDriveCount || impl_->roots[drive].empty()) return {};
  return JoinHost(impl_->roots[drive], impl_->cwd[drive]);
}

bool Dos::ChangeDirectory(std::string_view path) {
  std::uint8_t drive = currentDrive_;
  std::vector<std::string> dir;
  const auto outcome = Impl::Perform(*this, "ChDir", path, [&]() -> Step {
    Impl::Parsed p;
    Step s = Impl::Parse(*this, path, p);
    if (s.error) return s;
    drive = p.drive;
    s = Impl::CheckDrive(*this, p.drive, false);
    if (s.critical) return s;
    s = Impl::Walk(*this, p, p.parts.size(), dir);
    if (s.critical || s.error) return s;
    if (Impl::DosDirectoryText(*this, drive, dir).size() > kMaxDirectoryAfterRoot) return Error(dosErrPathNotFound);
    return Ok();
  });
  if (outcome == Impl::Outcome::done) {
    impl_->cwd[drive] = dir;
    currentDrive_ = drive;
  }
  return outcome != Impl::Outcome::failed;
}

bool Dos::MakeDirectory(std::string_view path) {
  return Impl::Perform(*this, "MkDir", path, [&]() -> Step {
           Impl::Target t;
           Step s = Impl::Resolve(*this, path, true, t, dosErrPathNotFound);
           if (s.critical || s.error) return s;
           if (t.finalName.empty() || t.finalName == "." || t.finalName == ".." || t.entry)
             return Error(dosErrAccessDenied);
           if (mkdir(t.hostPath.c_str(), kNewDirectoryMode) != 0)
             return Impl::HostFailure(errno, true, t.drive, t.hostPath, true);
           return Ok();
         }) != Impl::Outcome::failed;
}

bool Dos::RemoveDirectory(std::string_view path) {
  return Impl::Perform(*this, "RmDir", path, [&]() -> Step {
           Impl::Target t;
           Step s = Impl::Resolve(*this, path, true, t, dosErrPathNotFound);
           if (s.critical || s.error) return s;
           if (t.finalName.empty() || t.finalName == "." || t.finalName == "..") return Error(dosErrRemoveCurrentDir);
           if (!t.entry || !(t.stat.attribute & attrDirectory)) return Error(dosErrPathNotFound);
           std::vector<std::string> target = t.dir;
           target.push_back(t.entry->hostName);
           const auto& cwd = impl_->cwd[t.drive];
           if (cwd.size() >= target.size() && std::equal(target.begin(), target.end(), cwd.begin()))
             return Error(dosErrRemoveCurrentDir);
           if (rmdir(t.hostPath.c_str()) != 0) return Impl::HostFailure(errno, true, t.drive, t.hostPath, true);
           return Ok();
         }) != Impl::Outcome::failed;
}

std::optional<std::string> Dos::HostPathOf(std::string_view dosPath, std::uint8_t* drive) {
  Impl::Target t;
  const auto outcome = Impl::Perform(
      *this, "", dosPath, [&]() -> Step { return Impl::Resolve(*this, dosPath, false, t, dosErrPathNotFound); },
      false);
  if (outcome != Impl::Outcome::done) return std::nullopt;
  if (drive != nullptr) *drive = t.drive;
  if (t.finalName.empty() || t.finalName == ".") return t.dirHost;
  if (t.finalName == "..") {
    if (t.dir.empty()) {
      lastError_ = dosErrPathNotFound;
      return std::nullopt;
    }
    t.dir.pop_back();
    return JoinHost(impl_->roots[t.drive], t.dir);
  }
  return t.hostPath;
}

bool Dos::NamesHostFile(std::string_view dosPath, const HostFileId& host) {
  Impl::Target t;
  const auto outcome = Impl::Perform(
      *this, "", dosPath, [&]() -> Step { return Impl::Resolve(*this, dosPath, false, t, dosErrFileNotFound); },
      false);
  if (outcome != Impl::Outcome::done) return false;
  const bool same = t.entry && t.entry->hostName == host.hostName &&
                    static_cast<std::uint64_t>(t.stat.st.st_dev) == host.device &&
                    static_cast<std::uint64_t>(t.stat.st.st_ino) == host.inode;
  if (!same) lastError_ = dosErrFileNotFound;
  return same;
}

std::optional<std::vector<DirectoryEntry>> Dos::ListDirectory(std::string_view dosPath) {
  std::string dirHost;
  std::uint8_t drive = currentDrive_;
  std::vector<NamedEntry> names;
  const auto outcome = Impl::Perform(
      *this, "", dosPath,
      [&]() -> Step {
        if (dosPath.empty()) {
          Step s = Impl::CheckDrive(*this, currentDrive_, false);
          if (s.critical) return s;
          drive = currentDrive_;
          dirHost = CurrentHostDirectory(drive);
          const auto real = RealPath(dirHost);
          if (!real || !Beneath(*real, Impl::RootReal(*this, drive))) return Error(dosErrPathNotFound);
        } else {
          Impl::Parsed p;
          Step s = Impl::Parse(*this, dosPath, p);
          if (s.error) return s;
          drive = p.drive;
          s = Impl::CheckDrive(*this, p.drive, false);
          if (s.critical) return s;
          std::vector<std::string> dir;
          s = Impl::Walk(*this, p, p.parts.size(), dir);
          if (s.critical || s.error) return s;
          dirHost = JoinHost(impl_->roots[drive], dir);
        }
        return Impl::List(*this, drive, dirHost, names);
      },
      false);
  if (outcome != Impl::Outcome::done) return std::nullopt;
  std::vector<DirectoryEntry> out;
  out.reserve(names.size());
  for (auto& n : names) {
    const HostStat hs = StatEntry(ChildPath(dirHost, n.hostName), n.hostName);
    DirectoryEntry e;
    e.hostName = std::move(n.hostName);
    e.dosName = std::move(n.dosName);
    e.attribute = hs.attribute;
    e.stamp = PackHostTime(hs.st.st_mtime);
    e.size = ReportedSize(hs.st);
    out.push_back(std::move(e));
  }
  return out;
}

// ------------------------------------------------------------------------------------------
bool Dos::FindFirst(std::string_view pattern, std::uint8_t mask, SearchRecord& record) {
  auto state = std::make_shared<SearchState>();
  const auto outcome = Impl::Perform(
      *this, "FindFirst", pattern,
      [&]() -> Step {
        state->results.clear();
        Impl::Target t;
        Step s = Impl::Resolve(*this, pattern, false, t, dosErrFileNotFound, true);
        if (s.critical || s.error) return s;
        if (t.finalName.empty()) return Error(dosErrPathNotFound);
        // Only the volume label asked for: these drives have none.
        if ((mask & ~kIgnoredMaskBits) == attrVolume) return Error(dosErrNoMoreFiles);
        const FcbName want = ToFcbName(t.finalName);
        const bool wild = t.finalName.find_first_of("?*") != std::string::npos;
        auto admit = [&](const std::string& dosName, const std::string& hostName, const HostStat& hs) {
          if ((hs.attribute & kSearchableBits) & ~mask) return;
          if (!MatchesPattern(ToFcbName(dosName), want)) return;
          state->results.push_back(Impl::MakeResult(dosName, hostName, hs));
        };
        if (!t.dir.empty()) {
          std::vector<std::string> parent = t.dir;
          parent.pop_back();
          admit(".", "", StatEntry(t.dirHost, ""));
          admit("..", "", StatEntry(JoinHost(impl_->roots[t.drive], parent), ""));
        }
        std::vector<NamedEntry> entries;
        s = Impl::List(*this, t.drive, t.dirHost, entries);
        if (s.critical || s.error) return s;
        for (const auto& e : entries)
          admit(e.dosName, e.hostName, StatEntry(ChildPath(t.dirHost, e.hostName), e.hostName));
        if (state->results.empty()) return Error(wild ? dosErrNoMoreFiles : dosErrFileNotFound);
        return Ok();
      },
      false);
  record.state.reset();
  record.next = 0;
  if (outcome != Impl::Outcome::done) return false;
  record.state = state;
  return FindNext(record);
}

bool Dos::FindNext(SearchRecord& record) {
  const auto* state = static_cast<const SearchState*>(record.state.get());
  if (state == nullptr || record.next >= state->results.size()) {
    lastError_ = dosErrNoMoreFiles;
    return false;
  }
  Impl::FillRecord(record, state->results[record.next++]);
  lastError_ = dosOk;
  return true;
}

// ------------------------------------------------------------------------------------------
int Dos::CreateFile(std::string_view path) {
  int handle = kNoHandle;
  Impl::Perform(*this, "Rewrite", path, [&]() -> Step {
    Impl::Target t;
    Step s = Impl::Resolve(*this, path, true, t, dosErrPathNotFound);
    if (s.critical || s.error) return s;
    if (t.trailingSeparator) return Error(dosErrPathNotFound);
    if (t.finalName.empty() || t.finalName == "." || t.finalName == "..") return Error(dosErrAccessDenied);
    if (t.entry && (t.stat.attribute & (attrDirectory | attrReadOnly | attrSystem))) return Error(dosErrAccessDenied);
    const int h = Impl::FreeHandle(*this);
    if (h == kNoHandle) return Error(dosErrTooManyOpenFiles);
    // A new name is created only where nothing is, so that no link is followed; an existing
    // file is cut only once the descriptor is known to be the file that was looked up.
    const int fd = t.entry ? open(t.hostPath.c_str(), O_RDWR | O_CLOEXEC)
                           : open(t.hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && errno == EEXIST) return Error(dosErrAccessDenied);  // a name the drive cannot show
    if (fd < 0) return Impl::HostFailure(errno, true, t.drive, t.hostPath, false);
    if (t.entry && !SameObject(fd, t.stat.st)) {
      close(fd);
      return Error(dosErrAccessDenied);
    }
    if (t.entry && ftruncate(fd, 0) != 0) {
      const int err = errno;
      close(fd);
      return Impl::HostFailure(err, true, t.drive, t.hostPath, false);
    }
    impl_->handles[h] = Impl::OpenFile{fd, t.hostPath, std::string(path), t.drive, AccessMode::readWrite};
    handle = h;
    return Ok();
  });
  return handle;
}

int Dos::OpenFile(std::string_view path, AccessMode mode) {
  int handle = kNoHandle;
  Impl::Perform(*this, "Reset", path, [&]() -> Step { return Impl::OpenAttempt(*this, path, mode, handle); });
  return handle;
}

int Dos::OpenFile(std::string_view path) {
  int handle = kNoHandle;
  Impl::Perform(*this, "Reset", path, [&]() -> Step {
    Step s = Impl::OpenAttempt(*this, path, AccessMode::readWrite, handle, true);
    if (!s.critical && s.error == dosErrAccessDenied) s = Impl::OpenAttempt(*this, path, AccessMode::read, handle);
    return s;
  });
  return handle;
}

std::size_t Dos::ReadFile(int handle, void* buffer, std::size_t count) {
  std::size_t done = 0;
  Impl::OpenFile* f = Impl::Lookup(*this, handle);
  Impl::Perform(*this, "BlockRead", Impl::PathOf(f), [&]() -> Step {
    f = Impl::Lookup(*this, handle);  // a retry finds the handle as the handler left it
    if (f == nullptr) return Error(dosErrInvalidHandle);
    if (f->mode == AccessMode::write) return Error(dosErrAccessDenied);
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
      const ssize_t n = read(f->fd, out + done, count - done);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return Impl::HostFailure(errno, false, f->drive, f->hostPath, false);
      }
      done += static_cast<std::size_t>(n);
    }
    return Ok();
  });
  return done;
}

std::size_t Dos::WriteFile(int handle, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  Impl::OpenFile* f = Impl::Lookup(*this, handle);
  const auto outcome = Impl::Perform(*this, "BlockWrite", Impl::PathOf(f), [&]() -> Step {
    f = Impl::Lookup(*this, handle);  // a retry finds the handle as the handler left it
    if (f == nullptr) return Error(dosErrInvalidHandle);
    if (f->mode == AccessMode::read) return Error(dosErrAccessDenied);
    if (count == 0) {
      // A write of no bytes sets the file's length to the current position.
      const off_t here = lseek(f->fd, 0, SEEK_CUR);
      if (here < 0 || ftruncate(f->fd, here) != 0) return Impl::HostFailure(errno, true, f->drive, f->hostPath, false);
      return Ok();
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (done < count) {
      const ssize_t n = write(f->fd, in + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        if (DosErrorFromErrno(err, false) == dosErrShortWrite) return Error(dosErrShortWrite);
        return Impl::HostFailure(err, true, f->drive, f->hostPath, false);
      }
      if (n == 0) return Error(dosErrShortWrite);
      done += static_cast<std::size_t>(n);
    }
    if (verify_ && fdatasync(f->fd) != 0 && errno == EIO) return Critical(true, f->drive, critWriteFault, f->hostPath);
    return Ok();
  });
  if (outcome == Impl::Outcome::ignored) return count;
  return done;
}

std::int64_t Dos::SeekFile(int handle, std::int64_t offset, SeekOrigin origin) {
  std::int64_t position = -1;
  Impl::OpenFile* f = Impl::Lookup(*this, handle);
  Impl::Perform(*this, "Seek", Impl::PathOf(f), [&]() -> Step {
    f = Impl::Lookup(*this, handle);  // a retry finds the handle as the handler left it
    if (f == nullptr) return Error(dosErrInvalidHandle);
    const int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
    const off_t r = lseek(f->fd, static_cast<off_t>(offset), whence);
    if (r < 0) return Error(dosErrInvalidFunction);
    position = r;
    return Ok();
  });
  return position;
}

std::uint32_t Dos::FileSize(int handle) {
  std::uint32_t size = 0;
  Impl::OpenFile* f = Impl::Lookup(*this, handle);
  Impl::Perform(*this, "FileSize", Impl::PathOf(f), [&]() -> Step {
    f = Impl::Lookup(*this, handle);  // a retry finds the handle as the handler left it
    if (f == nullptr) return Error(dosErrInvalidHandle);
    struct stat st {};
    if (fstat(f->fd, &st) != 0) return Impl::HostFailure(errno, false, f->drive, f->hostPath, false);
    size = ReportedSize(st);
    return Ok();
  });
  return size;
}

bool Dos::CloseFile(int handle) {
  Impl::OpenFile* f = Impl::Lookup(*this, handle);
  const std::string name = Impl::PathOf(f);
  bool released = false;
  return Impl::Perform(*this, "Close", name, [&]() -> Step {
           // The host releases the descriptor even when closing reports an error, so a retry
           // after a write fault has nothing left to do.
           if (released) return Ok();
           f = Impl::Lookup(*this, handle);
           if (f == nullptr) return Error(dosErrInvalidHandle);
           const int fd = f->fd;
           const std::uint8_t drive = f->drive;
           const std::string path = f->hostPath;
           impl_->handles[handle].reset();
           f = nullptr;
           released = true;
           if (close(fd) != 0 && errno == EIO) return Critical(true, drive, critWriteFault, path);
           return Ok();
         }) != Impl::Outcome::failed;
}

bool Dos::DeleteFile(std::string_view path) {
  return Impl::Perform(*this, "Erase", path, [&]() -> Step {
           Impl::Target t;
           Step s = Impl::Resolve(*this, path, true, t, dosErrFileNotFound);
           if (s.critical || s.error) return s;
           if (t.trailingSeparator) return Error(dosErrPathNotFound);
           if (t.finalName.empty() || t.finalName == "." || t.finalName == "..") return Error(dosErrAccessDenied);
           if (!t.entry) return Error(dosErrFileNotFound);
           if (t.stat.attribute & (attrDirectory | attrReadOnly)) return Error(dosErrAccessDenied);
           if (unlink(t.hostPath.c_str()) != 0) return Impl::HostFailure(errno, true, t.drive, t.hostPath, false);
           return Ok();
         }) != Impl::Outcome::failed;
}

bool Dos::RenameFile(std::string_view oldPath, std::string_view newPath) {
  return Impl::Perform(*this, "Rename", oldPath, [&]() -> Step {
           Impl::Target from, to;
           Step s = Impl::Resolve(*this, oldPath, true, from, dosErrFileNotFound);
           if (s.critical || s.error) return s;
           if (from.trailingSeparator) return Error(dosErrPathNotFound);
           if (from.finalName.empty() || from.finalName == "." || from.finalName == "..")
             return Error(dosErrAccessDenied);
           if (!from.entry) return Error(dosErrFileNotFound);
           Impl::Parsed p;
           s = Impl::Parse(*this, newPath, p);
           if (s.error) return s;
           if (p.drive != from.drive) return Error(dosErrNotSameDevice);
           s = Impl::Resolve(*this, newPath, true, to, dosErrPathNotFound);
           if (s.critical || s.error) return s;
           if (to.trailingSeparator) return Error(dosErrPathNotFound);
           if (to.finalName.empty() || to.finalName == "." || to.finalName == "..") return Error(dosErrAccessDenied);
           if (to.entry) return Error(dosErrAccessDenied);
           if (RenameNoReplace(from.hostPath, to.hostPath) == 0) return Ok();
           int err = errno;
           if (err == EEXIST) return Error(dosErrAccessDenied);  // a name the drive cannot show
           // One DOS drive may span several host file systems: a file is then moved by copying.
           if (err == EXDEV && (from.stat.attribute & (attrDirectory | attrSystem)) == 0) {
             err = MoveAcrossFileSystems(from.hostPath, to.hostPath);
             if (err == 0) return Ok();
           }
           return Impl::HostFailure(err, true, from.drive, from.hostPath, false);
         }) != Impl::Outcome::failed;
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
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    lastError_ = dosErrFileNotFound;
    return -1;
  }
  if (access(path.c_str(), X_OK) != 0) {
    lastError_ = dosErrAccessDenied;
    return -1;
  }
  std::vector<std::string> args{path};
  {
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
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& s : environment_.Strings())
    if (!s.empty()) envStrings.push_back(s);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string dir = CurrentHostDirectory(currentDrive_);

  // The child's exec failure comes back through a pipe that closes on a successful exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    lastError_ = dosErrInsufficientMemory;
    return -1;
  }
  // The console's interrupt and quit keys belong to the child while it runs.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // The child gets the default actions, except for signals this program was started with
    // ignored (nohup, a background job), which stay ignored for it too.
    const bool intIgnored = oldInt.sa_handler == SIG_IGN, quitIgnored = oldQuit.sa_handler == SIG_IGN;
    for (int s : {SIGTERM, SIGHUP, SIGPIPE}) {
      struct sigaction now {};
      sigaction(s, nullptr, &now);
      if (now.sa_handler != SIG_IGN) sigaction(s, &dfl, nullptr);
    }
    if (!intIgnored) sigaction(SIGINT, &dfl, nullptr);
    if (!quitIgnored) sigaction(SIGQUIT, &dfl, nullptr);
    sigaction(SIGXFSZ, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      // Keep the host's directory when the DOS one has gone.
    }
    execve(path.c_str(), argv.data(), envp.data());
    const int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(kExecFailed);
  }
  close(report[1]);
  int result = -1;
  if (pid < 0) {
    lastError_ = dosErrInsufficientMemory;
  } else {
    int childErr = 0;
    ssize_t n;
    do {
      n = read(report[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof childErr)) {
      lastError_ = childErr == ENOENT ? dosErrFileNotFound : dosErrAccessDenied;
    } else {
      lastError_ = dosOk;
      result = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalExitBase + WTERMSIG(status);
    }
  }
  close(report[0]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

}  // namespace tol::dos
