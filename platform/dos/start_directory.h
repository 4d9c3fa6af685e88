// Where a program starts in DOS terms: the drive whose root holds the host directory it
// was started in (the deepest such root), and the current directory below that root.
// When no root holds it, or its DOS path would be longer than a DOS path can be, the
// start directory becomes the root of the first free letter from C: on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tol::dos {

inline constexpr std::uint8_t kDriveC = 2;
inline constexpr std::uint8_t kDriveCount = 26;

struct StartPlace {
  std::uint8_t drive = kDriveC;
  std::vector<std::string> current;  // host names below the drive's root
  std::string newRoot;               // not empty: the drive gets this root of its own
};

// Length of the DOS text ("DIR\SUB") of host names below a drive's root.
using DosTextLength = std::function<std::size_t(std::uint8_t drive, const std::vector<std::string>& below)>;

// roots: each letter's root, resolved ("" = none); start: the resolved start directory.
// Without any free letter the start directory is given up for the first mapped letter
// from C: on, in its root.
StartPlace PlaceStart(const std::array<std::string, kDriveCount>& roots, const std::string& start,
                      const DosTextLength& dosTextLength);

}  // namespace tol::dos
