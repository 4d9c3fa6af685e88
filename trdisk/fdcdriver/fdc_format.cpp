// FORMAT TRACK: the formatter's and the test tool's builds.
#include "trdisk/fdcdriver/fdc_internal.h"

namespace tol::trdisk {

using namespace fdc;

void FdcDriver::FdcFormatTrack(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t count,
                               std::uint32_t idList) {
  constexpr std::uint8_t kFirstSector = 1;  // only for the count, which a format does not report
  // The controller takes C, H, R, N of every sector from the ID list by DMA.
  (void)RunDataOperation(drive, cylinder, head, kFirstSector, count, idList, kDirFromMemory, kCmdFormatTrack,
                         true);
}

}  // namespace tol::trdisk
