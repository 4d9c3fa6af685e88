// Puts a parsed fault list (platform/floppy/fault_list.h) into a disk.
#pragma once

#include <vector>

#include "platform/floppy/disk.h"
#include "platform/floppy/fault_list.h"
#include "platform/floppy/trd_codec.h"

namespace tol::floppy {

// Puts the sector and track faults into the disk (and write protection);
// returns false when the list asks for an empty drive.
bool ApplyFaults(Disk& disk, const trdos::Geometry& geometry, const std::vector<Fault>& faults);

// Single faults by place, for tests. Return false when the sector or track is not there.
bool InjectSectorFault(Disk& disk, const trdos::Geometry& geometry, unsigned logicalSector, FaultKind kind);
bool InjectUnformattedTrack(Disk& disk, const trdos::Geometry& geometry, unsigned logicalTrack);

}  // namespace tol::floppy
