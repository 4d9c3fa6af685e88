// Arbitrary port traffic to the floppy adapter, the DMA controller and the
// PIC, with a disk in the drive and virtual time passing in between.
#include <cstddef>
#include <cstdint>

#include "platform/floppy/image_file.h"
#include "platform/floppy/trd_codec.h"
#include "platform/pc/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tol::pc::Pc pc;
  tol::floppy::Disk disk(tol::floppy::TrackPitch::Tpi48);
  for (unsigned c = 0; c < 3; ++c)  // a few tracks keep each run cheap
    for (unsigned side = 0; side < 2; ++side) tol::floppy::LayTrdTrack(disk, c, side, static_cast<uint8_t>(c), nullptr);
  pc.drive(0)->Insert(disk);
  tol::machine::Machine& m = pc.machine();
  static constexpr uint16_t kPorts[] = {0x3F2, 0x3F4, 0x3F5, 0x3F7, 0x00, 0x04, 0x05, 0x08, 0x0A,
                                        0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x81, 0x20, 0x21, 0x3F0};
  size_t i = 0;
  while (i + 1 < size) {
    const uint8_t op = data[i++];
    const uint8_t value = data[i++];
    const uint16_t port = kPorts[(op & 0x1F) % (sizeof kPorts / sizeof kPorts[0])];
    switch (op >> 5) {
      case 0:
      case 1:
      case 2: m.Out(port, value); break;
      case 3:
      case 4: (void)m.In(port); break;
      case 5: m.Advance(static_cast<tol::machine::Nanoseconds>(value) * 100 * tol::machine::kMicrosecond); break;
      case 6: (void)m.ReadWord(0x40, 0x6C); break;  // a waiting loop
      default:
        if (value & 1)
          m.EnableInterrupts();
        else
          m.DisableInterrupts();
        break;
    }
  }
  return 0;
}
