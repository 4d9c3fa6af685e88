#include "tolvar/help_text.h"

namespace tol::tolvar {
namespace {

constexpr char kArrowUp = '\x18';    // code page 437 up arrow
constexpr char kArrowDown = '\x19';  // code page 437 down arrow

}  // namespace

const std::array<std::string, kHelpRows>& HelpRows() {
  static const std::array<std::string, kHelpRows> rows = {
      "  F1 - Display this instructions",
      "  F2 - Change drive",
      "  F3 - DOS shell",
      "  F4 - Reread current directory",
      "  F5 - Copy file",
      "  F6 - Rename file",
      "  F7 - Squeeze (unfragmentation) TR-DOS disk",
      "  F8 - Delete file",
      "",
      "  F10 - Quit Tolvar program",
      "",
      "  Tab - Switch between windows",
      std::string("  ") + kArrowUp + kArrowDown + "/Home/End/PgUp/PgDn - Move cursor bar",
      "",
      "  'Y' or 'Enter' - confirm operation,",
      "   any other key - cancel",
  };
  return rows;
}

}  // namespace tol::tolvar
