// Drives the emulated floppy adapter through its ports the way a BIOS does:
// poll the main status register, send command bytes, program DMA channel 2,
// wait for IRQ 6 with a tick-counter time-out, collect the result bytes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/floppy/upd765.h"
#include "platform/machine/machine.h"
#include "platform/pc/pc.h"
#include "tests/support/faults.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace tol::testing {

using floppy::kDataPort;
using floppy::kDorPort;
using floppy::kMsrPort;

using TempDir = test_support::TempDir;
using test_support::Slurp;
using test_support::WriteBytes;

// Byte i of logical sector l in the test images.
inline uint8_t PatternByte(unsigned l, unsigned i) { return static_cast<uint8_t>(l * 7 + i * 13 + (l >> 8)); }

// Writes a .trd image of a geometry with the disk type byte set and a pattern in every sector.
inline void WriteTrd(const std::string& path, unsigned cylinders, unsigned sides, bool typeByte = true) {
  const unsigned sectors = cylinders * sides * 16;
  std::vector<uint8_t> bytes(sectors * 256);
  for (unsigned l = 0; l < sectors; ++l)
    for (unsigned i = 0; i < 256; ++i) bytes[l * 256 + i] = PatternByte(l, i);
  if (typeByte) {
    const uint8_t type = cylinders == 80 ? (sides == 2 ? 0x16 : 0x18) : (sides == 2 ? 0x17 : 0x19);
    bytes[8 * 256 + 0xE3] = type;
  }
  test_support::WriteBytes(path, bytes);
}

class FdcRig {
 public:
  explicit FdcRig(const pc::PcConfig& config) : pc(config), m(pc.machine()) {
    m.SetVector(machine::kVectorDiskette, m.RegisterNativeHandler([this] {
      irq = true;
      ++irqCount;
      m.Out(machine::kPicCommandPort, machine::kPicNonSpecificEoi);
    }));
  }
  // A rig with one 1.2 MB drive A: holding `image` ("" = no disk).
  static pc::PcConfig OneDrive(const std::string& image, floppy::DriveType type = floppy::DriveType::M12,
                               const std::string& faults = {}) {
    pc::PcConfig c;
    c.floppies[0] = pc::FloppyUnitConfig{type, image, test_support::Faults(faults)};
    return c;
  }

  uint8_t Msr() { return m.In(kMsrPort); }

  bool Send(uint8_t value) {
    for (int i = 0; i < 10000; ++i) {
      const uint8_t msr = Msr();
      if ((msr & 0xC0) == 0x80) {
        m.Out(kDataPort, value);
        return true;
      }
    }
    return false;
  }
  bool SendAll(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
      if (!Send(b)) return false;
    return true;
  }
  std::vector<uint8_t> Results() {
    std::vector<uint8_t> out;
    for (int guard = 0; guard < 16; ++guard) {
      uint8_t msr = 0;
      int i = 0;
      for (; i < 10000; ++i) {
        msr = Msr();
        if (msr & 0x80) break;
      }
      if (i == 10000 || (msr & 0xC0) != 0xC0) break;  // back in the command phase
      out.push_back(m.In(kDataPort));
    }
    return out;
  }
  // Waits for IRQ 6 as the BIOS does: deadline = tick counter + ticks.
  bool WaitIrq(unsigned ticks = 20) {
    const uint16_t deadline = static_cast<uint16_t>(m.ReadWord(0x40, 0x6C) + ticks);
    for (int guard = 0; guard < 1000000; ++guard) {
      if (irq) {
        irq = false;
        return true;
      }
      if (m.ReadWord(0x40, 0x6C) == deadline) return false;
    }
    return false;
  }
  std::vector<uint8_t> SenseInterrupt() {
    Send(0x08);
    return Results();
  }
  bool Reset(uint8_t rate) {
    irq = false;
    m.Out(kDorPort, 0x08 | motors);
    m.Out(0x3F7, rate);
    m.Out(kDorPort, 0x0C | motors);
    if (!WaitIrq()) return false;
    const auto st = SenseInterrupt();
    if (st.empty() || st[0] != 0xC0) return false;
    return SendAll({0x03, 0xDF, 0x02});
  }
  void MotorOn(unsigned drive = 0) {
    motors = static_cast<uint8_t>((0x10 << drive) | drive);
    m.Out(kDorPort, 0x0C | motors);
  }
  std::vector<uint8_t> Seek(unsigned drive, uint8_t cylinder, unsigned head = 0) {
    SendAll({0x0F, static_cast<uint8_t>(head << 2 | drive), cylinder});
    if (!WaitIrq()) return {};
    return SenseInterrupt();
  }
  std::vector<uint8_t> Recalibrate(unsigned drive) {
    SendAll({0x07, static_cast<uint8_t>(drive)});
    if (!WaitIrq()) return {};
    return SenseInterrupt();
  }
  // mode 0x42 verify, 0x46 to memory, 0x4A from memory.
  void SetupDma(uint8_t mode, uint32_t address, uint16_t bytes) {
    m.Out(0x0A, 0x06);
    m.Out(0x0B, mode);
    m.Out(0x0C, 0);
    m.Out(0x05, static_cast<uint8_t>(bytes - 1));
    m.Out(0x05, static_cast<uint8_t>((bytes - 1) >> 8));
    m.Out(0x0C, 0);
    m.Out(0x04, static_cast<uint8_t>(address));
    m.Out(0x04, static_cast<uint8_t>(address >> 8));
    m.Out(0x81, static_cast<uint8_t>(address >> 16));
    m.Out(0x0A, 0x02);
  }
  // A data command; the result phase, empty when no interrupt came.
  std::vector<uint8_t> Data(uint8_t op, unsigned drive, unsigned head, uint8_t c, uint8_t h, uint8_t r, uint8_t n,
                            uint8_t eot, uint8_t gpl = 0x20, uint8_t dtl = 0xFF) {
    irq = false;
    if (!SendAll({op, static_cast<uint8_t>(head << 2 | drive), c, h, r, n, eot, gpl, dtl})) return {};
    if (!WaitIrq()) return {};
    return Results();
  }
  std::vector<uint8_t> Format(unsigned drive, unsigned head, uint8_t n, uint8_t sectors, uint8_t gap, uint8_t fill) {
    irq = false;
    if (!SendAll({0x4D, static_cast<uint8_t>(head << 2 | drive), n, sectors, gap, fill})) return {};
    if (!WaitIrq()) return {};
    return Results();
  }

  pc::Pc pc;
  machine::Machine& m;
  bool irq = false;
  int irqCount = 0;
  uint8_t motors = 0;
};

}  // namespace tol::testing
