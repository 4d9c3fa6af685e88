// What a disk holds before a format wipes it, in a few words for the user.
#pragma once

#include <string>

namespace tol::floppy { class Disk; }

namespace tol::tolfmt {

// The rest of "The disk in A: ...": `holds 7 files, label "MYDISK  ":
// formatting erases them` for a TR-DOS disk with files (deleted entries
// counted apart), `has no TR-DOS catalogue: ...` for a disk whose first track
// is formatted some other way; empty when there is nothing to lose
// (unformatted, an empty catalogue, or write-protected: the format fails).
std::string DiskContents(const floppy::Disk& disk);

}  // namespace tol::tolfmt
