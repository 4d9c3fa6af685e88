#include "platform/machine/bios.h"

namespace tol::machine {

// The tables are the defaults of PC and AT BIOSes as published in the
// open-source 8088 BIOS by Sergey Kiselev (floppy1.inc), matching the table
// the IBM AT BIOS keeps at F000:EFC7: step rate / head unload DFh, head load
// 02h (DMA), motor-off 25h ticks, 512-byte sectors, last sector, gap, DTL FFh,
// format gap, fill F6h, head settle 0Fh ms, motor start 08h (1 s).
DisketteParams DefaultDisketteParams(uint8_t biosDriveType) {
  switch (biosDriveType) {
    case kBiosDrive360K:
    case kBiosDrive720K:
      return {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08};
    case kBiosDrive1440K:
      return {0xBF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};
    case kBiosDrive1200K:
    default:
      return {0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08};
  }
}

}  // namespace tol::machine
