#include "platform/dos/dos_path.h"

#include "platform/cp437/cp437.h"

namespace tol::dos {
namespace {

constexpr char kAltSeparator = '/';

bool IsSeparator(char c) { return c == kDosSeparator || c == kAltSeparator; }

}  // namespace

Step ParseDosPath(std::string_view path, std::uint8_t currentDrive,
                  const std::function<bool(std::uint8_t)>& driveExists, DosPath& out) {
  path = Asciiz(path);
  if (path.empty() || path.size() > kMaxDosPath) return Error(dosErrPathNotFound);
  out.drive = currentDrive;
  if (path.size() >= 2 && path[1] == kDriveColon) {
    const char letter = cp437::AsciiUpper(path[0]);
    if (letter < 'A' || letter > 'Z') return Error(dosErrInvalidDrive);
    out.drive = static_cast<std::uint8_t>(letter - 'A');
    if (!driveExists(out.drive)) return Error(dosErrInvalidDrive);
    path.remove_prefix(2);
  }
  const bool absolute = !path.empty() && IsSeparator(path.front());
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
  if (!absolute) out.parts.insert(out.parts.begin(), std::string());
  return Ok();
}

}  // namespace tol::dos
