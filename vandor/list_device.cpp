#include "vandor/list_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tol::vandor {

namespace {
constexpr mode_t newFileMode = 0644;
}

ListDevice::~ListDevice() {
  if (fd_ >= 0) close(fd_);
}

void ListDevice::Put(std::uint8_t byte) {
  if (path_.empty() || failed_) return;
  if (fd_ < 0) {
    // Opened at the first byte, so that a session that prints nothing leaves no file.
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, newFileMode);
    if (fd_ < 0) {
      failed_ = true;
      return;
    }
  }
  while (write(fd_, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace tol::vandor
