// Exit statuses of vandor.
#pragma once

namespace tol::vandor {

// Exit statuses of vandor: how the last program (or load) ended when vandor returned to
// the shell. 1 is a setting that was refused.
inline constexpr int exitNoProgram = 2;      // <<File not found>>
inline constexpr int exitBadDrive = 3;       // <<Invalid drive specified>>
inline constexpr int exitNotLoaded = 4;      // <<Error reading file>>: too big to load
inline constexpr int exitIllegalOpcode = 5;
inline constexpr int exitHalted = 6;
inline constexpr int exitStopped = 7;        // ended with the stop key

}  // namespace tol::vandor
