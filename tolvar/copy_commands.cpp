// F5: a TR-DOS file to an archive file in the PC-DOS directory, and back.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "tolvar/commands.h"
#include "tolvar/dos_names.h"
#include "tolvar/file_messages.h"
#include "tolvar/panels.h"
#include "tolvar/tape_commands.h"
#include "tolvar/screen.h"
#include "tolvar/tr_session.h"
#include "trdisk/archive/archive.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::tolvar {
namespace {

constexpr std::uint16_t kCopyY1 = 10, kCopyY2 = 14;
constexpr std::uint16_t kToPcX1 = 2, kToPcX2 = 77;
constexpr std::uint16_t kToTrX1 = 29, kToTrX2 = 64;
constexpr std::uint16_t kNotArchiveX1 = 20, kNotArchiveX2 = 56;
constexpr int kToPcEditRow = 3, kToPcEditColumn = 5;
constexpr int kToTrEditRow = 3, kToTrEditColumn = 13;
constexpr int kToTrTypeColumn = 23;
constexpr int kNotArchiveNameRow = 3;

std::string TextOf(std::span<const char> field, std::size_t len) { return std::string(field.data(), len); }

// A dialog window for the length of one command.
class Dialog {
 public:
  Dialog(console::Console& console, const console::WindowSpec& spec)
      : console_(console), handle_(console.OpenWindow(spec)) {}
  ~Dialog() { console_.CloseWindow(handle_); }
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

 private:
  console::Console& console_;
  console::WindowHandle handle_;
};

}  // namespace

std::string JoinDosPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}

bool CopyCommands::PcFileExists(std::string_view path, std::uint8_t& error) {
  dos::SearchRecord rec;
  c_.dos.ClearError();
  const bool found = c_.dos.FindFirst(path, 0, rec);
  error = c_.dos.LastError();
  if (found) {
    error = 0;
  } else if (error == dos::dosErrFileNotFound || error == dos::dosErrNoMoreFiles) {
    error = 0;  // absent is an answer, not a failure
  }
  return found;
}

void CopyCommands::CopyCommand() {
  Panels& p = c_.panels;
  if (p.Active().Count() == 0) return;
  if (p.Active().MarkedCount() > 0) {
    CopyMarked();
    return;
  }
  if (p.activePanel == trPanelId) {
    CopyToPc();
  } else {
    CopyToTr();
  }
}

// ---- TR-DOS to PC-DOS ------------------------------------------------------------

void CopyCommands::CopyToPc() {
  Panels& p = c_.panels;
  const std::uint16_t i = p.trPanel.Current().index;
  const trdisk::EntryHead head = p.CurrentTrHead();
  Dialog dialog(c_.console, DialogSpec(c_.screen, kToPcX1, kCopyY1, kToPcX2, kCopyY2));
  std::string path;
  if (!AskPcTarget(head, path)) return;
  c_.dos.ClearError();
  const int file = c_.dos.CreateFile(path);
  if (!ShowFileError(c_.dos.LastError())) return;
  // From here every failure, Esc and the program's end erase the archive file.
  writing_ = Archive{file, path};

  TrSession disk(c_.vol, p.trDrive);
  if (!disk.Opened()) {
    ShowVolError(c_.vol.VolError);
    writing_.reset();  // the new file stays, empty
    c_.dos.CloseFile(file);
    c_.dos.ClearError();
    return;
  }
  if (!WriteArchive(disk, i, head)) return;
  c_.console.SelectWindow(c_.screen.pcPanelWindow);
  p.UpdatePanel(pcPanelId);
  p.DrawPanelRows(pcPanelId, kListFirstRow, 0, p.ListRows());
}

bool CopyCommands::AskPcTarget(const trdisk::EntryHead& head, std::string& path) {
  const auto& colours = c_.screen.colours();
  c_.console.MoveCursor(1, 1);
  c_.console.WriteText("Copy from TR-DOS \"");
  c_.screen.WriteGlyphs(ShortTrName(head.name) + "<" + static_cast<char>(head.type) + ">", colours.dialogFore,
                        colours.dialogBack);
  c_.console.WriteText("\" to PC-DOS:");
  c_.console.NewLine();

  std::array<char, kPcPathCapacity> target{};
  const std::string offered = JoinDosPath(c_.dos.GetCurrentDirectory(), OfferedArchiveName(head.name, head.type));
  std::memcpy(target.data(), offered.data(), std::min(offered.size(), target.size()));
  const std::size_t len = c_.screen.EditLine(kToPcEditRow, kToPcEditColumn, target, colours.labelBack, true);
  if (len == 0) return false;
  path = TextOf(target, len);

  std::uint8_t error = 0;
  const bool exists = PcFileExists(path, error);
  return ShowFileError(error) &&
         (!exists || (c_.messages.AskOverwrite(path) && c_.panels.StillListedAt(path)));
}

