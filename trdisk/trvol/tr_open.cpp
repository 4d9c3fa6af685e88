// The catalogue of one disk in memory: Open, Close and the operations that
// the file manager and the test tool share.
#include <algorithm>
#include <optional>

#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_catalogue.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::trdisk {
namespace {

constexpr std::uint8_t kProbeCode = 4;  // maps sectors 0..8 to cylinder 0 head 0 on every disk

bool IsFortyCylinders(std::uint8_t code) { return DiskTypeOfCode(code).geometry.cylinders == 40; }

}  // namespace

bool TrVol::NotLoaded() {
  if (loaded_) return false;
  VolError = errNoVolume;
  return true;
}

void TrVol::Open(std::uint8_t drive) {
  if (!endRegistered_ && links_.addTerminationProcedure) {
    links_.addTerminationProcedure([this] { AtProgramEnd(); });
    endRegistered_ = true;
  }
  loaded_ = false;
  changed_ = false;
  squeezeMoved_ = false;
  if (drive >= kDriveCount) {
    VolError = errRange;
    return;
  }
  currentDrive_ = drive;
  drives_[drive].code = kProbeCode;
  ReadSectors(drive, 0, kSystemBlockBytes, transferBuffer_);
  ReadMemory(transferBuffer_, image_);  // also when the read failed
  drives_[drive].code = 0;
  if (VolError != errOk) return;
  if (!IsTrdosImage(image_)) {
    VolError = errNotTrdos;
    return;
  }
  const std::uint8_t code = DiskTypeOfByte(image_[kInfoOffset + kInfoDiskType]).code;
  SetDiskType(drive, code);
  fdc_.FdcDoubleStep = (drives_[drive].kind == kKindHighCapacity && IsFortyCylinders(code)) ? 1 : 0;
  loaded_ = true;
  VolError = errOk;
}

void TrVol::WriteImage() {
  WriteMemory(transferBuffer_, image_);
  WriteSectors(currentDrive_, 0, kSystemBlockBytes, transferBuffer_);
  if (VolError == errOk) squeezeMoved_ = false;
}

void TrVol::WriteChangedSectors(std::span<const std::uint8_t, kSystemBlockBytes> onDisk) {
  VolError = errOk;
  const auto sectorChanged = [&](std::size_t s) {
    return !std::equal(image_.begin() + s * kSectorBytes, image_.begin() + (s + 1) * kSectorBytes,
                       onDisk.begin() + s * kSectorBytes);
  };
  constexpr std::size_t kSectors = kSystemBlockBytes / kSectorBytes;
  for (std::size_t s = 0; s < kSectors;) {
    if (!sectorChanged(s)) {
      ++s;
      continue;
    }
    std::size_t end = s + 1;
    while (end < kSectors && sectorChanged(end)) ++end;
    const auto run = std::span<const std::uint8_t>(image_).subspan(s * kSectorBytes, (end - s) * kSectorBytes);
    WriteMemory(transferBuffer_, run);
    WriteSectors(currentDrive_, static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(run.size()), transferBuffer_);
    if (VolError != errOk) return;
    s = end;
  }
  squeezeMoved_ = false;
}

void TrVol::Close(bool writeBack) {
  if (writeBack && loaded_ && changed_) {
    WriteImage();
    if (VolError == errOk) changed_ = false;
  }
  drives_[currentDrive_].code = 0;
  fdc_.FdcDoubleStep = 0;
}

void TrVol::Flush() {
  if (NotLoaded()) return;
  VolError = errOk;
  if (!changed_) return;
  WriteImage();
  if (VolError == errOk) changed_ = false;
}

void TrVol::AtProgramEnd() {
  if (!loaded_ || !changed_ || !squeezeMoved_) return;
  // The disk's own catalogue may name places the squeeze has overwritten:
  // put the image there, whatever the state of the disk bracket.
  ending_ = true;
  const std::uint8_t code = DiskTypeOfByte(image_[kInfoOffset + kInfoDiskType]).code;
  drives_[currentDrive_].code = code;
  fdc_.FdcDoubleStep =
      (drives_[currentDrive_].kind == kKindHighCapacity && IsFortyCylinders(code)) ? 1 : 0;
  Close(true);
}

