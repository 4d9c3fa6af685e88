#include "vandor/cpm_fcb.h"

#include <algorithm>

namespace tol::vandor {

namespace {

constexpr std::uint8_t extentMask = 0x1F;
constexpr std::uint8_t moduleMask = 0x7F;         // S2 without the file-write flag
constexpr std::uint8_t randomModuleMask = 0x1F;   // what function 36 takes of S2
constexpr std::uint32_t recordMask = recordsPerExtent - 1;
constexpr std::uint32_t extentShift = 7;          // records per extent = 1 << 7
constexpr std::uint32_t moduleShift = 12;         // records per module = 1 << 12
constexpr std::uint32_t lastExtent = maxFileRecords / recordsPerExtent;  // one past the last

std::uint32_t LogicalExtent(const ExtentFields& f) {
  return static_cast<std::uint32_t>(f.s2 & moduleMask) * extentsPerModule + (f.ex & extentMask);
}

// EX and the module bits of S2 for logical extent x (below lastExtent).
void PointAt(ExtentFields& f, std::uint32_t x) {
  f.ex = static_cast<std::uint8_t>(x % extentsPerModule);
  f.s2 = static_cast<std::uint8_t>((f.s2 & fileWriteFlag) | x / extentsPerModule);
}

}  // namespace

std::uint32_t ExtentOf(const ExtentFields& f) { return LogicalExtent(f); }

std::uint32_t RecordsOf(std::uint32_t fileBytes) {
  return static_cast<std::uint32_t>((std::uint64_t{fileBytes} + recordBytes - 1) / recordBytes);
}

std::uint8_t RecordsInExtent(std::uint32_t records, std::uint32_t extent) {
  const std::uint64_t first = std::uint64_t{extent} * recordsPerExtent;
  if (records <= first) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(recordsPerExtent, records - first));
}

std::optional<std::uint32_t> SequentialRecord(const ExtentFields& f) {
  if ((f.s2 & moduleMask) >= moduleCount || f.cr > recordsPerExtent) return std::nullopt;
  const std::uint32_t record = LogicalExtent(f) * recordsPerExtent + f.cr;
  if (record >= maxFileRecords) return std::nullopt;
  return record;
}

std::uint32_t SetRandomValue(const ExtentFields& f) {
  return (static_cast<std::uint32_t>(f.s2 & randomModuleMask) << moduleShift) +
         (static_cast<std::uint32_t>(f.ex & extentMask) << extentShift) + f.cr;
}

ExtentFields AfterOpen(const ExtentFields& f, std::uint32_t records) {
  ExtentFields out = f;
  out.s1 = 0;
  out.s2 = fileWriteFlag;
  out.rc = RecordsInExtent(records, f.ex & extentMask);
  return out;
}

ExtentFields AfterMake(const ExtentFields& f) {
  ExtentFields out = f;
  out.s1 = 0;
  out.s2 = fileWriteFlag;
  out.rc = 0;
  return out;
}

ExtentFields AfterSequentialRead(const ExtentFields& f, std::uint32_t record, std::uint32_t records) {
  ExtentFields out = f;
  const std::uint32_t x = record / recordsPerExtent;
  if (x != LogicalExtent(f)) {
    // The BDOS opened the next extent on the way, which sets the flag.
    out.s1 = 0;
    out.s2 = fileWriteFlag;
  }
  PointAt(out, x);
  out.cr = static_cast<std::uint8_t>((record & recordMask) + 1);
  out.rc = RecordsInExtent(records, x);
  return out;
}

ExtentFields AfterSequentialWrite(const ExtentFields& f, std::uint32_t record, std::uint32_t records) {
  ExtentFields out = f;
  const std::uint32_t x = record / recordsPerExtent;
  if (x != LogicalExtent(f)) out.s1 = 0;
  out.s2 = 0;  // written: the flag goes
  if ((record & recordMask) != recordMask) {
    PointAt(out, x);
    out.cr = static_cast<std::uint8_t>((record & recordMask) + 1);
    out.rc = RecordsInExtent(records, x);
    return out;
  }
  // The last record of an extent: the BDOS moves on to the next extent at once, opening or
  // making it (which sets the flag again).
  out.s1 = 0;
  out.s2 = fileWriteFlag;
  if (x + 1 < lastExtent) {
    PointAt(out, x + 1);
    out.cr = 0;
    out.rc = RecordsInExtent(records, x + 1);
    return out;
  }
  // Past the last module: EX wraps to 0 and S2 names module 16, so every further
  // sequential call fails instead of wrapping.
  out.ex = 0;
  out.s2 = static_cast<std::uint8_t>(fileWriteFlag | moduleCount);
  out.cr = recordsPerExtent;
  out.rc = recordsPerExtent;
  return out;
}

ExtentFields AtRandomRecord(const ExtentFields& f, std::uint32_t record, std::uint32_t records, bool written) {
  ExtentFields out = f;
  const std::uint32_t x = record / recordsPerExtent;
  if (x != LogicalExtent(f)) {
    out.s1 = 0;
    out.s2 = fileWriteFlag;
  }
  if (written) out.s2 = 0;
  PointAt(out, x);
  out.cr = static_cast<std::uint8_t>(record & recordMask);
  out.rc = RecordsInExtent(records, x);
  return out;
}

}  // namespace tol::vandor
