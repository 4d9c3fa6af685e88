// The formatter's build: verify and write a whole track, the fresh system
// track, and failed track attempts reported by the driver's status.
#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::trdisk {

VolErrorCode VolErrorFromStatus(std::uint8_t fdcStatus) {
  switch (fdcStatus) {
    case fdcOk: return errOk;
    case fdcAddressMark: return errAddressMark;
    case fdcWriteProtect: return errWriteProtect;
    case fdcSectorNotFound: return errSectorNotFound;
    case fdcCrc: return errCrc;
    case fdcController: return errController;
    case fdcSeek: return errSeek;
    case fdcTimeout: return errNotReady;
    default: return errAborted;
  }
}

VolErrorCode TrVol::TrackAttemptError(std::uint8_t status) const { return VolErrorFromStatus(status); }

void TrVol::VerifyTrack(std::uint8_t drive, std::uint8_t driveKind, std::uint8_t cylinder,
                        std::uint8_t head) {
  RunTrackOperation(SectorOp::verify, drive, driveKind, cylinder, head);
}

void TrVol::WriteTrack(std::uint8_t drive, std::uint8_t driveKind, std::uint8_t cylinder,
                       std::uint8_t head) {
  RunTrackOperation(SectorOp::write, drive, driveKind, cylinder, head);
}

void TrVol::BuildNewVolume(std::uint8_t typeByte, std::string_view volName) {
  std::array<std::uint8_t, kTrackBytes> track{};
  BuildFreshSystemTrack(DiskTypeOfByte(typeByte).code, volName, track);
  WriteMemory(transferBuffer_, track);
}

}  // namespace tol::trdisk
