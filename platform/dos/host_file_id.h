// The host file behind a DOS name at the moment it was listed. An 8.3 alias is given by
// the directory's contents, so the same alias may name another file once the directory
// has changed; a program that acts later on a listed name compares this first.
#pragma once

#include <cstdint>
#include <string>

namespace tol::dos {

struct HostFileId {
  std::string hostName;      // UTF-8; empty for "." and ".."
  std::uint64_t device = 0;  // of the file itself (a link inside the drive: its target)
  std::uint64_t inode = 0;

  bool operator==(const HostFileId&) const = default;
};

}  // namespace tol::dos
