// The DOS services of the programs, carried out on the host file system: drive letters
// mapped to host directories, current drive and directories, 8.3 names, directory search,
// files by handle, the last error code, the critical-error (INT 24h) and Ctrl-C (INT 23h)
// hooks, the guard against re-entering DOS, the environment block and program execution.
//
// All DOS-side text (paths, names) is code page 437 bytes. One Dos object per program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/config.h"
#include "platform/dos/datetime.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/environment.h"
#include "platform/dos/errors.h"
#include "platform/dos/file_table.h"
#include "platform/dos/host_drive.h"
#include "platform/dos/host_entry.h"
#include "platform/dos/host_file_id.h"
#include "platform/dos/names.h"
#include "platform/dos/program_frame.h"
#include "platform/dos/start_directory.h"
#include "platform/dos/step.h"

namespace tol::dos {

inline constexpr std::uint8_t kDriveA = 0;
inline constexpr std::uint8_t kMinLastDrive = 4;  // DOS's default LASTDRIVE is E:

// Answer of the critical-error handler; the values are DOS's action codes.
enum class CriticalAction : std::uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

using CriticalHandler = std::function<CriticalAction(const CriticalError&)>;
// Ctrl-C handler: true = go on (the interrupted call starts again), false = end the program.
using CtrlCHandler = std::function<bool()>;

// One directory search result, as DOS leaves it in the disk transfer area.
struct SearchRecord {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
  std::array<char, kMaxDosNameLength + 1> name{};  // "NAME.EXT", NUL-ended (CP437)
  HostFileId host;                                 // what the name stands for on the host
  // Search position, kept between FindFirst and FindNext; callers leave it alone.
  std::shared_ptr<const void> state;
  std::size_t next = 0;
};

// One entry of a host directory as DOS sees it.
struct DirectoryEntry {
  std::string hostName;   // UTF-8
  std::string dosName;    // CP437, "NAME.EXT"
  std::uint8_t attribute = 0;
  PackedDateTime stamp;
  std::uint32_t size = 0;
};

class Dos {
 public:
  explicit Dos(const config::Config& config, EnvironmentBlock environment = {});
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // --- Drives and directories --------------------------------------------------------
  std::uint8_t CurrentDrive() const { return currentDrive_; }
  // Selects a drive; a letter that is no DOS drive leaves the current drive unchanged.
  void SelectDrive(std::uint8_t drive);
  // Highest drive index DOS reports: at least 4 (E:), else the highest mapped letter.
  std::uint8_t LastDriveIndex() const;
  // The letter is a DOS drive (a mapped directory, or floppy A: or B:, which have no DOS disk).
  bool DriveExists(std::uint8_t drive) const;
  // Host directory of a drive's root; empty when it has none.
  const std::string& DriveRoot(std::uint8_t drive) const;
  // "C:\DIR\SUB" of the current drive (or of the given one).
  std::string GetCurrentDirectory() const;
  std::string GetCurrentDirectory(std::uint8_t drive) const;
  // Host directory that is the current directory of a drive.
  std::string CurrentHostDirectory(std::uint8_t drive) const;
  // Relative or absolute path, optionally with a drive, which it then also selects.
  bool ChangeDirectory(std::string_view path);
  bool MakeDirectory(std::string_view path);
  bool RemoveDirectory(std::string_view path);

  bool DosVerifyOn() const { return verify_; }

  // --- Names --------------------------------------------------------------------------
  // Host path for a DOS path: the existing entry (found case-insensitively), or, when the
  // last component does not exist yet, the host name a new file of that name gets. Sets
  // LastError; nothing on failure. drive receives the path's drive.
  std::optional<std::string> HostPathOf(std::string_view dosPath, std::uint8_t* drive = nullptr);
  // The DOS path still names the host file that a search found under it. False when it
  // names another file (the directory changed, so the 8.3 aliases moved) or nothing; the
  // last error is then "file not found".
  bool NamesHostFile(std::string_view dosPath, const HostFileId& host);
  // Entries of a directory given by a DOS path ("" = current directory of the current
  // drive), without "." and "..", in a stable order, with their DOS names.
  std::optional<std::vector<DirectoryEntry>> ListDirectory(std::string_view dosPath);

  // --- Directory search -----------------------------------------------------------------
  // pattern: a path whose last component may hold '?' and '*'. Mask rule as DOS: an entry
  // whose hidden, system or directory bit is missing from the mask is skipped; mask 08h
  // asks for the volume label (there is none). "." and ".." come first in subdirectories.
  bool FindFirst(std::string_view pattern, std::uint8_t mask, SearchRecord& record);
  bool FindNext(SearchRecord& record);

