#include "vandor/cpu_choice.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tol::vandor {

std::optional<CpuKind> ParseCpuKind(std::string_view value) {
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "8080" || lower == "i8080") return CpuKind::i8080;
  if (lower == "z80") return CpuKind::z80;
  return std::nullopt;
}

}  // namespace tol::vandor
