// READ DATA into memory: the file manager's and the test tool's builds.
#include "trdisk/fdcdriver/fdc_internal.h"

namespace tol::trdisk {

using namespace fdc;

void FdcDriver::FdcRead(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector,
                        std::uint8_t count, std::uint32_t buffer, std::uint8_t& done) {
  done = RunDataOperation(drive, cylinder, head, sector, count, buffer, kDirToMemory, kCmdReadData, false);
}

}  // namespace tol::trdisk
