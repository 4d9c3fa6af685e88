// Arbitrary sequences of driver calls with arbitrary arguments, parameter
// blocks, buffers, faults and media changes against the emulated controller.
// Nothing may crash, hang or leave an unknown status; the interrupt vector is
// always given back.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/floppy/faults.h"
#include "tests/fdcdriver/fdc_rig.h"

using namespace tol::trdisk;
using namespace tol::trdisk::testing;

namespace {

constexpr unsigned kCylinders = 3;          // a small medium keeps each run short
constexpr unsigned kMaxCalls = 24;
constexpr tol::trdos::Geometry kGeometry{kCylinders, 2};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t Address() {
    const std::uint32_t a = Byte();
    return ((a << 16) | (std::uint32_t{Byte()} << 8) | Byte()) & 0xFFFFF;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

bool KnownStatus(FdcStatusCode s) {
  switch (s) {
    case fdcOk: case fdcBadCommand: case fdcAddressMark: case fdcWriteProtect: case fdcSectorNotFound:
    case fdcDmaOverrun: case fdcDmaBoundary: case fdcCrc: case fdcController: case fdcSeek: case fdcTimeout:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Rig rig(tol::floppy::TrackPitch::Tpi96, kCylinders);
  rig.recording = false;
  const tol::machine::FarPtr biosVector = rig.machine.GetVector(0x0E);
  for (unsigned call = 0; call < kMaxCalls && !in.Empty(); ++call) {
    const std::uint8_t op = in.Byte();
    std::uint8_t done = 0;
    const std::uint8_t drive = in.Byte() & 0x07, cylinder = in.Byte() & 0x0F, head = in.Byte() & 0x03;
    const std::uint8_t sector = in.Byte() & 0x1F, count = in.Byte() & 0x1F;
    switch (op % 12) {
      case 0: rig.driver.FdcHookIrq(); break;
      case 1: rig.driver.FdcUnhookIrq(); break;
      case 2: rig.driver.FdcReset(in.Byte() & 0x03); break;
      case 3: rig.driver.FdcVerify(drive, cylinder, head, sector, count, done); break;
      case 4: rig.driver.FdcRead(drive, cylinder, head, sector, count, in.Address(), done); break;
      case 5: rig.driver.FdcWrite(drive, cylinder, head, sector, count, in.Address(), done); break;
      case 6: rig.driver.FdcFormatTrack(drive, cylinder, head, count, in.Address()); break;
      case 7: {  // one field of the parameter block
        auto fields = std::bit_cast<std::array<std::uint8_t, kFdcParamBytes>>(rig.driver.FdcParams);
        fields[in.Byte() % kFdcParamBytes] = in.Byte();
        rig.driver.FdcParams = std::bit_cast<FdcParamBlock>(fields);
        break;
      }
      case 8: rig.driver.FdcDoubleStep = in.Byte() & 1; break;
      case 9: {
        const unsigned logical = in.Byte() % kGeometry.sectors();
        tol::floppy::InjectSectorFault(rig.disk, kGeometry, logical,
                                       static_cast<tol::floppy::FaultKind>(in.Byte() % 5));
        break;
      }
      case 10: rig.disk.SetWriteProtected(in.Byte() & 1); break;
      default:
        if (rig.drive.disk() != nullptr) rig.drive.Eject(); else rig.drive.Insert(rig.disk);
        break;
    }
    if (!KnownStatus(rig.driver.FdcStatus)) __builtin_trap();
    if ((op % 12 >= 3 && op % 12 <= 5) && (drive > 3 || head > 1) && rig.driver.FdcStatus != fdcBadCommand)
      __builtin_trap();
  }
  rig.driver.FdcTerminate();
  if (rig.driver.Hooked() || !(rig.machine.GetVector(0x0E) == biosVector)) __builtin_trap();
  return 0;
}
