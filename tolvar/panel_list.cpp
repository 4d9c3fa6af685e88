// Shared panel machinery: reread, line drawing, cursor bar, scrolling, active panel.
#include <algorithm>
#include <vector>

#include "platform/console/cell.h"
#include "platform/console/console.h"
#include "tolvar/panels.h"
#include "tolvar/screen.h"

namespace tol::tolvar {

console::WindowHandle Panels::WindowOf(PanelId panel) const {
  return panel == pcPanelId ? screen_.pcPanelWindow : screen_.trPanelWindow;
}

int Panels::InnerWidth(PanelId panel) const {
  const Layout& l = screen_.layout();
  return panel == pcPanelId ? l.pcX2 - l.pcX1 - 1 : l.trX2 - l.trX1 - 1;
}

std::size_t Panels::ListRows() const { return screen_.layout().listRows; }
std::size_t Panels::PageStep() const { return screen_.layout().pageStep; }

void Panels::Redraw() {
  // Nothing is raised: a dialog that was open stays on top, and current.
  const console::WindowHandle before = console_.CurrentWindow();
  const PanelId active = activePanel;
  const auto& c = screen_.colours();
  for (const PanelId panel : {pcPanelId, trPanelId}) {
    PanelState& p = State(panel);
    // The bar stays on its entry; the list scrolls as little as keeps it in view.
    if (p.Count() > 0 && p.current >= p.top + ListRows()) p.top = p.current + 1 - ListRows();
    const bool on = panel == active;
    activePanel = panel;  // the routines below draw "the active panel"
    console_.SelectWindow(WindowOf(panel));
    console_.SetWindowFrame(WindowOf(panel), on ? console::doubleLineFrame : console::singleLineFrame, c.panelFore,
                            c.panelBack);
    if (panel == trPanelId) ShowTrImageTitle();
    DrawPanelRows(panel, kListFirstRow, p.top, ListRows());
    WriteStatusLine(panel);
    WriteSeparator(on ? kActiveSeparator : kInactiveSeparator);
    if (on) ShowCursorBar();
  }
  activePanel = active;
  console_.SelectWindow(before);
}

void Panels::ReadPanel(PanelId panel) {
  Listing(panel).Read();
}

void Panels::UpdatePanel(PanelId panel) {
  Listing(panel).Update();
}

void Panels::PutRaw(PanelId panel, int column, const std::string& text, bool marked) {
  // Raw cells: names from a disk may hold any byte, control characters included.
  const auto& c = screen_.colours();
  const std::uint8_t attr = console::MakeAttribute(marked ? c.highlight : c.panelFore, c.panelBack);
  std::vector<console::Cell> cells(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) cells[i] = {static_cast<std::uint8_t>(text[i]), attr};
  console_.WriteRowCells(WindowOf(panel), column, console_.CurrentRow(), cells.data(),
                         static_cast<int>(cells.size()));
}

void Panels::DrawPanelRows(PanelId panel, int firstRow, std::size_t firstIndex, std::size_t n) {
  const auto& c = screen_.colours();
  for (std::size_t k = 0; k < n; ++k) {
    console_.MoveCursor(1, firstRow + static_cast<int>(k));
    console_.SetTextColour(c.panelFore);
    console_.SetBackColour(c.panelBack);
    DrawLine(panel, firstIndex + k);
  }
}

void Panels::DrawLine(PanelId panel, std::size_t index) {
  console_.MoveCursor(1, console_.CurrentRow());
  console_.ClearToLineEnd();
  const PanelListing& listing = Listing(panel);
  if (index >= State(panel).Count()) return;
  PutRaw(panel, 1, listing.LineText(index, static_cast<std::size_t>(InnerWidth(panel))), State(panel).Marked(index));
}

void Panels::PaintBar(std::uint8_t attribute) {
  PanelState& p = Active();
  if (p.current >= p.Count()) return;
  const int row = kListFirstRow + static_cast<int>(p.current - p.top);
  const int width = InnerWidth(activePanel);
  std::vector<console::Cell> cells(static_cast<std::size_t>(width));
  const console::WindowHandle win = WindowOf(activePanel);
  const int got = console_.ReadRowCells(win, 1, row, cells.data(), width);
  for (int i = 0; i < got; ++i) cells[static_cast<std::size_t>(i)].attr = attribute;
  console_.WriteRowCells(win, 1, row, cells.data(), got);
}

void Panels::ShowCursorBar() {
  const auto& c = screen_.colours();
  PaintBar(console::MakeAttribute(c.barFore, c.barBack));
  if (activePanel == pcPanelId) ShowPcNameLine();
}

void Panels::HideCursorBar() {
  const auto& c = screen_.colours();
  const PanelState& p = Active();
  PaintBar(console::MakeAttribute(p.Marked(p.current) ? c.highlight : c.panelFore, c.panelBack));
}

void Panels::ToggleMark() {
  PanelState& p = Active();
  console_.RaiseWindow(WindowOf(activePanel));
  if (p.Count() == 0) return;
  if (p.ToggleMark(p.current)) {
    DrawPanelRows(activePanel, kListFirstRow + static_cast<int>(p.current - p.top), p.current, 1);
  }
  MoveDown(1);
  ShowCursorBar();
  WriteStatusLine(activePanel);
}

std::string Panels::MarkedStatusText(PanelId panel) {
  const PanelState& p = State(panel);
  const std::uint64_t bytes = p.MarkedBytes();
  const std::size_t n = p.MarkedCount();
  return "Marked: " + std::to_string(n) + (n == 1 ? " file, " : " files, ") + std::to_string(bytes) + " bytes";
}

void Panels::WriteStatusLine(PanelId panel) {
  const auto& c = screen_.colours();
  console_.SetTextColour(c.panelFore);
  console_.SetBackColour(c.panelBack);
  console_.MoveCursor(1, screen_.layout().statusRow);
  console_.ClearToLineEnd();
  if (State(panel).MarkedCount() > 0) {
    PutRaw(panel, 1, MarkedStatusText(panel));
  } else {
    PutRaw(panel, console_.CurrentColumn(), Listing(panel).StatusText(static_cast<std::size_t>(InnerWidth(panel))));
    if (panel == pcPanelId) pcLineShowsHostName_ = false;
  }
}

void Panels::RefreshPanel() {
  console_.RaiseWindow(WindowOf(activePanel));
  HideCursorBar();
  ReadPanel(activePanel);
  DrawPanelRows(activePanel, kListFirstRow, 0, ListRows());
  WriteStatusLine(activePanel);
  ShowCursorBar();
}

void Panels::RefreshChangedPanel() {
  console_.RaiseWindow(WindowOf(activePanel));
  HideCursorBar();
  UpdatePanel(activePanel);
  DrawPanelRows(activePanel, kListFirstRow, 0, ListRows());
  WriteStatusLine(activePanel);
  ShowCursorBar();
}

void Panels::WriteSeparator(std::uint8_t ch) {
  const auto& c = screen_.colours();
  console_.SetTextColour(c.panelFore);
  console_.SetBackColour(c.panelBack);
  console_.MoveCursor(1, screen_.layout().separatorRow);
  console_.WriteText(std::string(static_cast<std::size_t>(InnerWidth(activePanel)), static_cast<char>(ch)));
}

void Panels::ActivatePanel() {
  const auto& c = screen_.colours();
  const console::WindowHandle win = WindowOf(activePanel);
  console_.RaiseWindow(win);
  console_.SetWindowFrame(win, console::doubleLineFrame, c.panelFore, c.panelBack);
  WriteSeparator(kActiveSeparator);
  ShowCursorBar();
}

void Panels::DeactivatePanel() {
  const auto& c = screen_.colours();
  const console::WindowHandle win = WindowOf(activePanel);
  console_.SelectWindow(win);
  console_.SetWindowFrame(win, console::singleLineFrame, c.panelFore, c.panelBack);
  WriteSeparator(kInactiveSeparator);
  HideCursorBar();
  if (activePanel == pcPanelId) ShowPcNameLine(false);
}

void Panels::SwitchPanels() {
  DeactivatePanel();
  activePanel = activePanel == pcPanelId ? trPanelId : pcPanelId;
  ActivatePanel();
}

void Panels::ScrollList(int lines) {
  const console::WindowSpec shape = console_.GetWindowSpec(WindowOf(activePanel));
  const auto& c = screen_.colours();
  const int top = shape.y1 + kListFirstRow;
  console_.ScrollRect(shape.x1 + 1, top, shape.x2 - 1, top + static_cast<int>(ListRows()) - 1, lines,
                      console::MakeAttribute(0, c.panelBack));
  console_.ResyncWindow();
  console_.RaiseWindow(WindowOf(activePanel));
}

void Panels::MoveUp(std::size_t n) {
  PanelState& p = Active();
  console_.RaiseWindow(WindowOf(activePanel));
  if (p.Count() == 0) return;
  HideCursorBar();
  const std::size_t target = p.current > n ? p.current - n : 0;
  if (p.top > target) {
    const std::size_t d = p.top - target;
    p.top = target;
    if (d < screen_.layout().pageStep) {
      ScrollList(-static_cast<int>(d));
      DrawPanelRows(activePanel, kListFirstRow, p.top, d);
    } else {
      DrawPanelRows(activePanel, kListFirstRow, p.top, ListRows());
    }
  }
  p.current = target;
  ShowCursorBar();
}

void Panels::MoveDown(std::size_t n) {
  PanelState& p = Active();
  console_.RaiseWindow(WindowOf(activePanel));
  if (p.Count() == 0) return;
  HideCursorBar();
  const std::size_t target = std::min(p.current + n, p.Count() - 1);
  const std::size_t lastShown = p.top + ListRows() - 1;
  if (target > lastShown) {
    const std::size_t d = target - lastShown;
    p.top += d;
    if (d < screen_.layout().pageStep) {
      ScrollList(static_cast<int>(d));
      DrawPanelRows(activePanel, kListFirstRow + static_cast<int>(ListRows() - d), p.top + ListRows() - d, d);
    } else {
      DrawPanelRows(activePanel, kListFirstRow, p.top, ListRows());
    }
  }
  p.current = target;
  ShowCursorBar();
}

void Panels::CursorEnd() {
  PanelState& p = Active();
  if (p.Count() > 0) {
    MoveDown(p.Count() - 1 - p.current);
  } else {
    console_.RaiseWindow(WindowOf(activePanel));
  }
}

}  // namespace tol::tolvar
