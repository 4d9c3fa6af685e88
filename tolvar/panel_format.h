// What one panel line looks like: the columns of the PC-DOS and TR-DOS panels, the
// DOS date and time forms, the shortened path of the status line and the sort order
// of the PC-DOS list. Pure text (code page 437 bytes), no screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/host_file_id.h"
#include "trdisk/trvol/tr_layout.h"

namespace tol::tolvar {

inline constexpr std::size_t kPcInnerWidth = 44;
inline constexpr std::size_t kTrInnerWidth = 32;
inline constexpr std::uint8_t kAttrDirectory = 0x10;

// Column headers (row 1 of each panel).
inline constexpr std::string_view kPcHeader = "    Name           Size      Date      Time";
inline constexpr std::string_view kTrHeader = "   Name          Size    Start";

// One entry of the PC-DOS list, as the DOS directory search returns it.
struct PcPanelEntry {
  std::uint8_t attributes = 0;
  std::uint16_t time = 0;   // hours 15-11, minutes 10-5, seconds/2 4-0
  std::uint16_t date = 0;   // years since 1980 15-9, month 8-5, day 4-0
  std::uint32_t size = 0;
  std::string name;         // "NAME.EXT" or ".." (at most 12 characters)
  dos::HostFileId host;     // the host file the name stood for when it was listed

  bool IsDirectory() const { return (attributes & kAttrDirectory) != 0; }
};

// " 5.03.91" / "12.10.05": 8 characters.
std::string FormatDate(std::uint16_t date);
// " 09:05": 6 characters.
std::string FormatTime(std::uint16_t time);
// Sizes below 1 000 000 000 in decimal; larger ones as whole kilobytes (1024 bytes,
// rounded down) followed by K, so that they stay within the 9-column field.
std::string FormatPcSize(std::uint32_t size);
// First w/2 - 1 characters, "..", last characters: exactly w when longer than w.
std::string ShortenPath(std::string_view path, std::size_t width);
// The base (8) and extension (3) of an 8.3 name, upper case, padded with spaces.
void SplitDosName(std::string_view name, std::string& base, std::string& ext);

// The PC-DOS panel's column header for an inner width: kPcHeader at 44 columns, the
// columns after the name further right on a wider panel.
std::string PcHeader(std::size_t width);
// A PC-DOS panel line (columns 1..width of the window; 44 in the original layout). On a
// wider panel the name column takes the extra columns, and longName (the host name
// behind an 8.3 alias, code page 437) is shown there in place of the 8.3 name when it
// fits.
std::string PcLineText(const PcPanelEntry& e, std::size_t width = kPcInnerWidth, std::string_view longName = {});
// The 32 columns of a TR-DOS panel line.
std::string TrLineText(const trdisk::EntryHead& head);
// The TR-DOS panel's bottom border: " NAME (FORMAT) " for the image file in its drive,
// the name shortened in the middle to fit width columns; empty when not even the
// format fits.
std::string TrImageTitle(std::string_view fileName, std::string_view format, std::size_t width);
// "Free sec: N; Del files: M".
std::string TrStatusText(std::uint16_t freeSectors, std::uint8_t deletedCount);

// Directories first, then by name as unsigned bytes (a name that ends first is smaller).
bool PcEntryBefore(const PcPanelEntry& a, const PcPanelEntry& b);
void SortPcEntries(std::vector<PcPanelEntry>& entries);

// Right-aligned decimal in at least width columns.
std::string RightNumber(std::uint32_t n, std::size_t width);

}  // namespace tol::tolvar
