// The consistency of a TR-DOS catalogue and disk-information sector, in the manner of
// fsck: every problem named, and the ones with only one right answer repaired on
// request (the counts and the first free place, which follow from the catalogue, and
// an entry that repeats another byte for byte).
#pragma once

#include <string>
#include <vector>

#include "trdisk/trvol/tr_catalogue.h"

namespace tol::toldisk {

struct CheckProblem {
  std::string text;      // what is wrong, in words
  bool repairable = false;
};

struct CheckReport {
  std::vector<CheckProblem> problems;
  bool notTrdos = false;  // the disk-information sector does not say TR-DOS: nothing else checked
};

// Checks the system block (catalogue and disk-information sector) of a disk of
// totalSectors sectors (0: from the disk type byte).
CheckReport CheckCatalogue(const trdisk::SystemImage& image, unsigned totalSectors = 0);

// Marks an entry that repeats an earlier one as deleted, then sets the file count,
// deleted count, first free place and free count to what the catalogue says; returns
// the number of things changed.
unsigned RepairCatalogue(trdisk::SystemImage& image, unsigned totalSectors = 0);

}  // namespace tol::toldisk
