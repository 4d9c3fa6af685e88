// A panel's lines (each entry with its Ins mark) and the listing that fills them: one
// kind for the PC-DOS directory, one for the TR-DOS catalogue. The listing reads and
// words the lines; Panels draws them, moves the bar and keeps the marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "tolvar/panel_format.h"
#include "trdisk/trvol/tr_layout.h"

namespace tol::trdisk {
class TrVol;
}

namespace tol::tolvar {

// A file of the TR-DOS panel: its catalogue index and its entry head as the disk held
// it at the last reread. A command that drops its changes to the catalogue image (Close
// without write-back) leaves those marks in the image until the next Open, and the
// lines and the commands must not take them for the disk's.
struct TrPanelEntry {
  std::uint16_t index = 0;
  trdisk::EntryHead head;
};

// What a marked line adds to the status line, and which lines Ins may mark.
inline std::uint64_t MarkedBytesOf(const PcPanelEntry& e) { return e.size; }
inline std::uint64_t MarkedBytesOf(const TrPanelEntry& e) { return e.head.length; }
inline bool Markable(const PcPanelEntry& e) { return !e.IsDirectory(); }
inline bool Markable(const TrPanelEntry&) { return true; }

// One panel's positions, and what the shared machinery (cursor bar, scrolling, marks)
// asks of its lines whatever their kind.
struct PanelState {
  std::size_t top = 0;
  std::size_t current = 0;

  virtual ~PanelState() = default;
  virtual std::size_t Count() const = 0;
  virtual bool Marked(std::size_t i) const = 0;
  // Ins on line i: false when that line cannot be marked (a directory).
  virtual bool ToggleMark(std::size_t i) = 0;
  virtual std::uint64_t MarkedBytes() const = 0;

  // The marked lines in list order.
  std::vector<std::size_t> MarkedLines() const {
    std::vector<std::size_t> lines;
    for (std::size_t i = 0; i < Count(); ++i)
      if (Marked(i)) lines.push_back(i);
    return lines;
  }
  std::size_t MarkedCount() const { return MarkedLines().size(); }
};

// A panel's lines, each entry with its Ins mark; every reread starts them unmarked.
// Sizes are not limited to 16 bits, so a large directory lists every entry.
template <class Entry>
struct PanelLines final : PanelState {
  struct Line {
    Entry entry;
    bool marked = false;
  };
  std::vector<Line> lines;

  std::size_t Count() const override { return lines.size(); }
  bool Marked(std::size_t i) const override { return i < lines.size() && lines[i].marked; }
  bool ToggleMark(std::size_t i) override {
    if (i >= lines.size() || !Markable(lines[i].entry)) return false;
    lines[i].marked = !lines[i].marked;
    return true;
  }
  std::uint64_t MarkedBytes() const override {
    std::uint64_t bytes = 0;
    for (const Line& l : lines)
      if (l.marked) bytes += MarkedBytesOf(l.entry);
    return bytes;
  }

  // Empties the list and puts the bar on its first row.
  void Clear() {
    lines.clear();
    top = 0;
    current = 0;
  }
  const Entry& At(std::size_t i) const { return lines[i].entry; }
  // The entry under the cursor bar (the list must not be empty).
  const Entry& Current() const { return lines[current].entry; }
};

// What one kind of panel does with its lines; everything else is shared.
class PanelListing {
 public:
  virtual ~PanelListing() = default;
  virtual PanelState& Lines() = 0;
  // Reads the list again: every line unmarked, the bar on the first.
  virtual void Read() = 0;
  // The same after a change to what the list shows, reading again only what changed
  // where the listing can tell; by default all of it.
  virtual void Update() { Read(); }
  // Line `index` (below Count) as the panel shows it, at most `width` columns.
  virtual std::string LineText(std::size_t index, std::size_t width) const = 0;
  // The status line while no file is marked.
  virtual std::string StatusText(std::size_t width) const = 0;
};

// The DOS name is an alias, not the host name in upper case.
bool IsAliased(const PcPanelEntry& e);

// DOS's current directory, sub-directories first, then files.
class PcListing final : public PanelListing {
 public:
  explicit PcListing(dos::Dos& dos) : dos_(dos) {}
  PanelState& Lines() override { return lines; }
  void Read() override;
  // Only the entries whose host names were made, removed or replaced since the last
  // reading are read again, while the directory's kept listing can say which (and no
  // other entry's DOS name moved); the others stay as that reading found them.
  void Update() override;
  std::string LineText(std::size_t index, std::size_t width) const override;
  std::string StatusText(std::size_t width) const override;

  PanelLines<PcPanelEntry> lines;

 private:
  bool ClimbToExistingDirectory();
  dos::Dos& dos_;
  dos::Dos::SearchMark read_;  // the listing the lines come from
};

// The live files of the disk in one TR-DOS drive, from its catalogue image.
class TrListing final : public PanelListing {
 public:
  // `foreign` is asked before each reread: true when the disk is of another system, which
  // is not read (so no sector prompt asks about it).
  TrListing(trdisk::TrVol& vol, const std::uint8_t& drive, std::function<bool()> foreign)
      : vol_(vol), drive_(drive), foreign_(std::move(foreign)) {}
  PanelState& Lines() override { return lines; }
  void Read() override;
  std::string LineText(std::size_t index, std::size_t width) const override;
  std::string StatusText(std::size_t width) const override;
  // VolError of the last reread.
  std::uint8_t LastOpenError() const { return lastOpenError_; }

  PanelLines<TrPanelEntry> lines;

 private:
  trdisk::TrVol& vol_;
  const std::uint8_t& drive_;
  std::function<bool()> foreign_;
  std::uint8_t lastOpenError_ = 0;
};

}  // namespace tol::tolvar
