// One image file in floppy unit A: of an emulated PC, with the TR-DOS volume module
// over the real driver and controller, and nobody to ask: a disk error that would
// bring up the Abort/Retry prompt in the other programs fails the operation at once,
// and the controller's status is kept for the message.
//
// A session is one command on its image: it holds the image's lock from the
// start (so the catalogue it reads is the one it changes) and stores the
// command's changes at its end, all at once, or none of them when the
// command failed (Discard) or the store failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/pc.h"
#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::toldisk {

class DiskSession {
 public:
  // Puts the image into A:. A missing file is an unformatted disk (format creates it).
  // False with a message when the file cannot be used at all, or another
  // program holds it longer than a few seconds (StartFailure gives the exit status).
  bool Start(const std::string& imagePath, std::string& error);
  int StartFailure() const { return startFailure_; }
  // Stores the command's changes, or (after Discard) drops them.
  ~DiskSession();
  // The command failed: it changes nothing on the image.
  void Discard() { discard_ = true; }
  // The exit status of a command that returned `status`: a disk error when
  // one of its sessions could not store its changes.
  static int FinalStatus(int status);

  trdisk::TrVol& vol() { return *vol_; }
  pc::Pc& pc() { return *pc_; }
  trdisk::FdcDriver& fdc() { return *fdc_; }
  const std::string& path() const { return path_; }

  // The failure of the last disk operation that failed, as a message: what the
  // controller reported, in words, and the logical sector, else the volume error.
  std::string DiskErrorText() const;
  // Why the disk is write-protected ("the image file is read-only", ...); empty when
  // it is not.
  std::string WriteProtectReason() const;
  bool WriteProtected() const;
  // The exit status for the volume error of the last operation.
  int ExitCodeOfVolError() const;
  // Forgets the last controller failure (before an operation whose failure is reported).
  void ClearFailure() { failedStatus_ = 0; failedSector_ = 0; failed_ = false; }

  static constexpr std::uint8_t kDrive = 0;

 private:
  std::string path_;
  std::unique_ptr<pc::Pc> pc_;
  std::unique_ptr<trdisk::FdcDriver> fdc_;
  std::unique_ptr<trdisk::TrVol> vol_;
  bool failed_ = false;
  bool discard_ = false;
  int startFailure_ = 0;
  std::uint8_t failedStatus_ = 0;
  std::uint16_t failedSector_ = 0;
};

// The words of a volume error ("disk full", ...).
std::string VolErrorText(trdisk::VolErrorCode error);

}  // namespace tol::toldisk
