// One attempt of a DOS call on the host: success, a DOS error, or a device error that
// goes to the critical-error handler (which may have the attempt made again).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/errors.h"

namespace tol::dos {

// What the critical-error handler is told.
struct CriticalError {
  bool write = false;          // the failing operation wrote
  std::uint8_t drive = 0;      // 0 = A:
  CriticalCode code = critGeneralFailure;
  std::string device;          // host path of the directory or file concerned
};

struct Step {
  DosError error = dosOk;
  bool critical = false;
  CriticalError info;

  bool Failed() const { return critical || error != dosOk; }
};

inline Step Ok() { return {}; }
inline Step Error(DosError e) { return Step{e, false, {}}; }
inline Step Critical(bool write, std::uint8_t drive, CriticalCode code, std::string device) {
  return Step{dosOk, true, CriticalError{write, drive, code, std::move(device)}};
}

// A host call that failed with errno err: an I/O error is a read or write fault, a
// read-only file system write protection (for calls that write); anything else the DOS
// error it maps to. forDirectory: the call was about a directory.
Step HostFailure(int err, bool write, std::uint8_t drive, const std::string& path, bool forDirectory);

}  // namespace tol::dos
