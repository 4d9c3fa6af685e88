// A fresh emulated PC with one floppy adapter, a 1.2 MB drive A: holding a
// TR-DOS disk, and the driver set up as the TR-DOS library leaves it. Every
// port access is recorded, so a test can look at the exact bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/floppy/disk.h"
#include "platform/floppy/floppy_drive.h"
#include "platform/floppy/trd_codec.h"
#include "platform/floppy/upd765.h"
#include "platform/machine/machine.h"
#include "trdisk/fdcdriver/fdc_driver.h"

namespace tol::trdisk::testing {

inline constexpr std::uint8_t kTrdSectors = 16;
inline constexpr unsigned kSectorBytes = 256;
inline constexpr std::uint32_t kBuffer = 0x20000;  // free memory above the program

// The byte at position i of sector r on cylinder c, side s of a test disk.
inline std::uint8_t PatternByte(unsigned c, unsigned s, unsigned r, unsigned i) {
  return static_cast<std::uint8_t>(c * 7 + s * 101 + r * 13 + i);
}

// A TR-DOS disk: `cylinders` cylinders of two sides at the given pitch,
// IDs C = cylinder, H = 0, R = 1..16, N = 1, data from PatternByte.
inline void LayPatternDisk(floppy::Disk& disk, unsigned cylinders) {
  std::vector<std::uint8_t> track(kTrdSectors * kSectorBytes);
  for (unsigned c = 0; c < cylinders; ++c) {
    for (unsigned s = 0; s < floppy::Disk::kSides; ++s) {
      for (unsigned r = 1; r <= kTrdSectors; ++r)
        for (unsigned i = 0; i < kSectorBytes; ++i) track[(r - 1) * kSectorBytes + i] = PatternByte(c, s, r, i);
      floppy::LayTrdTrack(disk, c, s, static_cast<std::uint8_t>(c), track.data());
    }
  }
}

// The five fields the TR-DOS library sets for 256-byte, 16-sector tracks.
inline void SetTrdosParams(FdcDriver& driver) {
  driver.FdcParams.sizeCode = 1;
  driver.FdcParams.lastSector = kTrdSectors;
  driver.FdcParams.gapLength = 0x20;
  driver.FdcParams.dataLength = 0xFF;
  driver.FdcParams.formatGap = 0x32;
}

struct Rig {
  explicit Rig(floppy::TrackPitch pitch = floppy::TrackPitch::Tpi96, unsigned cylinders = 80,
               bool insert = true)
      : disk(pitch) {
    controller.MapPorts(machine.ports());
    controller.AttachDrive(0, &drive);
    LayPatternDisk(disk, cylinders);
    if (insert) drive.Insert(disk);
    SetTrdosParams(driver);
    machine.SetPortObserver([this](const machine::PortAccess& access) {
      if (recording) trace.push_back(access);
    });
  }

  // Bytes written to one port since the trace was last cleared.
  std::vector<std::uint8_t> Written(std::uint16_t port) const {
    std::vector<std::uint8_t> bytes;
    for (const auto& a : trace)
      if (a.write && a.port == port) bytes.push_back(a.value);
    return bytes;
  }
  bool Touched(std::uint16_t first, std::uint16_t last) const {
    for (const auto& a : trace)
      if (a.port >= first && a.port <= last) return true;
    return false;
  }
  std::vector<std::uint8_t> Memory(std::uint32_t address, std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    machine.memory().ReadBlock(address, out);
    return out;
  }
  std::uint8_t Bios(std::uint16_t offset) { return machine.memory().Read(0x400u + offset); }

  machine::Machine machine;
  floppy::Upd765 controller{machine.clock(), machine.pic(), machine.dma()};
  floppy::FloppyDrive drive{floppy::DriveType::M12};
  floppy::Disk disk;
  FdcDriver driver{machine};
  bool recording = true;
  std::vector<machine::PortAccess> trace;
};

}  // namespace tol::trdisk::testing
