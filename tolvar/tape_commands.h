// Tapes (TAP, TZX) on the PC-DOS panel: F9 lists the blocks of one, F5 copies its files
// onto the TR-DOS disk as toldisk's put does, after one question for the whole tape.
#pragma once

#include <string_view>

namespace tol::tolvar {

// A PC file the panel treats as a tape: its name ends in .TAP or .TZX.
bool IsTapeName(std::string_view dosName);

}  // namespace tol::tolvar
