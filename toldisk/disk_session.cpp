#include "toldisk/disk_session.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "toldisk/exit_codes.h"

namespace tol::toldisk {
namespace {

constexpr std::uint8_t kBiosType1200K = 2;
// A command's sessions end before its exit status leaves main.
bool storeFailed = false;

}  // namespace

std::string VolErrorText(trdisk::VolErrorCode error) {
  namespace td = trdisk;
  switch (error) {
    case td::errOk: return "no error";
    case td::errRange: return "out of range";
    case td::errAddressMark: return "address mark not found";
    case td::errWriteProtect: return "disk write-protected";
    case td::errSectorNotFound: return "sector not found";
    case td::errDmaBoundary: return "DMA boundary error";
    case td::errCrc: return "CRC error";
    case td::errController: return "controller failure";
    case td::errSeek: return "seek failure";
    case td::errNotReady: return "drive not ready";
    case td::errNotTrdos: return "not a TR-DOS disk";
    case td::errDiskFull: return "disk full";
    case td::errCatalogueFull: return "catalogue full";
    case td::errNotFound: return "file not found";
    case td::errBadIndex: return "no such catalogue entry";
    case td::errFileTooLarge: return "file too large for TR-DOS (more than 255 sectors)";
    case td::errBadLayout: return "the catalogue's files do not lie on the disk as TR-DOS lays them";
    case td::errNoVolume: return "no disk open";
    case td::errBadName: return "a TR-DOS name cannot begin with that byte";
    case td::errAborted: return "disk error";
    default: return "error " + std::to_string(error);
  }
}

bool DiskSession::Start(const std::string& imagePath, std::string& error) {
  path_ = imagePath;
  startFailure_ = kExitNotTrdos;
  struct stat st {};
  if (::stat(imagePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = imagePath + ": not a disk image file";
    return false;
  }
  pc::PcConfig config;
  // Faults for tests come from the same setting as in the other programs.
  const char* faults = std::getenv("TOLVAR_A_FAULTS");
  config.floppies[0] = pc::FloppyUnitConfig{floppy::DriveType::M12, imagePath, faults ? faults : ""};
  config.machine.floppyTypes[0] = kBiosType1200K;
  pc_ = std::make_unique<pc::Pc>(config);
  if (!pc_->warnings().empty()) {
    error = pc_->warnings().front();
    return false;
  }
  if (floppy::ImageFile* image = pc_->image(kDrive); image != nullptr && !image->BeginCommand()) {
    error = image->lastError();
    startFailure_ = kExitDiskError;
    return false;
  }
  startFailure_ = kExitOk;
  fdc_ = std::make_unique<trdisk::FdcDriver>(pc_->machine(), [](std::function<void()>) {});
  trdisk::TrVolLinks links;
  links.floppyErrorPrompt = [this](std::uint8_t, std::uint16_t sector, std::uint8_t status) {
    failed_ = true;
    failedStatus_ = status;
    failedSector_ = sector;
    return trdisk::kAnswerFail;
  };
  links.dosVerifyOn = [] { return false; };
  links.addTerminationProcedure = [](std::function<void()>) {};  // the session's end writes
  links.fatal = [](const char* message) { throw std::runtime_error(message); };
  vol_ = std::make_unique<trdisk::TrVol>(pc_->machine(), *fdc_, links);
  vol_->SetDriveKind(kDrive, trdisk::kKindHighCapacity);
  return true;
}

DiskSession::~DiskSession() {
  if (vol_) vol_->AtProgramEnd();
  floppy::ImageFile* image = pc_ ? pc_->image(kDrive) : nullptr;
  if (image != nullptr && image->inCommand()) {
    if (discard_ || std::uncaught_exceptions() > 0) {
      image->DiscardCommand();
    } else if (!image->CommitCommand()) {
      std::cerr << "toldisk: " << image->lastError() << "\n";
      storeFailed = true;
    }
  }
  if (pc_) pc_->Flush();
}

int DiskSession::FinalStatus(int status) { return storeFailed ? kExitDiskError : status; }

std::string DiskSession::DiskErrorText() const {
  std::string text = VolErrorText(vol_ ? vol_->VolError : trdisk::errNoVolume);
  if (failed_) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " (controller status %02Xh at logical sector %u)", failedStatus_, failedSector_);
    text += buf;
  }
  return text;
}

int DiskSession::ExitCodeOfVolError() const {
  namespace td = trdisk;
  switch (vol_ ? vol_->VolError : td::errNoVolume) {
    case td::errOk: return kExitOk;
    case td::errNotTrdos: return kExitNotTrdos;
    case td::errDiskFull:
    case td::errFileTooLarge: return kExitDiskFull;
    case td::errCatalogueFull: return kExitCatalogueFull;
    case td::errNotFound:
    case td::errBadIndex: return kExitNotFound;
    case td::errBadLayout:
    case td::errBadName: return kExitProblems;
    default: return kExitDiskError;
  }
}

}  // namespace tol::toldisk
