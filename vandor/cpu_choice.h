// Which processor runs the CP/M programs: the 8080 (the default) or the Z80.
#pragma once

#include <optional>
#include <string_view>

namespace tol::vandor {

enum class CpuKind : unsigned char { i8080, z80 };

// The value of TOLVAR_CPM_CPU: "8080" or "z80" (any case, "i8080" too);
// nothing for any other value.
std::optional<CpuKind> ParseCpuKind(std::string_view value);

}  // namespace tol::vandor
