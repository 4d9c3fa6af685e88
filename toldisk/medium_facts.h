// What the medium in the drive holds, looked at directly rather than through the
// controller: its layout in words (for a disk that is not a TR-DOS disk), whether
// track 0 has TR-DOS's system sectors, and the sectors of the TR-DOS layout that
// cannot be read because they are not there (a cut-short image file).
#pragma once

#include <cstdint>
#include <string>

#include "platform/floppy/disk.h"

namespace tol::toldisk {

struct MediumFacts {
  unsigned cylinders = 0;      // positions with a formatted track, at the medium's pitch
  unsigned sides = 0;
  std::string layout;          // "5 sectors of 1024 bytes on most tracks"
  bool systemTrack = false;    // cylinder 0 side 0 has 256-byte sectors 1 to 9
};
MediumFacts DescribeMedium(const floppy::Disk& disk);
// "81 cylinders, 2 sides, 5 sectors of 1024 bytes on most tracks"
std::string MediumWords(const MediumFacts& m);

struct MissingSectors {
  unsigned count = 0;
  unsigned first = 0;          // the lowest logical sector missing
};
// The logical sectors of a TR-DOS disk of that geometry that have no data on the medium.
MissingSectors FindMissing(const floppy::Disk& disk, unsigned cylinders, unsigned sides);

}  // namespace tol::toldisk
