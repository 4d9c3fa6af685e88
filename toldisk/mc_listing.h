// toldisk ls --mc: a disk's catalogue as Midnight Commander's external file systems list
// an archive, for the mc helper (contrib/mc/utrdos).
#pragma once

#include <ostream>
#include <string>

#include "toldisk/disk_access.h"

namespace tol::toldisk {

// One `ls -l` line per live file: "-rw-r--r--" ("-r--r--r--" on a write-protected
// disk), one link, the image file's owner and group as numbers, the bytes a copy out
// gets, a fixed date (TR-DOS keeps none) and the name NAME.T as the commands take it
// back: escaped as toldisk's listings are, and /, *, ? and leading blanks as \xHH too.
void PrintMcListing(std::ostream& out, OpenDisk& d, const std::string& imagePath);

}  // namespace tol::toldisk