  // Where the directory listing behind the last FindFirst stands: its drive, host
  // directory and listing mark (see ListingCache).
  struct SearchMark {
    std::uint8_t drive = 0;
    std::string dirHost;
    ListingMark listing;
  };
  const SearchMark& LastSearchMark() const { return lastSearch_; }
  // What changed in a searched directory since mark: each host name made, removed or
  // replaced there, with the record a search under `mask` gives it now (none when it is
  // gone or the mask passes it over). Nothing when the directory must be searched whole
  // again (it was read again, its aliases moved, it is not kept, or it is gone). On an
  // answer, mark moves on to the state it brings the caller to.
  struct SearchChange {
    std::string hostName;
    std::optional<SearchRecord> record;
  };
  std::optional<std::vector<SearchChange>> SearchChangesSince(SearchMark& mark, std::uint8_t mask);

  // --- Files by handle ------------------------------------------------------------------
  int CreateFile(std::string_view path);                 // create or truncate, read-write
  int OpenFile(std::string_view path, AccessMode mode);
  int OpenFile(std::string_view path);                   // read-write, else read-only
  // Count done. Writing 0 bytes sets the file's length to the current position (as DOS).
  std::size_t ReadFile(int handle, void* buffer, std::size_t count);
  std::size_t WriteFile(int handle, const void* buffer, std::size_t count);
  // New position from the start; -1 on failure.
  std::int64_t SeekFile(int handle, std::int64_t offset, SeekOrigin origin);
  std::uint32_t FileSize(int handle);                    // saturates at kMaxReportedSize
  bool CloseFile(int handle);
  bool DeleteFile(std::string_view path);
  bool RenameFile(std::string_view oldPath, std::string_view newPath);

  // Code of the last operation: 0, a DOS error code, or dosErrShortWrite.
  DosError LastError() const { return lastError_; }
  void ClearError() { lastError_ = dosOk; }

  // Stop-on-error mode: a failing file call ends the program (exit code 1) with a message
  // naming the operation, the error and the path, e.g. "ChDir : path not found : C:\OLD".
  void SetStopOnError(bool on) { stopOnError_ = on; }

  // --- Critical errors, Ctrl-C and the re-entry guard ---------------------------------------
  // The handler runs inside the failing call, with the guard still set: a handler that
  // calls DOS lifts it with GuardLift. Without a handler every critical error fails (83).
  void SetCriticalErrorHandler(CriticalHandler handler) { criticalHandler_ = std::move(handler); }
  void SetCtrlCHandler(CtrlCHandler handler) { ctrlCHandler_ = std::move(handler); }
  // Called by the console's break checking when Ctrl-C was seen: runs the Ctrl-C handler;
  // returns when the program goes on, ends it (Abort, exit code 0) otherwise.
  void HandleCtrlC();

  // True while a DOS call runs; calls made then are refused with dosErrInvalidFunction.
  bool InDos() const { return inDos_; }
  // Lifts the guard for its lifetime (the critical-error handler's window and keyboard).
  class GuardLift {
   public:
    explicit GuardLift(Dos& dos) : dos_(dos), saved_(dos.inDos_) { dos_.inDos_ = false; }
    ~GuardLift() { dos_.inDos_ = saved_; }
    GuardLift(const GuardLift&) = delete;
    GuardLift& operator=(const GuardLift&) = delete;

   private:
    Dos& dos_;
    bool saved_;
  };

  // --- Environment and program execution ----------------------------------------------------
  std::optional<std::string> GetEnvironmentValue(std::string_view name,
                                                 std::size_t capacity = std::string::npos) const {
    return environment_.GetEnvironmentValue(name, capacity);
  }
  // Runs a program (a host path, or a DOS path on a mapped drive) with a command tail split
  // into words, in the current DOS directory, with the user's console, and waits for it.
  // Its exit code (128 + signal number when a signal ended it); -1 when it could not be
  // started (LastError: file not found or access denied).
  int Exec(std::string_view program, std::string_view tail);

 private:
  enum class Outcome { done, ignored, failed };

  // Runs one DOS call: refused while another runs; attempts again after Retry; Ignore,
  // Fail and Abort as DOS has them; sets the last error; ends the program in
  // stop-on-error mode when the call fails (mayStop), naming op and path.
  Outcome Perform(std::string_view op, std::string_view path, const std::function<Step()>& attempt,
                  bool mayStop = true);
  CriticalAction AskCritical(const CriticalError& info);
  Step Parse(std::string_view path, DosPath& out) const;
  // Parse and resolve on the path's drive; drive receives it.
  Step Resolve(std::string_view path, bool write, HostTarget& t, DosError invalidName, std::uint8_t& drive,
               bool allowWildcards = false) const;
  Step OpenAttempt(std::string_view path, AccessMode mode, int& handle, bool readOnlyFallback = false);

  std::array<HostDrive, kDriveCount> drives_;
  FileTable files_;
  std::uint8_t currentDrive_ = kDriveC;
  bool verify_ = false;
  bool stopOnError_ = false;
  bool inDos_ = false;
  bool inHandler_ = false;
  DosError lastError_ = dosOk;
  CriticalHandler criticalHandler_;
  CtrlCHandler ctrlCHandler_;
  EnvironmentBlock environment_;
  SearchMark lastSearch_;
};

}  // namespace tol::dos
