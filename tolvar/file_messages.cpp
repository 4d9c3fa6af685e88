#include "tolvar/file_messages.h"

#include <algorithm>

#include "platform/console/console.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/errors.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::tolvar {
namespace {

constexpr std::size_t kFrameAllowance = 2;
constexpr std::size_t kErrorMinWidth = 30;
constexpr std::size_t kOverwriteMinWidth = 40;
constexpr std::uint16_t kErrorTop = 14;
constexpr std::uint16_t kErrorBottom = 18;
constexpr std::uint16_t kOverwriteTop = 12;
constexpr std::uint16_t kOverwriteBottom = 16;
constexpr std::size_t kPressKeyLength = 25;
constexpr std::string_view kPressKey = " Press any key to continue";
constexpr std::string_view kOutputExists = "Output file exists";
constexpr std::string_view kOverwrite = "Overwrite?";
constexpr std::string_view kOverwriteInSet = "Overwrite (Yes/No/All)?";
constexpr int kExistsHalf = 9;

console::WindowSpec MessageSpec(std::size_t w, std::uint16_t y1, std::uint16_t y2,
                                const trdisk::ColourSet& colours) {
  const auto x1 = static_cast<std::uint16_t>((console::kScreenColumns - static_cast<int>(w)) / 2);
  return console::FramedWindow(x1, y1, static_cast<std::uint16_t>(console::kScreenColumns - x1), y2,
                               colours.messageFore, colours.messageBack, console::doubleLineFrame, true, true);
}

}  // namespace

std::string_view FileErrorText(std::uint8_t code) {
  switch (code) {
    case dos::dosOk: return "";
    case dos::dosErrFileNotFound: return "File not found";
    case dos::dosErrPathNotFound: return "Path not found";
    case dos::dosErrTooManyOpenFiles: return "Too many open files";
    case dos::dosErrAccessDenied: return "Access denied";
    case dos::dosErrInsufficientMemory: return "Insufficient memory";
    case dos::dosErrInvalidAccessCode: return "Invalid access code";
    case dos::dosErrInvalidDrive: return "Invalid drive specified";
    case dos::dosErrRemoveCurrentDir: return "Can not remove dir";
    case dos::dosErrNotSameDevice: return "Not same device";
    case dos::dosErrShortWrite: return "Disk full";
    default: return "Disk error";
  }
}

std::string_view VolErrorText(std::uint8_t code) {
  switch (code) {
    case trdisk::errOk: return "";
    case trdisk::errNotTrdos: return "Not a TR-DOS disk";
    case trdisk::errNoVolume: return "No TR-DOS disk";
    case trdisk::errDiskFull: return "TR-DOS disk full";
    case trdisk::errCatalogueFull: return "TR-DOS catalogue full";
    case trdisk::errNotFound: return "TR-DOS file not found";
    case trdisk::errFileTooLarge: return "File too large for TR-DOS";
    case trdisk::errBadLayout: return "TR-DOS catalogue damaged";
    case trdisk::errBadName: return "Invalid TR-DOS file name";
    default: return "TR-DOS disk error";
  }
}

console::WindowSpec FileErrorWindowSpec(std::size_t textLength, const trdisk::ColourSet& colours) {
  return MessageSpec(std::max(textLength + kFrameAllowance, kErrorMinWidth), kErrorTop, kErrorBottom, colours);
}

console::WindowSpec OverwriteWindowSpec(std::size_t nameLength, const trdisk::ColourSet& colours) {
  return MessageSpec(std::max(nameLength + kFrameAllowance, kOverwriteMinWidth), kOverwriteTop,
                     kOverwriteBottom, colours);
}

void FileMessages::DropWaitingKeys() {
  while (console_.KeyWaiting()) console_.ReadKey();
}

bool FileMessages::ShowFileError(std::uint8_t code) {
  if (code == 0) return true;
  ShowMessage(FileErrorText(code));
  return false;
}

bool FileMessages::ShowVolError(std::uint8_t code) {
  if (code == trdisk::errOk) return true;
  ShowMessage(VolErrorText(code));
  return false;
}

void FileMessages::ShowMessage(std::string_view text) {
  const int w = static_cast<int>(std::max(text.size() + kFrameAllowance, kErrorMinWidth));
  const console::WindowHandle win =
      console_.OpenWindow(console::CentredOn(console_.Size(), FileErrorWindowSpec(text.size(), colours_)));
  console_.MoveCursor((w - static_cast<int>(text.size())) / 2, 1);
  console_.WriteText(text);
  console_.MoveCursor((w - static_cast<int>(kPressKeyLength)) / 2, 2);
  console_.WriteText(kPressKey);
  DropWaitingKeys();
  if (console_.ReadKey() == 0) console_.ReadKey();
  console_.CloseWindow(win);
}

std::uint8_t FileMessages::AskAboutExisting(std::string_view name, std::string_view question) {
  const std::size_t nul = name.find('\0');
  if (nul != std::string_view::npos) name = name.substr(0, nul);
  const int w = static_cast<int>(std::max(name.size() + kFrameAllowance, kOverwriteMinWidth));
  const console::WindowHandle win =
      console_.OpenWindow(console::CentredOn(console_.Size(), OverwriteWindowSpec(name.size(), colours_)));
  console_.MoveCursor(w / 2 - kExistsHalf, 1);
  console_.WriteText(kOutputExists);
  console_.MoveCursor((w - static_cast<int>(name.size())) / 2, 2);
  console_.SetTextColour(colours_.highlight);
  console_.WriteText(name);
  console_.SetTextColour(colours_.messageFore);
  console_.MoveCursor(w / 2 - static_cast<int>(question.size()) / 2, 3);
  console_.WriteText(question);
  DropWaitingKeys();
  const std::uint8_t key = console_.ReadKey();
  console_.CloseWindow(win);
  if (key == 0) console_.ReadKey();  // the second byte of an extended key
  return key;
}

bool FileMessages::AskOverwrite(std::string_view name) {
  const std::uint8_t key = AskAboutExisting(name, kOverwrite);
  if (key == 0) return false;
  return key == '\r' || cp437::AsciiUpper(key) == 'Y';
}

FileMessages::Overwrite FileMessages::AskOverwriteInSet(std::string_view name) {
  const std::uint8_t key = AskAboutExisting(name, kOverwriteInSet);
  if (key == 0) return Overwrite::no;
  const auto upper = cp437::AsciiUpper(key);
  if (key == '\r' || upper == 'Y') return Overwrite::yes;
  return upper == 'A' ? Overwrite::all : Overwrite::no;
}

}  // namespace tol::tolvar
