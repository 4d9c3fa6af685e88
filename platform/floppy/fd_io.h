// Whole writes to a host file descriptor: the image file and its journal both need them.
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

}  // namespace tol::floppy