bool CopyCommands::WriteArchive(TrSession& disk, std::uint16_t index, const trdisk::EntryHead& head) {
  const Archive a = *writing_;
  const std::uint16_t dataSize = c_.vol.FileBytes(index);
  if (!WriteArchiveHeader(a.file, head, dataSize) || !CopyDataToPc(index, dataSize, a.file)) {
    EraseArchive();
    return false;
  }
  disk.WriteBack();  // nothing has changed, so nothing is written
  writing_.reset();
  c_.dos.CloseFile(a.file);
  if (!ShowFileError(c_.dos.LastError())) {
    c_.dos.DeleteFile(a.path);
    c_.dos.ClearError();
    return false;
  }
  return true;
}

bool CopyCommands::WriteArchiveHeader(int file, const trdisk::EntryHead& head, std::uint16_t dataSize) {
  // The header's first 13 bytes are the entry head byte for byte (a NUL inside the
  // name stays a NUL).
  trdisk::ArchiveHeader archive;
  archive.name = head.name;
  archive.type = head.type;
  archive.start = head.start;
  archive.length = head.length;
  archive.dataSize = dataSize;
  const trdisk::ArchiveHeaderBytes header = trdisk::EncodeArchiveHeader(archive);
  c_.dos.WriteFile(file, header.data(), trdisk::kArchiveChecksummed);
  if (!ShowFileError(c_.dos.LastError())) return false;
  c_.dos.WriteFile(file, header.data() + trdisk::kArchiveChecksummed,
                   trdisk::kArchiveHeaderSize - trdisk::kArchiveChecksummed);
  return ShowFileError(c_.dos.LastError());
}

bool CopyCommands::CopyDataToPc(std::uint16_t index, std::uint16_t dataSize, int file) {
  std::uint32_t remaining = dataSize;
  std::uint16_t sector = 0;
  while (remaining > 0) {
    if (c_.screen.EscapePressed()) return false;  // a shortened archive file is not kept
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(kTransferPiece, remaining));
    c_.vol.ReadFileData(index, sector, n, c_.vol.TransferBuffer());
    if (!ShowVolError(c_.vol.VolError)) return false;
    remaining -= n;
    sector = static_cast<std::uint16_t>(sector + n / trdisk::kSectorBytes);
    std::array<std::uint8_t, kTransferPiece> piece{};
    c_.vol.ReadMemory(c_.vol.TransferBuffer(), std::span<std::uint8_t>(piece.data(), n));
    c_.dos.WriteFile(file, piece.data(), n);
    if (!ShowFileError(c_.dos.LastError())) return false;
  }
  return true;
}

void CopyCommands::EraseArchive() {
  if (!writing_) return;
  const Archive a = *writing_;
  writing_.reset();
  c_.dos.CloseFile(a.file);
  c_.dos.DeleteFile(a.path);
  c_.dos.ClearError();
}

void CopyCommands::AtProgramEnd() { EraseArchive(); }

// ---- PC-DOS to TR-DOS ------------------------------------------------------------

void CopyCommands::CopyToTr() {
  Panels& p = c_.panels;
  const PcPanelEntry e = p.pcPanel.Current();
  if (e.IsDirectory() || !p.StillListed(e)) return;
  if (IsTapeName(e.name)) {
    CopyTapeToTr(e.name);
    return;
  }

  c_.dos.ClearError();
  const int file = c_.dos.OpenFile(e.name, dos::AccessMode::read);
  if (!ShowFileError(c_.dos.LastError())) return;
  // Every way out closes the PC file; only the end of a good copy looks at the close.
  auto closeFile = [&] {
    c_.dos.CloseFile(file);
    c_.dos.ClearError();
  };
  const std::optional<trdisk::ArchiveHeader> header = ReadHeaderOf(file, e.name);
  if (!header) {
    closeFile();
    return;
  }

  Dialog dialog(c_.console, DialogSpec(c_.screen, kToTrX1, kCopyY1, kToTrX2, kCopyY2));
  trdisk::TrName name{};
  if (!AskTrName(e.name, *header, name)) {
    closeFile();
    return;
  }
  const auto askOverwrite = [&](std::string_view trName) { return c_.messages.AskOverwrite(trName); };
  if (WriteTrFile(file, *header, name, askOverwrite) != Outcome::copied) return;
  c_.console.SelectWindow(c_.screen.trPanelWindow);
  p.ReadPanel(trPanelId);
  p.DrawPanelRows(trPanelId, kListFirstRow, 0, p.ListRows());
  p.WriteStatusLine(trPanelId);
}

