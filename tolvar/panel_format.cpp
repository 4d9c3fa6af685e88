#include "tolvar/panel_format.h"

#include <algorithm>
#include <cctype>

#include "platform/cp437/cp437.h"

namespace tol::tolvar {
namespace {

constexpr unsigned kDayMask = 0x1F;
constexpr unsigned kMonthShift = 5;
constexpr unsigned kMonthMask = 0x0F;
constexpr unsigned kYearShift = 9;
constexpr unsigned kYearMask = 0x7F;
constexpr unsigned kBaseYear = 1980;
constexpr unsigned kCentury = 100;
constexpr unsigned kHourShift = 11;
constexpr unsigned kHourMask = 0x1F;
constexpr unsigned kMinuteShift = 5;
constexpr unsigned kMinuteMask = 0x3F;

constexpr std::uint32_t kCompactFrom = 1000000000u;  // ten digits would not fit 9 columns
constexpr std::uint32_t kKilo = 1024;

constexpr std::size_t kBaseWidth = 8;
constexpr std::size_t kExtWidth = 3;

// Panel line columns (1-based window columns).
constexpr std::size_t kPcSizeColumn = 16;
constexpr std::size_t kPcNameRoom = kPcSizeColumn - 2;  // a name keeps a blank before the size
constexpr std::size_t kPcHeaderNameEnd = 8;             // "    Name"
constexpr std::size_t kPcSizeWidth = 9;
constexpr std::size_t kPcDateColumn = 28;
constexpr std::size_t kPcTimeColumn = 38;
constexpr std::size_t kTrTypeColumn = 11;
constexpr std::size_t kTrLengthColumn = 14;
constexpr std::size_t kTrLengthWidth = 9;
constexpr std::size_t kTrStartColumn = 24;
constexpr std::size_t kTrStartWidth = 8;

std::string TwoDigits(unsigned v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

void PutAt(std::string& line, std::size_t column, std::string_view text) {
  const std::size_t at = column - 1;
  for (std::size_t i = 0; i < text.size() && at + i < line.size(); ++i) line[at + i] = text[i];
}

}  // namespace

std::string RightNumber(std::uint32_t n, std::size_t width) {
  std::string s = std::to_string(n);
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string FormatDate(std::uint16_t date) {
  const unsigned day = date & kDayMask;
  const unsigned month = (date >> kMonthShift) & kMonthMask;
  const unsigned year = (kBaseYear + ((date >> kYearShift) & kYearMask)) % kCentury;
  std::string d = std::to_string(day);
  if (d.size() < 2) d = " " + d;
  return d + "." + TwoDigits(month) + "." + TwoDigits(year);
}

std::string FormatTime(std::uint16_t time) {
  const unsigned hours = (time >> kHourShift) & kHourMask;
  const unsigned minutes = (time >> kMinuteShift) & kMinuteMask;
  return " " + TwoDigits(hours) + ":" + TwoDigits(minutes);
}

std::string FormatPcSize(std::uint32_t size) {
  if (size < kCompactFrom) return RightNumber(size, kPcSizeWidth);
  return RightNumber(size / kKilo, kPcSizeWidth - 1) + "K";
}

std::string ShortenPath(std::string_view path, std::size_t width) {
  if (path.size() <= width) return std::string(path);
  if (width < 2) return std::string(path.substr(0, width));
  const std::size_t m = width / 2 >= 1 ? width / 2 - 1 : 0;
  const std::size_t tail = width - m - 2;
  return std::string(path.substr(0, m)) + ".." + std::string(path.substr(path.size() - tail));
}

void SplitDosName(std::string_view name, std::string& base, std::string& ext) {
  const std::size_t dot = name.find('.');
  std::string_view b = name.substr(0, dot);
  std::string_view e = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  base.assign(b.substr(0, kBaseWidth));
  ext.assign(e.substr(0, kExtWidth));
  base = cp437::AsciiUpper(base);
  ext = cp437::AsciiUpper(ext);
  base.resize(kBaseWidth, ' ');
  ext.resize(kExtWidth, ' ');
}

std::string PcHeader(std::size_t width) {
  std::string header(kPcHeader);
  if (width > kPcInnerWidth) header.insert(kPcHeaderNameEnd, width - kPcInnerWidth, ' ');
  return header;
}

std::string PcLineText(const PcPanelEntry& e, std::size_t width, std::string_view longName) {
  width = std::max(width, kPcInnerWidth);
  const std::size_t extra = width - kPcInnerWidth;  // columns the name gets in addition
  std::string line(width, ' ');
  if (extra > 0 && !longName.empty() && longName.size() <= kPcNameRoom + extra) {
    PutAt(line, 1, std::string(longName));
  } else if (e.IsDirectory()) {
    PutAt(line, 1, e.name);
  } else {
    std::string base, ext;
    SplitDosName(e.name, base, ext);
    PutAt(line, 1, base + "  " + ext);
  }
  if (e.IsDirectory()) {
    PutAt(line, kPcSizeColumn + extra, e.name == ".." ? "<UP--DIR>" : "<SUB-DIR>");
  } else {
    PutAt(line, kPcSizeColumn + extra, FormatPcSize(e.size));
  }
  PutAt(line, kPcDateColumn + extra, FormatDate(e.date));
  PutAt(line, kPcTimeColumn + extra, FormatTime(e.time));
  return line;
}

std::string TrLineText(const trdisk::EntryHead& head) {
  std::string line(kTrInnerWidth, ' ');
  PutAt(line, 1, std::string(head.name.begin(), head.name.end()));
  line[kTrTypeColumn - 1] = static_cast<char>(head.type);
  PutAt(line, kTrLengthColumn, RightNumber(head.length, kTrLengthWidth));
  PutAt(line, kTrStartColumn, RightNumber(head.start, kTrStartWidth));
  return line;
}

std::string TrImageTitle(std::string_view fileName, std::string_view format, std::size_t width) {
  const std::string tail = " (" + std::string(format) + ") ";
  constexpr std::size_t kLead = 1;        // the blank before the name
  constexpr std::size_t kShortest = 4;    // "a..b": less says nothing
  if (width < kLead + kShortest + tail.size()) return {};
  return " " + ShortenPath(fileName, width - kLead - tail.size()) + tail;
}

std::string TrStatusText(std::uint16_t freeSectors, std::uint8_t deletedCount) {
  return "Free sec: " + std::to_string(freeSectors) + "; Del files: " + std::to_string(deletedCount);
}

bool PcEntryBefore(const PcPanelEntry& a, const PcPanelEntry& b) {
  if (a.IsDirectory() != b.IsDirectory()) return a.IsDirectory();
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a.name[i]);
    const auto cb = static_cast<unsigned char>(b.name[i]);
    if (ca != cb) return ca < cb;
  }
  return a.name.size() < b.name.size();
}

void SortPcEntries(std::vector<PcPanelEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), PcEntryBefore);
}

}  // namespace tol::tolvar
