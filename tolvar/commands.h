// The file manager's commands on the file under the cursor bar (copy, rename, delete),
// the squeeze of the TR-DOS disk, the drive menus and the DOS shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/window_description.h"
#include "trdisk/archive/archive.h"
#include "trdisk/trvol/tr_layout.h"

namespace tol::console {
class Console;
}
namespace tol::dos {
class Dos;
}
namespace tol::trdisk {
class TrVol;
}

namespace tol::tolvar {

class Screen;
class FileMessages;
class Panels;
class TrSession;

// The modules a command works with.
struct CommandContext {
  console::Console& console;
  Screen& screen;
  dos::Dos& dos;
  trdisk::TrVol& vol;
  FileMessages& messages;
  Panels& panels;
};

// A question about a set of files ("Copy 3 marked files to PC-DOS ?"), centred in
// the question window; Enter, y or Y is yes.
bool AskAboutSet(CommandContext& c, const std::string& question);

// Capacities of the edited names.
inline constexpr std::size_t kPcPathCapacity = 65;
inline constexpr std::size_t kTrNameCapacity = 8;
inline constexpr std::size_t kTransferPiece = 4096;

// F5: copy between the panels.
class CopyCommands {
 public:
  explicit CopyCommands(CommandContext context) : c_(context) {}
  void CopyCommand();
  void CopyToPc();
  void CopyToTr();
  // F5 with files marked on the active panel: one question for the set, then each file
  // under the name the single copy offers; a name that exists on the other side asks
  // Yes, No or All.
  void CopyMarked();
  // Program end (terminating signal, Abort, fatal error) during a copy to the
  // PC side: the archive file being written is erased, as after a failed write.
  void AtProgramEnd();

 private:
  // A DOS name test without special attributes; false also when the search itself
  // failed (the error stays in the DOS layer for ShowFileError).
  bool PcFileExists(std::string_view path, std::uint8_t& error);

  // The steps of CopyToPc, in the order of its dialog. Each shows its own
  // message and gives false when the copy ends there.
  bool AskPcTarget(const trdisk::EntryHead& head, std::string& path);  // name, overwrite question
  bool WriteArchiveHeader(int file, const trdisk::EntryHead& head, std::uint16_t dataSize);
  bool CopyDataToPc(std::uint16_t index, std::uint16_t dataSize, int file);  // false also on Esc
  // The archive file being written (writing_) filled from TR-DOS file `index` and closed,
  // for the single copy and the marked set alike; on failure it is erased.
  bool WriteArchive(TrSession& disk, std::uint16_t index, const trdisk::EntryHead& head);
  void EraseArchive();  // closes and erases the archive file being written

  // The steps of CopyToTr.
  std::optional<trdisk::ArchiveHeader> ReadHeaderOf(int file, const std::string& pcName);
  void ShowNotAnArchive(const std::string& pcName);
  bool AskTrName(const std::string& pcName, const trdisk::ArchiveHeader& header, trdisk::TrName& name);
  bool CopyDataToTr(int file, std::uint16_t index, std::uint32_t dataSize);
  // The rest of a copy to TR-DOS once the name is chosen, for the single copy and the
  // marked set alike: the overwrite question (mayReplace), the data, the entry's
  // parameters, the write-back. Closes the PC file on every way out.
  enum class Outcome : std::uint8_t { copied, left, failed };  // left: the old file kept
  Outcome WriteTrFile(int file, const trdisk::ArchiveHeader& header, const trdisk::TrName& name,
                      const std::function<bool(std::string_view)>& mayReplace);
  // A tape instead of an archive file: all its files, after one question unless `ask` is
  // false (a marked set asked already); false when it failed (the reason was shown).
  bool CopyTapeToTr(const std::string& dosName, bool ask = true);

  // One file of a marked set; false when the set stops there (the reason was shown).
  enum class Replace : std::uint8_t { ask, all };
  bool CopyMarkedToPc(std::size_t line, Replace& replace);
  bool CopyMarkedToTr(std::size_t line, Replace& replace);
  bool MayReplace(std::string_view name, Replace& replace);
  // The messages of a failed step; inside a marked set they name the file it stopped at
  // ("TR-DOS disk full: GAME.$C"), so that the user knows which files went.
  bool ShowFileError(std::uint8_t code);
  bool ShowVolError(std::uint8_t code);
  void ShowMessage(std::string_view text);

  struct Archive {
    int file = -1;
    std::string path;
  };
  CommandContext c_;
  std::optional<Archive> writing_;  // the archive file CopyToPc is writing
  std::string setFile_;             // the file of a marked set being copied
};

// F6, F8, F7.
class FileCommands {
 public:
  explicit FileCommands(CommandContext context) : c_(context) {}
  void RenameCommand();
  void DeleteCommand();
  void SqueezeCommand();
  // F8 with files marked on the active panel: one question, then every marked file.
  void DeleteMarked();

 private:
  void RenameTr();
  void RenamePc();
  void DeleteTr();
  void DeletePc();
  // Drops waiting keys, reads one: Enter, y or Y is yes; extended keys are no.
  bool AskYes();
  void EndTrChange(console::WindowHandle dialog, bool quiet);
  console::WindowHandle OpenPcDialog(std::string_view title, const std::string& path, int y2);
  CommandContext c_;
};

// F2 and F3.
class DriveCommands {
 public:
  DriveCommands(CommandContext context, std::function<std::uint8_t(std::uint8_t)> biosDriveType)
      : c_(context), biosDriveType_(std::move(biosDriveType)) {}
  void ChangeDrive();
  void DosShell();

 private:
  void ChangeTrDrive();
  void ChangePcDrive();
  CommandContext c_;
  std::function<std::uint8_t(std::uint8_t)> biosDriveType_;
};

// The text of a PC path in the dialogs: the directory, a backslash unless it already
// ends in one, then the name.
std::string JoinDosPath(std::string_view directory, std::string_view name);

}  // namespace tol::tolvar
