// An 80D format with the formatter's sequence (format and verify each of the
// 160 track sides, then the fresh system track). Prints the wall time.
#include <chrono>
#include <cstdio>

#include "tests/trvol/rig.h"

using namespace tol::trdisk;

int main() {
  testing::TempDir dir;
  testing::Rig rig(dir / "new.trd");
  const auto t0 = std::chrono::steady_clock::now();
  rig.fdc->FdcDoubleStep = 0;
  unsigned bad = 0;
  for (std::uint8_t cyl = 0; cyl < 80; ++cyl) {
    for (std::uint8_t head = 0; head < 2; ++head) {
      rig.vol->FormatTrack(0, kKindHighCapacity, cyl, head);
      if (rig.vol->VolError != errOk) return 1;
      rig.vol->VerifyTrack(0, kKindHighCapacity, cyl, head);
      if (rig.vol->VolError != errOk) ++bad;
    }
  }
  rig.vol->BuildNewVolume(kTypeByte80x2, "BENCH");
  rig.vol->WriteTrack(0, kKindHighCapacity, 0, 0);
  rig.pc->Flush();
  const auto t1 = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  std::printf("format 80D: 160 track sides, %u bad: %.1f ms wall (VolErrorCode %d)\n", bad, ms, rig.vol->VolError);
  return rig.vol->VolError == errOk && ms < 100.0 ? 0 : 1;
}