CopyCommands::Outcome CopyCommands::WriteTrFile(int file, const trdisk::ArchiveHeader& header,
                                                const trdisk::TrName& name,
                                                const std::function<bool(std::string_view)>& mayReplace) {
  // Every way out closes the PC file; only the end of a good copy looks at the close.
  auto closeFile = [&] {
    c_.dos.CloseFile(file);
    c_.dos.ClearError();
  };
  TrSession disk(c_.vol, c_.panels.trDrive);
  if (!ShowVolError(c_.vol.VolError)) {
    closeFile();
    return Outcome::failed;
  }
  if (c_.vol.FindFile(name, header.type) != trdisk::kNoIndex && !mayReplace(std::string(name.begin(), name.end()))) {
    closeFile();
    return Outcome::left;
  }
  const std::uint16_t i = c_.vol.CreateFile(name, header.type);
  if (!ShowVolError(c_.vol.VolError) || !CopyDataToTr(file, i, header.dataSize)) {
    closeFile();  // the catalogue on the disk stays as it was
    return Outcome::failed;
  }
  c_.dos.ClearError();
  c_.dos.CloseFile(file);
  if (!ShowFileError(c_.dos.LastError())) return Outcome::failed;
  trdisk::EntryHead params;
  params.name = header.name;
  params.type = header.type;
  params.start = header.start;
  params.length = header.length;
  c_.vol.SetFileParams(i, params);
  if (!disk.WriteBack()) {
    ShowVolError(c_.vol.VolError);
    return Outcome::failed;
  }
  return Outcome::copied;
}

std::optional<trdisk::ArchiveHeader> CopyCommands::ReadHeaderOf(int file, const std::string& pcName) {
  std::array<std::uint8_t, trdisk::kArchiveHeaderSize> raw{};
  const std::size_t got15 = c_.dos.ReadFile(file, raw.data(), trdisk::kArchiveChecksummed);
  if (!ShowFileError(c_.dos.LastError())) return std::nullopt;
  std::size_t got2 = 0;
  if (got15 == trdisk::kArchiveChecksummed) {
    got2 = c_.dos.ReadFile(file, raw.data() + trdisk::kArchiveChecksummed,
                           trdisk::kArchiveHeaderSize - trdisk::kArchiveChecksummed);
    if (!ShowFileError(c_.dos.LastError())) return std::nullopt;
  }
  // A header whose data no TR-DOS file can hold (more than 255 sectors) is refused
  // like any other file that is not an archive file: nothing is written anywhere.
  const std::optional<trdisk::ArchiveHeader> header =
      trdisk::ReadArchiveHeader(std::span<const std::uint8_t>(raw.data(), got15 + got2));
  if (!header) ShowNotAnArchive(pcName);
  return header;
}

void CopyCommands::ShowNotAnArchive(const std::string& pcName) {
  const auto& colours = c_.screen.colours();
  Dialog dialog(c_.console, DialogSpec(c_.screen, kNotArchiveX1, kCopyY1, kNotArchiveX2, kCopyY2));
  c_.console.MoveCursor(1, 1);
  c_.console.WriteText(" This is not a TR-DOS archive file");
  c_.console.MoveCursor((kNotArchiveX2 - kNotArchiveX1 - static_cast<int>(pcName.size())) / 2, kNotArchiveNameRow);
  c_.console.SetTextColour(colours.highlight);
  c_.console.WriteText(pcName);
  c_.console.SetTextColour(colours.dialogFore);
  c_.screen.DropWaitingKeys();
  c_.screen.ReadWholeKey();
}

bool CopyCommands::AskTrName(const std::string& pcName, const trdisk::ArchiveHeader& header,
                             trdisk::TrName& name) {
  const auto& colours = c_.screen.colours();
  c_.console.MoveCursor(1, 1);
  c_.console.WriteText(" Copy from \"" + pcName + "\" to TR-DOS");
  c_.console.MoveCursor(kToTrTypeColumn, kToTrEditRow);
  c_.screen.WriteGlyphs(std::string("<") + static_cast<char>(header.type) + ">", colours.dialogFore,
                        colours.dialogBack);
  std::array<char, kTrNameCapacity> field{};
  const std::string offered = OfferedTrName(header.name);
  std::memcpy(field.data(), offered.data(), std::min(offered.size(), field.size()));
  const std::size_t len = c_.screen.EditLine(kToTrEditRow, kToTrEditColumn, field, colours.labelBack);
  if (len == 0) return false;
  name = trdisk::PadName(std::string_view(field.data(), len));
  return true;
}

bool CopyCommands::CopyDataToTr(int file, std::uint16_t index, std::uint32_t dataSize) {
  std::uint32_t remaining = dataSize;
  std::uint16_t sector = 0;
  std::array<std::uint8_t, kTransferPiece> piece{};
  while (remaining > 0) {
    if (c_.screen.EscapePressed()) break;  // the sectors written so far form the file
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(kTransferPiece, remaining));
    c_.dos.ClearError();
    piece.fill(0);
    const std::size_t got = c_.dos.ReadFile(file, piece.data(), n);
    if (!ShowFileError(c_.dos.LastError())) return false;
    if (got < n) {
      ShowMessage("Archive file too short");
      return false;
    }
    c_.vol.WriteMemory(c_.vol.TransferBuffer(), std::span<const std::uint8_t>(piece.data(), n));
    c_.vol.WriteFileData(index, sector, n, c_.vol.TransferBuffer());
    if (!ShowVolError(c_.vol.VolError)) return false;
    remaining -= n;
    sector = static_cast<std::uint16_t>(sector + n / trdisk::kSectorBytes);
  }
  c_.vol.GiveEmptyFileASector(index);
  return ShowVolError(c_.vol.VolError);
}

}  // namespace tol::tolvar
