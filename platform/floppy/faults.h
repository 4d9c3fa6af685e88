// Faults injected into a disk for tests and from the configuration:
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

#include "platform/floppy/disk.h"
#include "platform/floppy/trd_codec.h"

namespace tol::floppy {

enum class FaultKind : uint8_t { Crc, IdCrc, Missing, NoData, Deleted, Unformatted, Protect, NoDisk, Damaged, Unwritable };

struct Fault {
  FaultKind kind;
  unsigned first = 0;
  unsigned last = 0;
};

// Parses a fault list; false with a message on the first bad item.
bool ParseFaults(const std::string& text, std::vector<Fault>& faults, std::string& error);

// Puts the sector and track faults into the disk (and write protection);
// returns false when the list asks for an empty drive.
bool ApplyFaults(Disk& disk, const trdos::Geometry& geometry, const std::vector<Fault>& faults);

// Single faults by place, for tests. Return false when the sector or track is not there.
bool InjectSectorFault(Disk& disk, const trdos::Geometry& geometry, unsigned logicalSector, FaultKind kind);
bool InjectUnformattedTrack(Disk& disk, const trdos::Geometry& geometry, unsigned logicalTrack);

}  // namespace tol::floppy
