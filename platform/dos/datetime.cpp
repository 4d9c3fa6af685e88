#include "platform/dos/datetime.h"

namespace tol::dos {
namespace {
constexpr int kEpochYear = 1980;
constexpr int kLastYear = kEpochYear + 127;  // 7-bit year field
constexpr int kTmYearBase = 1900;
constexpr int kHourShift = 11, kMinuteShift = 5, kYearShift = 9, kMonthShift = 5;
constexpr int kSecondsPerUnit = 2;
}  // namespace

PackedDateTime PackDateTime(const std::tm& t) {
  const int year = t.tm_year + kTmYearBase;
  int month = t.tm_mon + 1, day = t.tm_mday, hour = t.tm_hour, minute = t.tm_min, second = t.tm_sec;
  int y = year;
  if (year < kEpochYear) {
    y = kEpochYear, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > kLastYear) {
    y = kLastYear, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  if (second > 59) second = 59;  // leap second
  PackedDateTime p;
  p.time = static_cast<std::uint16_t>((hour << kHourShift) | (minute << kMinuteShift) | (second / kSecondsPerUnit));
  p.date = static_cast<std::uint16_t>(((y - kEpochYear) << kYearShift) | (month << kMonthShift) | day);
  return p;
}

PackedDateTime PackHostTime(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return PackDateTime(std::tm{});
  return PackDateTime(local);
}

}  // namespace tol::dos
