// Whole reads and writes at an offset of a host file descriptor: the image file, its
// journal and the new files that replace it all need them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tol::floppy {

// Writes all `count` bytes at `offset`, retrying short writes and EINTR; false with
// errno set (EIO for a write that stored nothing) when the host refused.
inline bool WriteAllAt(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to `count` bytes at `offset` into `bytes`, retrying short reads and EINTR;
// `got` says how many the file had there (fewer at its end). False with errno set
// when the host refused.
inline bool ReadAllAt(int fd, std::uint64_t offset, std::uint8_t* bytes, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, bytes + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tol::floppy
