// DOS file error messages and the overwrite question: message windows in the style of
// the Abort/Retry window, answered by one key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/window_description.h"
#include "trdisk/errorreport/colour_set.h"

namespace tol::console {
class Console;
}

namespace tol::tolvar {

// Text shown for a file error code (empty for 0).
std::string_view FileErrorText(std::uint8_t code);

// Text shown when a TR-DOS operation failed, by its VolError (empty for 0).
std::string_view VolErrorText(std::uint8_t code);

// Corners of the two windows (frame included).
console::WindowSpec FileErrorWindowSpec(std::size_t textLength, const trdisk::ColourSet& colours);
console::WindowSpec OverwriteWindowSpec(std::size_t nameLength, const trdisk::ColourSet& colours);

class FileMessages {
 public:
  FileMessages(console::Console& console, const trdisk::ColourSet& colours)
      : console_(console), colours_(colours) {}

  // code 0: true, nothing shown. Otherwise the message, a key, false.
  bool ShowFileError(std::uint8_t code);
  // The same window for the VolError of a failed TR-DOS operation: errOk gives
  // true with nothing shown, any other code its reason, a key, false.
  bool ShowVolError(std::uint8_t code);
  // The window of ShowFileError with any text; waits for a key.
  void ShowMessage(std::string_view text);
  // "Output file exists" / name / "Overwrite?": Enter, y or Y give true.
  bool AskOverwrite(std::string_view name);
  // The same question inside a copy of marked files: "Overwrite (Yes/No/All)?".
  enum class Overwrite : std::uint8_t { no, yes, all };
  Overwrite AskOverwriteInSet(std::string_view name);

 private:
  void DropWaitingKeys();
  // The window of both questions: "Output file exists", the name, question. Returns the
  // key (0 for an extended key, whose second byte is read too).
  std::uint8_t AskAboutExisting(std::string_view name, std::string_view question);

  console::Console& console_;
  const trdisk::ColourSet& colours_;
};

}  // namespace tol::tolvar
