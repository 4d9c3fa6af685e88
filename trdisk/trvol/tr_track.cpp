// Whole-track operations with three attempts and a reset after a failure,
// without a prompt. Shared by the formatter's and the test tool's builds;
// how a failed attempt is reported is the build's own (TrackAttemptError).
#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::trdisk {
namespace {

constexpr int kTrackTries = 3;
constexpr std::uint8_t kFirstIdSector = 1;

}  // namespace

void TrVol::RunTrackOperation(SectorOp op, std::uint8_t drive, std::uint8_t driveKind,
                              std::uint8_t cylinder, std::uint8_t head) {
  if (op == SectorOp::format) {
    std::array<std::uint8_t, kIdListBytes> ids{};
    BuildIdList(cylinder, ids);
    WriteMemory(transferBuffer_, ids);
  }
  fdc_.FdcHookIrq();
  for (int attempt = 0; attempt < kTrackTries; ++attempt) {
    if (fdc_.FdcStatus != fdcOk) fdc_.FdcReset(driveKind);
    std::uint8_t done = 0;  // only the status decides
    switch (op) {
      case SectorOp::format:
        fdc_.FdcFormatTrack(drive, cylinder, head, kSectorsPerTrack, transferBuffer_);
        break;
      case SectorOp::verify: fdc_.FdcVerify(drive, cylinder, head, kFirstIdSector, kSectorsPerTrack, done); break;
      default: fdc_.FdcWrite(drive, cylinder, head, kFirstIdSector, kSectorsPerTrack, transferBuffer_, done); break;
    }
    VolError = fdc_.FdcStatus == fdcOk ? errOk : TrackAttemptError(fdc_.FdcStatus);
    if (VolError == errOk) break;
  }
  fdc_.FdcUnhookIrq();
}

void TrVol::FormatTrack(std::uint8_t drive, std::uint8_t driveKind, std::uint8_t cylinder,
                        std::uint8_t head) {
  RunTrackOperation(SectorOp::format, drive, driveKind, cylinder, head);
}

}  // namespace tol::trdisk
