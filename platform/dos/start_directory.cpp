#include "platform/dos/start_directory.h"

#include <algorithm>

#include "platform/dos/host_drive.h"

namespace tol::dos {
namespace {

std::vector<std::string> Components(const std::string& path) {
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
}

}  // namespace

StartPlace PlaceStart(const std::array<std::string, kDriveCount>& roots, const std::string& start,
                      const DosTextLength& dosTextLength) {
  const std::vector<std::string> startParts = Components(start);
  int best = -1;
  std::size_t bestLength = 0;
  for (std::uint8_t i = 0; i < kDriveCount; ++i) {
    if (roots[i].empty()) continue;
    const std::vector<std::string> rootParts = Components(roots[i]);
    if (rootParts.size() > startParts.size()) continue;
    if (!std::equal(rootParts.begin(), rootParts.end(), startParts.begin())) continue;
    if (best < 0 || rootParts.size() > bestLength) {
      best = i;
      bestLength = rootParts.size();
    }
  }
  StartPlace place;
  if (best >= 0) {
    const auto drive = static_cast<std::uint8_t>(best);
    std::vector<std::string> below(startParts.begin() + static_cast<std::ptrdiff_t>(bestLength), startParts.end());
    if (dosTextLength(drive, below) <= kMaxDirectoryAfterRoot) {
      place.drive = drive;
      place.current = std::move(below);
      return place;
    }
  }
  for (std::uint8_t i = kDriveC; i < kDriveCount; ++i) {
    if (roots[i].empty()) {
      place.drive = i;
      place.newRoot = start;
      return place;
    }
  }
  for (std::uint8_t i = kDriveC; i < kDriveCount; ++i) {
    if (!roots[i].empty()) {
      place.drive = i;
      return place;
    }
  }
  return place;
}

}  // namespace tol::dos