void TrVol::GetEntry(std::uint16_t index, EntryHead& out) {
  out = EntryHead{};
  if (NotLoaded()) return;
  if (index >= kCatalogueEntries) {
    VolError = errBadIndex;
    return;
  }
  out = EntryAt(image_, index).Head();
}

void TrVol::GetDiskInfo(DiskInfo& out) {
  out = DiskInfo{};
  if (NotLoaded()) return;
  out = InfoOf(image_);
}

std::uint16_t TrVol::FindFile(const TrName& name, std::uint8_t type) {
  if (NotLoaded()) return kNoIndex;
  const IndexResult r = FindInImage(image_, name, type);
  VolError = r.error;
  return r.index;
}

void TrVol::DeleteFile(const TrName& name, std::uint8_t type) {
  if (NotLoaded()) return;
  VolError = DeleteInImage(image_, name, type);
  if (VolError == errOk) changed_ = true;
}

void TrVol::RenameFile(const TrName& oldName, const TrName& newName, std::uint8_t type) {
  if (NotLoaded()) return;
  VolError = RenameInImage(image_, oldName, newName, type);
  if (VolError == errOk) changed_ = true;
}

void TrVol::DeleteEntry(std::uint16_t index) {
  if (NotLoaded()) return;
  VolError = DeleteEntryInImage(image_, index);
  if (VolError == errOk) changed_ = true;
}

void TrVol::RenameEntry(std::uint16_t index, const TrName& name, std::uint8_t type) {
  if (NotLoaded()) return;
  VolError = RenameEntryInImage(image_, index, name, type);
  if (VolError == errOk) changed_ = true;
}

void TrVol::UndeleteEntry(std::uint16_t index, std::uint8_t firstByte) {
  if (NotLoaded()) return;
  VolError = UndeleteEntryInImage(image_, index, firstByte);
  if (VolError == errOk) changed_ = true;
}

void TrVol::SetLabel(const TrName& label) {
  if (NotLoaded()) return;
  VolError = errOk;
  SetLabelInImage(image_, label);
  changed_ = true;
}

std::uint16_t TrVol::TotalSectors() {
  const std::uint8_t code = DiskTypeCode(currentDrive_);
  if (code == 0) {
    VolError = errNoVolume;
    return kNoIndex;
  }
  return DiskTypeOfCode(code).totalSectors();
}

void TrVol::MoveSectors(std::uint16_t count, std::uint16_t destination, std::uint16_t source) {
  VolError = errOk;
  while (count > 0) {
    const std::uint16_t n = std::min<std::uint16_t>(count, kSectorsPerTrack);
    const auto bytes = static_cast<std::uint16_t>(n * kSectorBytes);
    ReadSectors(currentDrive_, source, bytes, transferBuffer_);
    if (VolError != errOk) return;
    WriteSectors(currentDrive_, destination, bytes, transferBuffer_);
    if (VolError != errOk) return;
    count = static_cast<std::uint16_t>(count - n);
    source = static_cast<std::uint16_t>(source + n);
    destination = static_cast<std::uint16_t>(destination + n);
  }
}

void TrVol::Squeeze() {
  if (NotLoaded()) return;
  bool moved = false;
  std::optional<std::array<std::uint8_t, kSystemBlockBytes>> onDisk;  // what the last commit wrote
  const VolErrorCode err = SqueezeImage(
      image_, ImageTotalSectors(),
      [this](std::uint16_t count, std::uint16_t dst, std::uint16_t src) {
        MoveSectors(count, dst, src);
        // Until the catalogue that follows this move is on the disk, the
        // disk's own catalogue is out of date; the program may end before
        // that (Abort at a prompt), so the flags must say so already.
        if (VolError == errOk) {
          squeezeMoved_ = true;
          changed_ = true;
        }
        return VolError;
      },
      [this, &onDisk] {
        // The first time the whole block (it may carry earlier changes), then
        // only the sectors that changed since, lowest first: the entry of a
        // file's new place reaches the disk before its old entry is deleted.
        if (!onDisk) {
          WriteImage();
        } else {
          WriteChangedSectors(*onDisk);
        }
        if (VolError == errOk) onDisk = image_;
        return VolError;
      },
      moved);
  (void)moved;  // the moves themselves set squeezeMoved_ and changed_
  VolError = err;
  if (err == errOk) changed_ = true;
}

}  // namespace tol::trdisk
