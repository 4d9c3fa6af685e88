// DOS path text: ASCIZ, "\" or "/" between components, an optional drive letter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/step.h"

namespace tol::dos {

inline constexpr char kDosSeparator = '\\';
inline constexpr char kDriveColon = ':';
inline constexpr std::size_t kMaxDosPath = 127;  // longest path text a DOS call accepts

// A DOS path is an ASCIZ string: it ends at its first NUL byte.
inline std::string_view Asciiz(std::string_view path) { return path.substr(0, path.find('\0')); }

// A DOS path taken apart.
struct DosPath {
  std::uint8_t drive = 0;
  // Components (CP437) as written; a relative path starts with an empty component that
  // stands for the drive's current directory. "\" alone has none.
  std::vector<std::string> parts;
  bool trailingSeparator = false;  // ended in "\": it names a directory, no file
};

// Parses a path relative to the current drive. A drive letter that is no DOS drive is
// "invalid drive"; an empty path, one too long or one with an empty component inside
// ("A\\B") "path not found".
Step ParseDosPath(std::string_view path, std::uint8_t currentDrive,
                  const std::function<bool(std::uint8_t)>& driveExists, DosPath& out);

}  // namespace tol::dos
