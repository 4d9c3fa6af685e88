// A tape's BASIC loader rewritten to load from a TR-DOS disk.
//
// The loader (the tape's first program) is followed as BASIC runs it: from its auto-
// start line, line after line, through GO TO and RUN with a number, up to STOP, NEW, a
// line seen before or the LOAD of the next program (which is followed in turn). Each
// LOAD "" / LOAD "" CODE / LOAD "" SCREEN$ / LOAD "" DATA a() / LOAD "name" ... on
// that way is matched with the tape file the ROM would load at that point; a LOAD off
// that way must name its file. Each becomes TR-DOS's form
//   RANDOMIZE USR 15619: REM : LOAD "disk name" CODE ...
// TR-DOS takes the rest of the line after REM as its own, so statements behind such a
// LOAD go to the next line number when it is free, else the LOAD goes to a subroutine
// of two lines behind the program's last line.
// Nothing is rewritten when the disk would not run: a tape with blocks only a custom
// loader reads, files the BASIC does not load (machine code loads them from tape), a
// LOAD whose name is a string expression rather than a plain string, a LOAD behind IF
// or inside a FOR loop, VERIFY or MERGE from tape on the way, no line numbers to spare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tape/tape.h"
#include "trdisk/tapedisk/tape_files.h"

namespace tol::trdisk {

// The address of TR-DOS's command entry that BASIC calls.
inline constexpr std::uint16_t kTrdosCommandEntry = 15619;

struct RewrittenProgram {
  std::size_t planFile = 0;        // index in TapeDiskPlan::files
  tape::TapeHeader header;         // the program's header with its new lengths
  std::vector<std::uint8_t> body;  // the new TR-DOS file body
};

struct LoaderRewrite {
  bool runsFromDisk = false;
  std::string why;                          // when not: the first reason found
  std::size_t loaderPlanFile = SIZE_MAX;    // the loader in TapeDiskPlan::files (none: SIZE_MAX)
  std::vector<RewrittenProgram> programs;   // the loader first, then the programs it loads
  std::vector<std::string> changes;         // one line a LOAD rewritten
};

LoaderRewrite RewriteLoader(const tape::TapeFiles& files, const TapeDiskPlan& plan);

}  // namespace tol::trdisk
