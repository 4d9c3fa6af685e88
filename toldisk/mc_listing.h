// toldisk ls --mc: a disk's catalogue as Midnight Commander's external file systems list
// an archive, for the mc helper (contrib/mc/utrdos).
#pragma once

#include <ostream>
#include <string>

#include "trdisk/trvol/tr_catalogue.h"

namespace tol::toldisk {

// One `ls -l` line per live file: "-rw-r--r--" ("-r--r--r--" on a write-protected
// disk), one link, the image file's owner and group as numbers, the bytes a copy out
// gets, a fixed date (TR-DOS keeps none) and the name NAME.T. Bytes a listing cannot
// carry in a name (/, control bytes, leading blanks) are shown as ?, which toldisk takes
// as a wildcard for any byte.
void PrintMcListing(std::ostream& out, const std::string& imagePath, const trdisk::SystemImage& img,
                    bool writeProtected);

}  // namespace tol::toldisk
