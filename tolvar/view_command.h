// F9: the file under the cursor bar, full screen: a BASIC program as its listing, a
// screen as a picture in half blocks, anything else as a hex dump. On the TR-DOS panel
// the file is read from the disk; on the PC-DOS panel an archive file is shown as the
// TR-DOS file it holds, any other file as its bytes. Esc or F10 closes the view and the
// screen comes back as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tolvar/commands.h"

namespace tol::tolvar {

class ViewCommand {
 public:
  explicit ViewCommand(CommandContext context) : c_(context) {}
  void ViewFile();

 private:
  struct Subject {
    std::string title;
    std::uint8_t type = 0;       // 0: a PC file that is no archive file
    std::uint16_t start = 0;
    std::uint16_t length = 0;    // for BASIC: the program without its variables
    std::vector<std::uint8_t> body;
  };
  bool ReadTrFile(Subject& s);
  bool ReadPcFile(Subject& s);
  bool ViewTape();  // a tape on the PC-DOS panel: its blocks (tape_commands.cpp); false: no tape
  void ShowLines(const std::string& title, const std::vector<std::string>& utf8Lines);
  void ShowScreen(const std::string& title, const std::vector<std::uint8_t>& data);
  // Waits for a key of the view; false for Esc or F10. Sets the scroll step for movement keys.
  bool NextKey(long& step, long page);

  CommandContext c_;
};

}  // namespace tol::tolvar
