// Packed DOS date and time words.
#pragma once

#include <cstdint>
#include <ctime>

namespace tol::dos {

struct PackedDateTime {
  std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// Packs a broken-down local time; years before 1980 give 1980-01-01 00:00:00, years after
// 2107 give 2107-12-31 23:59:58 (the range of the 7-bit year field).
PackedDateTime PackDateTime(const std::tm& local);
// Packs a host time stamp in local time.
PackedDateTime PackHostTime(std::time_t when);

}  // namespace tol::dos
