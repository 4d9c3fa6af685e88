// What toldisk's exit status says happened.
#pragma once

namespace tol::toldisk {

inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;       // check found problems; a command could not do all it was asked
inline constexpr int kExitUsage = 2;          // the command line is wrong
inline constexpr int kExitNotFound = 3;       // no such file on the disk, or no such image or host file
inline constexpr int kExitDiskFull = 4;
inline constexpr int kExitCatalogueFull = 5;
inline constexpr int kExitDiskError = 6;      // the controller reported an error (or the disk is write-protected)
inline constexpr int kExitNotTrdos = 7;       // not a TR-DOS disk, or not a disk image file
inline constexpr int kExitHostError = 8;      // a host file could not be read or written
inline constexpr int kExitExists = 9;         // the name is taken on the disk (--force replaces it)

}  // namespace tol::toldisk
