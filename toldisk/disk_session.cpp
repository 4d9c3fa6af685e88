#include "toldisk/disk_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "platform/floppy/fault_list.h"
#include "platform/floppy/image_file.h"
#include "toldisk/exit_codes.h"
#include "trdisk/fdcdriver/fdc_status.h"

namespace tol::toldisk {
namespace {

constexpr std::uint8_t kBiosType1200K = 2;
// A command's sessions end before its exit status leaves main.
bool storeFailed = false;
constexpr std::size_t kFdiWriteProtectOffset = 3;  // FDI header: 1 = write-protected

// The controller's status in words, without the drive letter of the emulated PC.
std::string StatusWords(std::uint8_t status) {
  namespace td = trdisk;
  switch (status) {
    case td::fdcAddressMark: return "no data on the sector (address mark not found)";
    case td::fdcSectorNotFound: return "sector not found";
    case td::fdcCrc: return "CRC error";
    case td::fdcDmaOverrun: return "DMA overrun";
    case td::fdcDmaBoundary: return "DMA boundary error";
    case td::fdcController: return "controller failure";
    case td::fdcSeek: return "seek failure";
    case td::fdcTimeout: return "drive not ready";
    default: {
      char buf[48];
      std::snprintf(buf, sizeof buf, "controller status %02Xh", status);
      return buf;
    }
  }
}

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
    case td::errTransferCount: return "the driver transferred more sectors than asked";
    default: return "error " + std::to_string(td::ShownVolErrorNumber(error));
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
  // Faults for tests come from the same setting as in the other programs.
  std::vector<floppy::Fault> faults;
  if (const char* text = std::getenv("TOLVAR_A_FAULTS")) {
    if (!floppy::ParseFaults(text, faults, error)) {
      error = "TOLVAR_A_FAULTS: " + error;
      return false;
    }
  }
  pc::PcConfig config;
  config.floppies[0] = pc::FloppyUnitConfig{floppy::DriveType::M12, imagePath, faults};
  config.machine.floppyTypes[0] = kBiosType1200K;
  pc_ = std::make_unique<pc::Pc>(config);
  if (!pc_->warnings().empty()) {
    error = pc_->warnings().front();
    // "not a disk image file: PATH: why" reads better with the path first.
    const std::string prefix = "not a disk image file: " + imagePath;
    if (error.rfind(prefix, 0) == 0) error = imagePath + ": not a disk image file" + error.substr(prefix.size());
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

bool DiskSession::WriteProtected() const {
  const floppy::FloppyDrive* drive = pc_ ? pc_->drive(kDrive) : nullptr;
  return drive != nullptr && drive->WriteProtected();
}

std::string DiskSession::WriteProtectReason() const {
  if (!WriteProtected()) return "";
  floppy::ImageFile* image = pc_->image(kDrive);
  const std::string format = image ? image->formatName() : "";
  if (format == "TD0") return "the image is write-protected: TD0 images are read only; convert to another format to change it";
  struct stat st {};
  if (::access(path_.c_str(), W_OK) != 0 || (::stat(path_.c_str(), &st) == 0 && (st.st_mode & 0222) == 0))
    return "the image is write-protected: the file is read-only";
  if (format == "FDI") {
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
      unsigned char head[kFdiWriteProtectOffset + 1] = {};
      const bool flagged = std::fread(head, 1, sizeof head, f) == sizeof head && head[kFdiWriteProtectOffset] != 0;
      std::fclose(f);
      if (flagged) return "the image is write-protected: its FDI header says so";
    }
  }
  return "the image is write-protected";
}

std::string DiskSession::DiskErrorText() const {
  const trdisk::VolErrorCode error = vol_ ? vol_->VolError : trdisk::errNoVolume;
  if (error == trdisk::errWriteProtect || (failed_ && failedStatus_ == trdisk::fdcWriteProtect)) {
    const std::string why = WriteProtectReason();
    return why.empty() ? "the image is write-protected" : why;
  }
  floppy::ImageFile* image = pc_ ? pc_->image(kDrive) : nullptr;
  // Why the host file refused the change, when it did (full file system, ...).
  const std::string host = image != nullptr && !image->lastError().empty() ? " (" + image->lastError() + ")" : "";
  if (!failed_) return VolErrorText(error) + host;
  std::string text = StatusWords(failedStatus_) + " at logical sector " + std::to_string(failedSector_);
  // A .trd file cut short: the sectors past its end were never in it.
  struct stat st {};
  if (failedStatus_ == trdisk::fdcAddressMark && image != nullptr && std::string(image->formatName()) == "TRD" &&
      ::stat(path_.c_str(), &st) == 0 && std::uint64_t(st.st_size) < std::uint64_t(failedSector_ + 1) * trdisk::kSectorBytes)
    text += ", beyond the end of the image file (" + std::to_string(st.st_size) + " bytes: cut short)";
  return text + host;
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
