// The rows of the help window, in code page 437 bytes.
#pragma once

#include <array>
#include <string>

namespace tol::tolvar {

inline constexpr std::size_t kHelpRows = 16;
// The keys added to the original set, on the help window's bottom border (the 16 rows
// fill the window).
inline constexpr char kHelpKeysBeyond[] = " F9 - View file, Ins - Mark file, Enter - Load image ";
// Row k (0-based) of the help text; empty strings are empty rows.
const std::array<std::string, kHelpRows>& HelpRows();

}  // namespace tol::tolvar
