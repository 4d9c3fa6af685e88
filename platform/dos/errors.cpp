#include "platform/dos/errors.h"

#include <cerrno>

namespace tol::dos {

std::string_view DosErrorText(DosError code) {
  switch (code) {
    case dosOk: return "no error";
    case dosErrInvalidFunction: return "invalid function";
    case dosErrFileNotFound: return "file not found";
    case dosErrPathNotFound: return "path not found";
    case dosErrTooManyOpenFiles: return "too many open files";
    case dosErrAccessDenied: return "access denied";
    case dosErrInvalidHandle: return "invalid handle";
    case dosErrInsufficientMemory: return "insufficient memory";
    case dosErrInvalidAccessCode: return "invalid access code";
    case dosErrInvalidDrive: return "invalid drive";
    case dosErrRemoveCurrentDir: return "can not remove current directory";
    case dosErrNotSameDevice: return "not same device";
    case dosErrNoMoreFiles: return "no more files";
    case dosErrWriteProtected: return "disk write protected";
    case dosErrDriveNotReady: return "drive not ready";
    case dosErrFileExists: return "file exists";
    case dosErrFailOnInt24: return "fail on critical error";
    case dosErrShortWrite: return "disk full";
    default: return "disk error";
  }
}

DosError DosErrorFromErrno(int hostErrno, bool forDirectory) {
  switch (hostErrno) {
    case 0: return dosOk;
    case ENOENT: return forDirectory ? dosErrPathNotFound : dosErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dosErrPathNotFound;
    case EMFILE:
    case ENFILE: return dosErrTooManyOpenFiles;
    case ENOMEM: return dosErrInsufficientMemory;
    case EBADF: return dosErrInvalidHandle;
    case EXDEV: return dosErrNotSameDevice;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return dosErrShortWrite;
    case EROFS: return dosErrWriteProtected;
    case EIO: return dosErrGeneralFailure;
    default: return dosErrAccessDenied;  // EACCES, EPERM, EEXIST, EISDIR, EBUSY, ENOTEMPTY ...
  }
}

}  // namespace tol::dos
