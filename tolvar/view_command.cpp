#include "tolvar/view_command.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/console/cell.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"
#include "tolvar/file_messages.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"
#include "trdisk/archive/archive.h"
#include "trdisk/trvol/tr_catalogue.h"
#include "trdisk/trvol/tr_vol.h"
#include "trdisk/viewers/file_view.h"
#include "trdisk/viewers/hex_dump.h"
#include "trdisk/viewers/zx_basic.h"
#include "trdisk/viewers/zx_screen.h"

namespace tol::tolvar {
namespace {

namespace con = console;
namespace td = trdisk;

constexpr std::size_t kMaxPcBytes = td::kArchiveHeaderSize + td::kArchiveMaxDataSize;  // the most a view shows
constexpr std::uint8_t kUpperHalf = 0xDF;             // half block of code page 437

// Spectrum colour (bright in bit 3) -> PC text colour.
constexpr std::array<std::uint8_t, 8> kPcColour = {0, 1, 4, 5, 2, 3, 6, 7};
std::uint8_t PcColour(td::ZxColour c) { return static_cast<std::uint8_t>(kPcColour[c & 7] | ((c & 8) && (c & 7) ? 8 : 0)); }

std::string ShownName(const td::TrName& name, std::uint8_t type) {
  std::string s(name.begin(), name.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + " <" + static_cast<char>(type) + ">";
}

}  // namespace

bool ViewCommand::ReadTrFile(Subject& s) {
  Panels& p = c_.panels;
  const std::uint16_t index = p.trPanel.Current().index;
  const td::EntryHead& head = p.CurrentTrHead();
  td::TrVol& vol = c_.vol;
  vol.Open(p.trDrive);
  if (vol.VolError != td::errOk) {
    c_.messages.ShowVolError(vol.VolError);
    return false;
  }
  const std::uint16_t bytes = vol.FileBytes(index);
  s.body.assign(bytes, 0);
  for (std::size_t at = 0; at < s.body.size() && vol.VolError == td::errOk; at += kTransferPiece) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(kTransferPiece, s.body.size() - at));
    vol.ReadFileData(index, static_cast<std::uint16_t>(at / td::kSectorBytes), n, vol.TransferBuffer());
    if (vol.VolError == td::errOk) vol.ReadMemory(vol.TransferBuffer(), std::span<std::uint8_t>(s.body.data() + at, n));
  }
  const td::VolErrorCode error = vol.VolError;
  vol.Close(false);
  if (error != td::errOk) {
    c_.messages.ShowVolError(error);
    return false;
  }
  s.title = ShownName(head.name, head.type);
  s.type = head.type;
  s.start = head.start;
  s.length = head.length;
  return true;
}

bool ViewCommand::ReadPcFile(Subject& s) {
  Panels& p = c_.panels;
  const PcPanelEntry& e = p.pcPanel.Current();
  if (e.IsDirectory() || !p.StillListed(e)) return false;
  c_.dos.ClearError();
  const int file = c_.dos.OpenFile(JoinDosPath(c_.dos.GetCurrentDirectory(), e.name), dos::AccessMode::read);
  if (file < 0) {
    c_.messages.ShowFileError(c_.dos.LastError());
    return false;
  }
  std::vector<std::uint8_t> raw(kMaxPcBytes);
  const std::size_t got = c_.dos.ReadFile(file, raw.data(), raw.size());
  const std::uint8_t error = c_.dos.LastError();
  c_.dos.CloseFile(file);
  if (error != 0) {
    c_.messages.ShowFileError(error);
    return false;
  }
  raw.resize(got);
  s.title = e.name;
  if (const auto h = td::ReadArchiveHeader(raw)) {  // the TR-DOS file the archive holds
    s.type = h->type;
    s.start = h->start;
    s.length = h->length;
    s.title += "  (" + ShownName(h->name, h->type) + ")";
    const std::size_t end = std::min<std::size_t>(raw.size(), td::kArchiveHeaderSize + h->dataSize);
    s.body.assign(raw.begin() + td::kArchiveHeaderSize, raw.begin() + static_cast<std::ptrdiff_t>(end));
  } else {
    s.body = std::move(raw);
    s.length = static_cast<std::uint16_t>(std::min<std::size_t>(s.body.size(), 0xFFFF));
  }
  return true;
}

void ViewCommand::ViewFile() {
  Panels& p = c_.panels;
  if (p.Active().Count() == 0) return;
  if (p.activePanel != trPanelId && ViewTape()) return;
  Subject s;
  if (!(p.activePanel == trPanelId ? ReadTrFile(s) : ReadPcFile(s))) return;
  // The bytes a program loads (a PC file that is no archive file: all it has).
  const std::size_t loaded = s.type == 0 ? s.body.size() : td::LoadedBytes(s.type, s.start, s.length, s.body.size());
  const std::vector<std::uint8_t> data(s.body.begin(), s.body.begin() + static_cast<std::ptrdiff_t>(loaded));
  switch (td::ChooseView(s.type, data.size())) {
    case td::FileView::basic: {
      const td::BasicListing l = td::ListBasic(s.body, s.length, s.start);
      std::vector<std::string> lines;
      if (l.autoStart) lines.push_back("Auto-start line: " + std::to_string(*l.autoStart));
      for (const std::string& line : l.lines) {  // as LIST puts them on a screen this wide
        const std::vector<std::string> rows =
            td::WrapListingLine(line, static_cast<std::size_t>(c_.console.Columns() - 2));  // inside the frame
        lines.insert(lines.end(), rows.begin(), rows.end());
      }
      if (l.variableBytes > 0) lines.push_back("Variables: " + std::to_string(l.variableBytes) + " bytes");
      ShowLines(s.title, lines);
      break;
    }
    case td::FileView::screen:
      ShowScreen(s.title, data);
      break;
    case td::FileView::bytes: {
      std::vector<std::string> lines = td::HexDump(data, s.type == 0 ? 0 : s.start);
      for (std::string& line : lines) line.insert(0, 1, ' ');
      ShowLines(s.title, lines);
      break;
    }
  }
}

