// Sector transfer: one driver call per track piece, three tries per piece,
// a controller reset after any failure, then the user's decision.
#include <algorithm>
#include <array>

#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::trdisk {
namespace {

constexpr int kTries = 3;

// Gives the driver's interrupt back on every way out, Abort included.
struct IrqHook {
  explicit IrqHook(FdcDriver& f) : fdc(f) { fdc.FdcHookIrq(); }
  ~IrqHook() { fdc.FdcUnhookIrq(); }
  FdcDriver& fdc;
};

}  // namespace

void TrVol::ReadSectors(std::uint8_t drive, std::uint16_t first, std::uint16_t count,
                        std::uint32_t buffer) {
  Transfer(SectorOp::read, drive, first, count, buffer);
}

void TrVol::WriteSectors(std::uint8_t drive, std::uint16_t first, std::uint16_t count,
                         std::uint32_t buffer) {
  Transfer(SectorOp::write, drive, first, count, buffer);
  if (VolError == errOk && links_.dosVerifyOn && links_.dosVerifyOn())
    Transfer(SectorOp::verify, drive, first, count, buffer);
}

void TrVol::VerifySectors(std::uint8_t drive, std::uint16_t first, std::uint16_t count) {
  Transfer(SectorOp::verify, drive, first, count, 0);
}

std::uint8_t TrVol::AskUser(std::uint8_t drive, std::uint16_t sector, std::uint8_t status) {
  if (ending_ || !links_.floppyErrorPrompt) return kAnswerFail;
  return links_.floppyErrorPrompt(drive, sector, status);
}

bool TrVol::RunAttempt(SectorOp op, std::uint8_t drive, const Place& at, std::uint8_t n,
                       std::uint32_t buffer, std::uint8_t& done) {
  done = 0;
  switch (op) {
    case SectorOp::verify: fdc_.FdcVerify(drive, at.cylinder, at.head, at.idSector, n, done); break;
    case SectorOp::read: fdc_.FdcRead(drive, at.cylinder, at.head, at.idSector, n, buffer, done); break;
    default: fdc_.FdcWrite(drive, at.cylinder, at.head, at.idSector, n, buffer, done); break;
  }
  return done <= n;
}

bool TrVol::RunPartialAttempt(SectorOp op, std::uint8_t drive, const Place& at, std::uint16_t bytes,
                              std::uint32_t buffer, std::uint8_t& done) {
  done = 0;
  std::array<std::uint8_t, kSectorBytes> scratch{};
  const auto part = std::span<std::uint8_t>(scratch).first(bytes);
  switch (op) {
    case SectorOp::verify: fdc_.FdcVerify(drive, at.cylinder, at.head, at.idSector, 1, done); break;
    case SectorOp::read:
      fdc_.FdcRead(drive, at.cylinder, at.head, at.idSector, 1, scratchSector_, done);
      if (done == 1) {
        ReadMemory(scratchSector_, part);
        WriteMemory(buffer, part);
      }
      break;
    default:
      ReadMemory(buffer, part);  // the rest of the sector stays 00h
      WriteMemory(scratchSector_, scratch);
      fdc_.FdcWrite(drive, at.cylinder, at.head, at.idSector, 1, scratchSector_, done);
      break;
  }
  return done <= 1;
}

void TrVol::Transfer(SectorOp op, std::uint8_t drive, std::uint16_t first, std::uint16_t count,
                     std::uint32_t buffer) {
  IrqHook hook(fdc_);
  if (drive >= kDriveCount) {  // not a drive of the table: nothing to map
    VolError = count ? errRange : errOk;
    return;
  }
  const DriveSlot slot = drives_[drive];
  unsigned logical = first;
  unsigned remaining = count;
  std::uint32_t at = buffer;
  while (remaining > 0) {
    if (slot.kind == kKindNone || slot.code == 0) {
      VolError = errNoVolume;
      return;
    }
    const std::uint8_t sides = DiskTypeOfCode(slot.code).geometry.sides;
    if (logical >= sides * kSectorsPerTrack * 256u) {
      VolError = errRange;
      return;
    }
    const Place place = PlaceOf(static_cast<std::uint16_t>(logical), sides);
    const unsigned toTrackEnd = kSectorsPerTrack + 1u - place.idSector;
    const auto n = static_cast<std::uint8_t>(std::min<unsigned>(remaining / kSectorBytes, toTrackEnd));
    const bool partial = n == 0;  // less than a sector left
    int tries = kTries;
    for (;;) {
      if (fdc_.FdcStatus != fdcOk) fdc_.FdcReset(slot.kind);
      std::uint8_t done = 0;
      const bool counted = partial ? RunPartialAttempt(op, drive, place, static_cast<std::uint16_t>(remaining), at, done)
                                   : RunAttempt(op, drive, place, n, at, done);
      if (!counted) {
        VolError = errTransferCount;
        return;
      }
      if (done > 0) {
        if (partial) {
          remaining = 0;
        } else {
          logical += done;
          remaining -= done * kSectorBytes;
          if (op != SectorOp::verify) at += done * kSectorBytes;
        }
        break;
      }
      if (--tries > 0) continue;
      if (fdc_.FdcStatus == fdcDmaBoundary) {
        VolError = errDmaBoundary;
        return;
      }
      const std::uint8_t answer = AskUser(drive, static_cast<std::uint16_t>(logical), fdc_.FdcStatus);
      if (answer == kAnswerRetry) {
        tries = kTries;
        continue;
      }
      if (answer == kAnswerIgnore) {  // skip the one failing sector
        ++logical;
        const unsigned skip = std::min<unsigned>(remaining, kSectorBytes);
        if (op != SectorOp::verify) at += skip;
        remaining -= skip;
        break;
      }
      VolError = errAborted;
      return;
    }
  }
  VolError = errOk;
}

}  // namespace tol::trdisk
