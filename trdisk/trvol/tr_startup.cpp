// Module start-up shared by every build: driver parameters for 256-byte,
// 16-sector tracks, the drive table and the two DMA-safe buffers.
#include <stdexcept>

#include "platform/machine/machine.h"
#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::trdisk {
namespace {

constexpr std::uint8_t kGapLength = 0x20;
constexpr std::uint8_t kDataLength = 0xFF;
constexpr std::uint8_t kFormatGap = 0x32;
constexpr std::uint32_t kParagraphBytes = 16;
constexpr std::uint32_t kParagraphsPerPage = 4096;  // one 64 KB page of physical memory
constexpr std::uint32_t kScratchBytes = kSectorBytes;

}  // namespace

TrVol::TrVol(machine::Machine& pc, FdcDriver& fdc, TrVolLinks links)
    : pc_(pc), fdc_(fdc), links_(std::move(links)) {
  fdc_.FdcParams.sizeCode = kSizeCode;
  fdc_.FdcParams.lastSector = kSectorsPerTrack;
  fdc_.FdcParams.gapLength = kGapLength;
  fdc_.FdcParams.dataLength = kDataLength;
  fdc_.FdcParams.formatGap = kFormatGap;
  drives_ = {};
  transferBuffer_ = PlaceBuffer(kTrackBytes);
  scratchSector_ = PlaceBuffer(kScratchBytes);
}

std::uint32_t TrVol::PlaceBuffer(std::uint32_t bytes) {
  const std::uint32_t paragraphs = (bytes + kParagraphBytes - 1) / kParagraphBytes;
  const std::uint32_t top = pc_.MemoryTopSegment();
  for (;;) {
    const std::uint32_t next = pc_.NextFreeParagraph();
    const std::uint32_t end = next + paragraphs;
    if (end >= top) {
      constexpr char kMessage[] = "Insufficient memory";
      if (links_.fatal) links_.fatal(kMessage);
      throw std::runtime_error(kMessage);
    }
    pc_.SetNextFreeParagraph(static_cast<std::uint16_t>(end));
    // A buffer that would cross a 64 KB page is skipped over; those
    // paragraphs serve nothing.
    if (end / kParagraphsPerPage != next / kParagraphsPerPage) continue;
    return next * kParagraphBytes;
  }
}

void TrVol::SetDriveKind(std::uint8_t drive, std::uint8_t kind) {
  if (drive >= kDriveCount || (kind != kKindHighCapacity && kind != kKindDoubleDensity)) {
    VolError = errRange;
    return;
  }
  drives_[drive].kind = kind;
  VolError = errOk;
}

void TrVol::SetDiskType(std::uint8_t drive, std::uint8_t code) {
  if (drive >= kDriveCount || code < 1 || code > 4) {
    VolError = errRange;
    return;
  }
  drives_[drive].code = code;
  VolError = errOk;
}

std::uint8_t TrVol::DiskTypeCode(std::uint8_t drive) const {
  return drive < kDriveCount ? drives_[drive].code : 0;
}

void TrVol::ReadMemory(std::uint32_t addr, std::span<std::uint8_t> out) { pc_.ReadBlock(addr, out); }

void TrVol::WriteMemory(std::uint32_t addr, std::span<const std::uint8_t> in) { pc_.WriteBlock(addr, in); }

std::uint16_t TrVol::ImageTotalSectors() const {
  return DiskTypeOfByte(image_[kInfoOffset + kInfoDiskType]).totalSectors();
}

}  // namespace tol::trdisk
