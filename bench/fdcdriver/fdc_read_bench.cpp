// Reads a whole 80-cylinder, two-sided TR-DOS disk (2560 sectors) through
// FdcRead, one call per track, on the emulated PC, and reports the wall time
// and the rate. Target: the whole disk in under 20 ms of wall time. Then the
// same disk with side 1's IDs numbered head 1, as other writers leave it: each
// side-1 track costs one failed read, a READ ID and the read again.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/fdcdriver/fdc_rig.h"

namespace {

using tol::trdisk::fdcOk;
using tol::trdisk::testing::kBuffer;
using tol::trdisk::testing::kTrdSectors;
using tol::trdisk::testing::Rig;

constexpr unsigned kCylinders = 80;
constexpr unsigned kSides = 2;
constexpr unsigned kRounds = 10;
constexpr double kTargetMs = 20.0;
constexpr std::uint8_t kRate300 = 1;

// One pass over the disk; false on any failed read.
bool ReadDisk(Rig& rig) {
  for (unsigned c = 0; c < kCylinders; ++c) {
    for (unsigned s = 0; s < kSides; ++s) {
      std::uint8_t done = 0;
      rig.driver.FdcRead(0, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s), 1, kTrdSectors, kBuffer,
                         done);
      if (rig.driver.FdcStatus != fdcOk || done != kTrdSectors) {
        std::fprintf(stderr, "read of cylinder %u side %u failed: status %02Xh, done %u\n", c, s,
                     rig.driver.FdcStatus, done);
        return false;
      }
    }
  }
  return true;
}

// One kind of disk, kRounds fresh rigs; false on a failed read.
bool Measure(bool sideOneHeadOne) {
  double best = 1e30;
  double total = 0;
  double virtualSeconds = 0;
  for (unsigned round = 0; round < kRounds; ++round) {
    Rig rig;
    rig.recording = false;
    if (sideOneHeadOne)
      for (unsigned c = 0; c < kCylinders; ++c)
        for (auto& sector : rig.disk.mutableTrack(c, 1)->sectors) sector.id.h = 1;
    rig.driver.FdcHookIrq();
    rig.driver.FdcReset(kRate300);
    const auto virtualStart = rig.machine.Now();
    const auto start = std::chrono::steady_clock::now();
    if (!ReadDisk(rig)) return false;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    virtualSeconds = static_cast<double>(rig.machine.Now() - virtualStart) / 1e9;
    best = ms < best ? ms : best;
    total += ms;
    rig.driver.FdcUnhookIrq();
  }
  const unsigned sectors = kCylinders * kSides * kTrdSectors;
  std::printf("FdcRead, whole disk of %u sectors, one call per track (%u rounds)%s\n", sectors, kRounds,
              sideOneHeadOne ? ", side 1 numbered head 1" : "");
  std::printf("  wall time: best %.2f ms, mean %.2f ms (target < %.0f ms: %s)\n", best, total / kRounds, kTargetMs,
              best < kTargetMs ? "met" : "MISSED");
  std::printf("  rate: %.0f sectors/s (best round)\n", sectors / (best / 1000.0));
  std::printf("  virtual time on the emulated PC: %.2f s\n", virtualSeconds);
  return true;
}

}  // namespace

int main() { return Measure(false) && Measure(true) ? EXIT_SUCCESS : EXIT_FAILURE; }