bool ViewCommand::NextKey(long& step, long page) {
  for (;;) {
    std::uint8_t scan = 0;
    const std::uint8_t key = c_.screen.ReadWholeKey(&scan);
    if (key == con::keyEscape) return false;
    if (key != con::keyExtended) continue;
    switch (scan) {
      case con::scanF10: return false;
      case con::scanUp: step = -1; return true;
      case con::scanDown: step = 1; return true;
      case con::scanPgUp: step = -page; return true;
      case con::scanPgDn: step = page; return true;
      case con::scanHome: step = -1000000; return true;
      case con::scanEnd: step = 1000000; return true;
      default: break;
    }
  }
}

void ViewCommand::ShowLines(const std::string& title, const std::vector<std::string>& utf8Lines) {
  const trdisk::ColourSet& colours = c_.screen.colours();
  con::Console& console = c_.console;
  // Placed over the whole screen by fit() below.
  const con::WindowHandle w = console.OpenWindow(con::FramedWindow(0, 0, con::kScreenColumns - 1, con::kScreenRows - 1,
                                                                   colours.panelFore, colours.panelBack,
                                                                   con::doubleLineFrame, false, false));
  console.SetWindowTitle(w, " " + cp437::FromUtf8(title) + "   Esc: close ", con::titleTopCentre);
  std::vector<std::string> lines;
  lines.reserve(utf8Lines.size());
  for (const std::string& l : utf8Lines) lines.push_back(cp437::FromUtf8(l));
  int textRows = 0;  // inside the frame
  long last = 0, top = 0;
  // The view fills the screen, also after the screen has changed its size.
  auto fit = [&] {
    console.MoveWindow(w, 0, 0, console.Columns() - 1, console.Rows() - 1);
    textRows = console.Rows() - 2;
    last = std::max<long>(0, static_cast<long>(lines.size()) - textRows);
    top = std::clamp(top, 0L, last);
  };
  auto draw = [&] {
    std::vector<con::Cell> row(static_cast<std::size_t>(console.Columns() - 2));
    for (int y = 0; y < textRows; ++y) {
      const std::size_t i = static_cast<std::size_t>(top + y);
      std::fill(row.begin(), row.end(), con::Cell{' ', con::MakeAttribute(colours.panelFore, colours.panelBack)});
      if (i < lines.size())
        for (std::size_t x = 0; x < lines[i].size() && x < row.size(); ++x) row[x].ch = static_cast<std::uint8_t>(lines[i][x]);
      console.WriteRowCells(w, 1, y + 1, row);  // window places count from 1
    }
  };
  fit();
  c_.screen.afterLayout = [&] {
    fit();
    draw();
  };
  for (;;) {
    draw();
    console.Present(true);
    long step = 0;
    if (!NextKey(step, textRows - 1)) break;
    top = std::clamp(top + step, 0L, last);
  }
  c_.screen.afterLayout = nullptr;
  console.CloseWindow(w);
}

void ViewCommand::ShowScreen(const std::string& title, const std::vector<std::uint8_t>& data) {
  con::Console& console = c_.console;
  con::WindowSpec spec;
  spec.lineWrap = 0;
  const con::WindowHandle w = console.OpenWindow(spec);
  const std::vector<td::ZxColour> px = td::ZxScreenPixels(data);
  const std::string footer = cp437::FromUtf8(" " + title + "   Esc: close");
  // The picture over the whole screen but its last row (which says how to close), two
  // pixel rows a cell, each cell taking the pixel near its middle; drawn again when the
  // screen changes its size.
  auto draw = [&] {
    const int columns = console.Columns();
    const int pictureRows = console.Rows() - 1;
    console.MoveWindow(w, 0, 0, columns - 1, pictureRows);
    auto at = [&](int column, int pixelRow) {
      const unsigned x = static_cast<unsigned>((2 * column + 1) * td::kZxScreenWidth / (2 * columns));
      const unsigned y = static_cast<unsigned>((2 * pixelRow + 1) * td::kZxScreenHeight / (4 * pictureRows));
      return px[y * td::kZxScreenWidth + x];
    };
    std::vector<con::Cell> row(static_cast<std::size_t>(columns));
    for (int y = 0; y < pictureRows; ++y) {
      for (int x = 0; x < columns; ++x) {
        // Text backgrounds have no bright colours: the lower pixel shows without BRIGHT.
        row[static_cast<std::size_t>(x)] =
            con::Cell{kUpperHalf, con::MakeAttribute(PcColour(at(x, 2 * y)), PcColour(at(x, 2 * y + 1)) & 7)};
      }
      console.WriteRowCells(w, 1, y + 1, row);  // window places count from 1
    }
    std::fill(row.begin(), row.end(), con::Cell{' ', con::kDefaultAttribute});
    for (std::size_t x = 0; x < footer.size() && x < row.size(); ++x) row[x].ch = static_cast<std::uint8_t>(footer[x]);
    console.WriteRowCells(w, 1, pictureRows + 1, row);
  };
  draw();
  c_.screen.afterLayout = draw;
  console.Present(true);
  long step = 0;
  while (NextKey(step, 1)) {
  }
  c_.screen.afterLayout = nullptr;
  console.CloseWindow(w);
}

}  // namespace tol::tolvar
