// The program's files by handle: which host file each handle stands for, and reading,
// writing, seeking, the size and closing, each as one attempt of the DOS call.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/step.h"

namespace tol::dos {

inline constexpr int kFirstFileHandle = 5;  // 0-4 are the standard devices
inline constexpr int kHandleLimit = 20;     // handles 5 to 19
inline constexpr int kNoHandle = -1;

// Access codes of open.
enum class AccessMode : std::uint8_t { read = 0, write = 1, readWrite = 2 };
enum class SeekOrigin : std::uint8_t { start = 0, current = 1, end = 2 };

class FileTable {
 public:
  FileTable() = default;
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // The lowest free handle; kNoHandle when all are taken.
  int FreeHandle() const;
  // The path the program named the file by (for the stop-on-error message); "" for none.
  std::string DosPathOf(int handle) const;

  // Opens an existing host file (checked stat: the entry that was looked up) into a free
  // handle. readOnlyFallback: a read-only host file system gives "access denied", so that
  // the caller can open read-only instead (opening writes nothing to the disk).
  Step Open(const std::string& hostPath, const struct stat& checked, std::uint8_t drive, std::string dosPath,
            AccessMode mode, bool readOnlyFallback, int& handle);
  // Creates a file where nothing is (no link is followed), or cuts an existing one
  // (checked: the entry that was looked up) to length 0, read-write.
  Step Create(const std::string& hostPath, const struct stat* existing, std::uint8_t drive, std::string dosPath,
              int& handle);

  Step Read(int handle, void* buffer, std::size_t count, std::size_t& done);
  // Writing 0 bytes sets the file's length to the current position (as DOS). verify: the
  // data is flushed to the device and a failure there is a write fault.
  Step Write(int handle, const void* buffer, std::size_t count, bool verify, std::size_t& done);
  Step Seek(int handle, std::int64_t offset, SeekOrigin origin, std::int64_t& position);
  Step Size(int handle, std::uint32_t& size);
  // The handle is free afterwards, also when the host reports an error (then a write
  // fault); released tells a retry that nothing is left to do.
  Step Close(int handle, bool& released);

 private:
  struct OpenFile {
    int fd = -1;
    std::string hostPath;
    std::string dosPath;
    std::uint8_t drive = 0;
    AccessMode mode = AccessMode::readWrite;
  };
  OpenFile* Lookup(int handle);
  const OpenFile* Lookup(int handle) const;

  std::array<std::optional<OpenFile>, kHandleLimit> handles_;
};

}  // namespace tol::dos
