// The rows of the help window, in code page 437 bytes.
#pragma once

#include <array>
#include <string>

namespace tol::tolvar {

inline constexpr std::size_t kHelpRows = 16;
// Row k (0-based) of the help text; empty strings are empty rows.
const std::array<std::string, kHelpRows>& HelpRows();

}  // namespace tol::tolvar
