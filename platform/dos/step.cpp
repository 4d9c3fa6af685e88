#include "platform/dos/step.h"

#include <cerrno>

namespace tol::dos {

Step HostFailure(int err, bool write, std::uint8_t drive, const std::string& path, bool forDirectory) {
  if (err == EIO) return Critical(write, drive, write ? critWriteFault : critReadFault, path);
  if (err == EROFS && write) return Critical(write, drive, critWriteProtected, path);
  DosError e = DosErrorFromErrno(err, forDirectory);
  if (e == dosErrShortWrite) e = dosErrAccessDenied;  // no room for a new entry
  if (e == dosErrWriteProtected || e == dosErrGeneralFailure) e = dosErrAccessDenied;
  return Error(e);
}

}  // namespace tol::dos
