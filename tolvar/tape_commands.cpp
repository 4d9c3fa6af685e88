#include "tolvar/tape_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/tape/tape.h"
#include "platform/tape/tape_listing.h"
#include "tolvar/commands.h"
#include "tolvar/file_messages.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"
#include "tolvar/tr_session.h"
#include "tolvar/view_command.h"
#include "trdisk/tapedisk/tape_files.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::tolvar {
namespace {

namespace tp = tape;
namespace td = trdisk;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxTapeBytes = 16u << 20;  // more is no tape of a Spectrum's
constexpr std::size_t kReadPiece = 32768;

bool EndsWith(std::string_view s, std::string_view ext) {
  if (s.size() < ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = s[s.size() - ext.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != ext[i]) return false;
  }
  return true;
}

// The whole PC file of the current directory; false when a message was shown.
bool ReadWholePcFile(CommandContext& c, const std::string& name, Bytes& out) {
  c.dos.ClearError();
  const int file = c.dos.OpenFile(JoinDosPath(c.dos.GetCurrentDirectory(), name), dos::AccessMode::read);
  if (file < 0) return c.messages.ShowFileError(c.dos.LastError()), false;
  out.clear();
  Bytes piece(kReadPiece);
  for (;;) {
    const std::size_t got = c.dos.ReadFile(file, piece.data(), piece.size());
    if (c.dos.LastError() != 0) {
      const std::uint8_t error = c.dos.LastError();
      c.dos.CloseFile(file);
      return c.messages.ShowFileError(error), false;
    }
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < piece.size() || out.size() > kMaxTapeBytes) break;
  }
  c.dos.CloseFile(file);
  c.dos.ClearError();
  if (out.size() > kMaxTapeBytes) {
    c.messages.ShowMessage("Too large for a tape");
    return false;
  }
  return true;
}

// Reads the tape; false (and `error` says why) when it is not one.
bool ReadTapeBytes(const std::string& name, const Bytes& bytes, tp::Tape& tape, std::string& error) {
  const auto format = tp::TapeFormatOf(name, bytes);
  if (!format) {
    error = "neither TAP nor TZX";
    return false;
  }
  return tp::ReadTape(bytes, *format, tape, error);
}

// The panel shows names as the catalogue holds them; header names the same way.
std::string NameAsIs(std::string_view bytes) { return tp::TextShown(bytes); }

std::string Stem(const std::string& dosName) {
  const std::size_t dot = dosName.rfind('.');
  return dot == std::string::npos || dot == 0 ? dosName : dosName.substr(0, dot);
}

}  // namespace

bool IsTapeName(std::string_view dosName) { return EndsWith(dosName, ".TAP") || EndsWith(dosName, ".TZX"); }

bool ViewCommand::ViewTape() {
  Panels& p = c_.panels;
  const PcPanelEntry& e = p.pcPanel.Current();
  if (e.IsDirectory() || !IsTapeName(e.name)) return false;
  if (!p.StillListed(e)) return true;
  Bytes bytes;
  if (!ReadWholePcFile(c_, e.name, bytes)) return true;
  tp::Tape tape;
  std::string error;
  std::vector<std::string> lines;
  if (!ReadTapeBytes(e.name, bytes, tape, error)) {
    lines.push_back(" Not a tape that can be read: " + error);
  } else {
    lines.push_back(" " + tp::TapeSummary(tape, tp::FilesOf(tape)));
    for (const std::string& l : tp::TapeBlockLines(tape, NameAsIs)) lines.push_back(l);
  }
  ShowLines(e.name, lines);
  return true;
}

bool CopyCommands::CopyTapeToTr(const std::string& dosName, bool ask) {
  Panels& p = c_.panels;
  Bytes bytes;
  if (!ReadWholePcFile(c_, dosName, bytes)) return false;
  tp::Tape tape;
  std::string error;
  if (!ReadTapeBytes(dosName, bytes, tape, error)) {
    ShowMessage("Not a tape: " + error);
    return false;
  }
  const tp::TapeFiles files = tp::FilesOf(tape);
  TrSession disk(c_.vol, p.trDrive);
  if (!ShowVolError(c_.vol.VolError)) return false;
  const td::TapeDiskPlan plan = td::PlanTapeFiles(files, Stem(dosName), [&](const td::TrName& n, std::uint8_t type) {
    return c_.vol.FindFile(n, type) != td::kNoIndex;
  });
  c_.vol.VolError = td::errOk;  // the searches above leave errNotFound behind
  if (plan.files.empty()) {
    ShowMessage("No files on the tape for TR-DOS");
    return false;
  }
  const std::size_t n = plan.files.size();
  if (ask && !AskAboutSet(c_, "Copy " + std::to_string(n) + (n == 1 ? " tape file" : " tape files") + " to TR-DOS ?")) return true;
  // All the files or none: a failure drops the catalogue (the data went to free space).
  for (const td::DiskFileFromTape& f : plan.files) {
    const std::uint16_t i = c_.vol.CreateFile(f.name, f.type);
    if (!ShowVolError(c_.vol.VolError)) return false;
    for (std::size_t at = 0; at < f.body.size(); at += kTransferPiece) {
      const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(kTransferPiece, f.body.size() - at));
      c_.vol.WriteMemory(c_.vol.TransferBuffer(), std::span<const std::uint8_t>(f.body.data() + at, count));
      c_.vol.WriteFileData(i, static_cast<std::uint16_t>(at / td::kSectorBytes), count, c_.vol.TransferBuffer());
      if (!ShowVolError(c_.vol.VolError)) return false;
    }
    c_.vol.GiveEmptyFileASector(i);
    if (!ShowVolError(c_.vol.VolError)) return false;
    c_.vol.SetFileParams(i, td::EntryHead{f.name, f.type, f.start, f.length});
  }
  if (!disk.WriteBack()) {
    ShowVolError(c_.vol.VolError);
    return false;
  }
  c_.console.SelectWindow(c_.screen.trPanelWindow);
  p.ReadPanel(trPanelId);
  p.DrawPanelRows(trPanelId, kListFirstRow, 0, p.ListRows());
  p.WriteStatusLine(trPanelId);
  if (!plan.leftOut.empty()) {
    const std::size_t k = plan.leftOut.size();
    ShowMessage(std::to_string(k) + (k == 1 ? " block" : " blocks") + " of a custom loader left out");
  }
  return true;
}

}  // namespace tol::tolvar
