// F5: a TR-DOS file to an archive file in the PC-DOS directory, and back.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "tolvar/commands.h"
#include "tolvar/dos_names.h"
#include "tolvar/file_messages.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"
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
constexpr std::uint8_t kNoMatch = 0x12;  // "no more files": the search found nothing

std::string TextOf(std::span<const char> field, std::size_t len) { return std::string(field.data(), len); }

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
  } else if (error == dos::dosErrFileNotFound || error == kNoMatch) {
    error = 0;  // absent is an answer, not a failure
  }
  return found;
}

void CopyCommands::CopyCommand() {
  Panels& p = c_.panels;
  if (p.Active().count == 0) return;
  if (p.activePanel == trPanelId) {
    CopyToPc();
  } else {
    CopyToTr();
  }
}

void CopyCommands::CopyToPc() {
  Panels& p = c_.panels;
  const auto& colours = c_.screen.colours();
  const std::uint16_t i = p.trPanel.trEntries[p.trPanel.current];
  const trdisk::EntryHead head = p.CurrentTrHead();
  const std::string shortName = ShortTrName(head.name);

  std::array<char, kPcPathCapacity> target{};
  const std::string offered = JoinDosPath(c_.dos.GetCurrentDirectory(), OfferedArchiveName(head.name, head.type));
  std::memcpy(target.data(), offered.data(), std::min(offered.size(), target.size()));

  const console::WindowHandle dialog =
      c_.console.OpenWindow(DialogSpec(colours, kToPcX1, kCopyY1, kToPcX2, kCopyY2));
  c_.console.MoveCursor(1, 1);
  c_.console.WriteText("Copy from TR-DOS \"");
  c_.screen.WriteGlyphs(shortName + "<" + static_cast<char>(head.type) + ">", colours.dialogFore, colours.dialogBack);
  c_.console.WriteText("\" to PC-DOS:");
  c_.console.NewLine();
  const std::size_t len = c_.screen.EditLine(kToPcEditRow, kToPcEditColumn, target, colours.labelBack);
  if (len == 0) {
    c_.console.CloseWindow(dialog);
    return;
  }
  const std::string path = TextOf(target, len);

  std::uint8_t error = 0;
  const bool exists = PcFileExists(path, error);
  if (!c_.messages.ShowFileError(error) || (exists && !c_.messages.AskOverwrite(path))) {
    c_.console.CloseWindow(dialog);
    return;
  }
  c_.dos.ClearError();
  const int file = c_.dos.CreateFile(path);
  if (!c_.messages.ShowFileError(c_.dos.LastError())) {
    c_.console.CloseWindow(dialog);
    return;
  }
  // Every way out from here closes the PC file; a failed copy erases it.
  auto abandon = [&](bool erase) {
    c_.vol.Close(false);
    c_.dos.CloseFile(file);
    if (erase) c_.dos.DeleteFile(path);
    c_.dos.ClearError();
    c_.console.CloseWindow(dialog);
  };

  c_.vol.Open(p.trDrive);
  if (c_.vol.VolError != trdisk::errOk) {
    abandon(false);  // the new file stays, empty
    return;
  }
  const std::uint16_t dataSize = c_.vol.FileBytes(i);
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
  if (!c_.messages.ShowFileError(c_.dos.LastError())) {
    abandon(true);
    return;
  }
  c_.dos.WriteFile(file, header.data() + trdisk::kArchiveChecksummed,
                   trdisk::kArchiveHeaderSize - trdisk::kArchiveChecksummed);
  if (!c_.messages.ShowFileError(c_.dos.LastError())) {
    abandon(true);
    return;
  }

  std::uint32_t remaining = dataSize;
  std::uint16_t sector = 0;
  while (remaining > 0) {
    if (c_.screen.EscapePressed()) break;  // what was written stays
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(kTransferPiece, remaining));
    c_.vol.ReadFileData(i, sector, n, c_.vol.TransferBuffer());
    if (c_.vol.VolError != trdisk::errOk) {
      abandon(true);
      return;
    }
    remaining -= n;
    sector = static_cast<std::uint16_t>(sector + n / trdisk::kSectorBytes);
    std::array<std::uint8_t, kTransferPiece> piece{};
    c_.vol.ReadMemory(c_.vol.TransferBuffer(), std::span<std::uint8_t>(piece.data(), n));
    c_.dos.WriteFile(file, piece.data(), n);
    if (!c_.messages.ShowFileError(c_.dos.LastError())) {
      abandon(true);
      return;
    }
  }
  c_.vol.Close(true);
  c_.dos.CloseFile(file);
  if (!c_.messages.ShowFileError(c_.dos.LastError())) {
    c_.dos.DeleteFile(path);
    c_.dos.ClearError();
    c_.console.CloseWindow(dialog);
    return;
  }
  c_.console.SelectWindow(c_.screen.pcPanelWindow);
  p.ReadPanel(pcPanelId);
  p.DrawPanelRows(pcPanelId, kListFirstRow, 0, kListRows);
  c_.console.CloseWindow(dialog);
}

