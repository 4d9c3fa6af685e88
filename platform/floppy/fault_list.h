// The fault list: faults injected into a disk for tests and from the configuration.
// Only the grammar lives here, with no dependencies, so that the configuration can
// check a list without the floppy layer; platform/floppy/faults.h applies one to a disk.
//
//   crc:L        data CRC error in logical sector L (L or L-M for a range)
//   idcrc:L      CRC error in the ID field: the sector is never found
//   missing:L    the sector's ID is gone: "sector not found"
//   nodata:L     ID present, data address mark missing
//   deleted:L    deleted data address mark
//   unformatted:T  logical track T (or T-U) unformatted
//   damaged:P    the medium under track P is damaged: formatting and writes go
//                through, but its data never reads back without a CRC error
//   unwritable:P the medium under track P takes no write or format (drive fault)
//   protect      write protected
//   nodisk       the drive is empty
// Items are separated by commas; logical numbering follows the disk geometry
// (logical track = cylinder * sides + head, 16 sectors a track). A damaged
// place P is a track of the medium itself, whatever is recorded on it:
// P = cylinder * 2 + side in the medium's own cylinders (on a 40-cylinder
// disk in an 80-track drive, cylinder c of TR-DOS lies on cylinder 2c).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tol::floppy {

enum class FaultKind : uint8_t { Crc, IdCrc, Missing, NoData, Deleted, Unformatted, Protect, NoDisk, Damaged, Unwritable };

struct Fault {
  FaultKind kind;
  unsigned first = 0;
  unsigned last = 0;
  bool operator==(const Fault&) const = default;
};

// Parses a fault list; false with a message on the first bad item.
bool ParseFaults(const std::string& text, std::vector<Fault>& faults, std::string& error);

}  // namespace tol::floppy