void CopyCommands::CopyToTr() {
  Panels& p = c_.panels;
  const auto& colours = c_.screen.colours();
  const PcPanelEntry e = p.pcPanel.pcEntries[p.pcPanel.current];
  if (e.IsDirectory()) return;

  c_.dos.ClearError();
  const int file = c_.dos.OpenFile(e.name, dos::AccessMode::read);
  if (!c_.messages.ShowFileError(c_.dos.LastError())) return;

  std::array<std::uint8_t, trdisk::kArchiveHeaderSize> raw{};
  const std::size_t got15 = c_.dos.ReadFile(file, raw.data(), trdisk::kArchiveChecksummed);
  if (!c_.messages.ShowFileError(c_.dos.LastError())) {
    c_.dos.CloseFile(file);
    return;
  }
  std::size_t got2 = 0;
  if (got15 == trdisk::kArchiveChecksummed) {
    got2 = c_.dos.ReadFile(file, raw.data() + trdisk::kArchiveChecksummed,
                           trdisk::kArchiveHeaderSize - trdisk::kArchiveChecksummed);
    if (!c_.messages.ShowFileError(c_.dos.LastError())) {
      c_.dos.CloseFile(file);
      return;
    }
  }
  const std::span<const std::uint8_t> read(raw.data(), got15 + got2);
  // A header whose data no TR-DOS file can hold (more than 255 sectors) is refused
  // like any other file that is not an archive file: nothing is written anywhere.
  const std::optional<trdisk::ArchiveHeader> header = trdisk::ReadArchiveHeader(read);
  if (!header) {
    const console::WindowHandle dialog =
        c_.console.OpenWindow(DialogSpec(colours, kNotArchiveX1, kCopyY1, kNotArchiveX2, kCopyY2));
    c_.console.MoveCursor(1, 1);
    c_.console.WriteText(" This is not a TR-DOS archive file");
    c_.console.MoveCursor((kNotArchiveX2 - kNotArchiveX1 - static_cast<int>(e.name.size())) / 2, kNotArchiveNameRow);
    c_.console.SetTextColour(colours.highlight);
    c_.console.WriteText(e.name);
    c_.console.SetTextColour(colours.dialogFore);
    c_.screen.DropWaitingKeys();
    c_.screen.ReadWholeKey();
    c_.dos.CloseFile(file);
    c_.console.CloseWindow(dialog);
    return;
  }

  std::array<char, kTrNameCapacity> newName{};
  const std::string shortName = ShortTrName(header->name);
  std::memcpy(newName.data(), shortName.data(), std::min(shortName.size(), newName.size()));

  const console::WindowHandle dialog =
      c_.console.OpenWindow(DialogSpec(colours, kToTrX1, kCopyY1, kToTrX2, kCopyY2));
  c_.console.MoveCursor(1, 1);
  c_.console.WriteText(" Copy from \"" + e.name + "\" to TR-DOS");
  c_.console.MoveCursor(kToTrTypeColumn, kToTrEditRow);
  c_.screen.WriteGlyphs(std::string("<") + static_cast<char>(header->type) + ">", colours.dialogFore,
                        colours.dialogBack);
  const std::size_t len = c_.screen.EditLine(kToTrEditRow, kToTrEditColumn, newName, colours.labelBack);
  auto finish = [&] {
    c_.dos.CloseFile(file);
    c_.dos.ClearError();
    c_.console.CloseWindow(dialog);
  };
  if (len == 0) {
    finish();
    return;
  }
  const trdisk::TrName name = trdisk::PadName(std::string_view(newName.data(), len));

  c_.vol.Open(p.trDrive);
  if (c_.vol.VolError != trdisk::errOk) {
    finish();
    return;
  }
  if (c_.vol.FindFile(name, header->type) != trdisk::kNoIndex &&
      !c_.messages.AskOverwrite(std::string(name.begin(), name.end()))) {
    c_.vol.Close(false);
    finish();
    return;
  }
  const std::uint16_t i = c_.vol.CreateFile(name, header->type);
  if (c_.vol.VolError != trdisk::errOk) {
    c_.vol.Close(false);
    finish();
    return;
  }
  std::uint32_t remaining = header->dataSize;
  std::uint16_t sector = 0;
  while (remaining > 0) {
    if (c_.screen.EscapePressed()) break;  // the sectors written so far form the file
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(kTransferPiece, remaining));
    c_.dos.ClearError();
    std::array<std::uint8_t, kTransferPiece> piece{};
    const std::size_t got = c_.dos.ReadFile(file, piece.data(), n);
    if (!c_.messages.ShowFileError(c_.dos.LastError()) || got < n) {
      c_.vol.Close(false);  // the file is shorter than its header says
      finish();
      return;
    }
    c_.vol.WriteMemory(c_.vol.TransferBuffer(), std::span<const std::uint8_t>(piece.data(), n));
    c_.vol.WriteFileData(i, sector, n, c_.vol.TransferBuffer());
    if (c_.vol.VolError != trdisk::errOk) {
      c_.vol.Close(false);
      finish();
      return;
    }
    remaining -= n;
    sector = static_cast<std::uint16_t>(sector + n / trdisk::kSectorBytes);
  }
  c_.dos.ClearError();
  c_.dos.CloseFile(file);
  if (!c_.messages.ShowFileError(c_.dos.LastError())) {
    c_.vol.Close(false);
    c_.console.CloseWindow(dialog);
    return;
  }
  trdisk::EntryHead params;
  params.name = header->name;
  params.type = header->type;
  params.start = header->start;
  params.length = header->length;
  c_.vol.SetFileParams(i, params);
  c_.vol.Close(true);
  if (c_.vol.VolError != trdisk::errOk) {
    c_.console.CloseWindow(dialog);
    return;
  }
  c_.console.SelectWindow(c_.screen.trPanelWindow);
  p.ReadPanel(trPanelId);
  p.DrawPanelRows(trPanelId, kListFirstRow, 0, kListRows);
  p.WriteStatusLine(trPanelId);
  c_.console.CloseWindow(dialog);
}

}  // namespace tol::tolvar
